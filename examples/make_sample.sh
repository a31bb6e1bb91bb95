#!/usr/bin/env bash
# Remakes examples/sample.rtpdump: 46 s of synthetic speech (three voices of
# tests/data/speech/), 12.2 kbit/s with discontinuous transmission, one frame
# per packet, 40 ms network delay with up to 60 ms jitter, 1% random loss,
# short loss bursts, and some reordering.
# Needs a build of tools/mktrace with the encoder (libopencore-amrnb-dev).
set -euo pipefail
cd "$(dirname "$0")/.."
mktrace=${MKTRACE:-build/release/tools/mktrace/mktrace}
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
cat tests/data/speech/speech_en_us.raw tests/data/speech/speech_en_female.raw \
    tests/data/speech/speech_en_gb.raw > "$tmp"
"$mktrace" -speech "$tmp" -o examples/sample.rtpdump -mode 7 -dtx -fpp 1 \
    -delay 40 -jitter 60 -loss 0.01 -burst 0.005 0.5 -reorder 0.02 -seed 7
