#!/usr/bin/env bash
# Remakes the seed corpora in fuzz/corpus/ from the sample trace, from one
# trace per codec mode, made with mktrace from a speech fixture (mktrace needs
# libopencore-amrnb to encode), and from the captures in tests/data/captures. The seeds are committed; run this only to
# remake them, after building the tools (e.g. bash scripts/test.sh).
#   make_corpus.sh [MKTRACE]   (default build/test/tools/mktrace/mktrace)
set -euo pipefail
cd "$(dirname "$0")/.."
mktrace=${1:-build/test/tools/mktrace/mktrace}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
traces=()
for mode in 0 1 2 3 4 5 6 7; do
  "$mktrace" -speech tests/data/speech/speech_en_us.raw -o "$tmp/mode$mode.rtpdump" -mode $mode -dtx \
             -fpp $((mode % 3 + 1)) -jitter 30 -loss 0.05 -reorder 0.05 -seed $mode > /dev/null 2>&1
  traces+=("$tmp/mode$mode.rtpdump")
done
rm -rf fuzz/corpus
/usr/bin/python3 fuzz/make_corpus.py fuzz/corpus tests/data/captures examples/sample.rtpdump "${traces[@]}"
