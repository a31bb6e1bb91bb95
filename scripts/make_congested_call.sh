#!/usr/bin/env bash
# Makes the 10-minute call that docs/report.md shows: the speech fixtures
# repeated to 10 minutes, encoded at 12.2 kbit/s with discontinuous
# transmission, sent with steady jitter, a little loss and one congestion
# burst (from 4:10 on for 20 s the delay rises by up to 400 ms and falls
# back), then its report page with a sweep's heat map and a screenshot of
# the page's top at full view (header to waveform). Output goes to demo-output/congested/:
# call.rtpdump, call.html, call.png.
#   bash scripts/make_congested_call.sh
# Needs a Release build with mktrace's encoder (libopencore-amrnb-dev) and chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "$(nproc)" --target jitterlab mktrace > /dev/null
out=demo-output/congested
mkdir -p "$out"
cd "$out"
for round in 1 2 3 4 5 6 7; do cat "$root"/tests/data/speech/*.raw; done > speech.raw  # 10.7 MB
truncate -s $((600 * 16000)) speech.raw                                           # 10 minutes
"$root/build/release/tools/mktrace/mktrace" -speech speech.raw -o call.rtpdump -mode 7 -dtx \
    -delay 40 -jitter 50 -loss 0.003 -reorder 0.01 -congestion 250 20 400 -seed 17
rm speech.raw
"$root/build/release/tools/jitterlab/jitterlab" report call.rtpdump --bt 60 --bs 10 \
    --sweep-bt 0:600:40 --sweep-bs 5:40:5 -o call.html
chromium_args=(--headless --disable-gpu --hide-scrollbars --window-size=1280,1960 --virtual-time-budget=20000
               --user-data-dir="$(pwd)/chromium-profile" --screenshot="$(pwd)/call.png")
[ "$(id -u)" = 0 ] && chromium_args=(--no-sandbox "${chromium_args[@]}")  # Chromium refuses root otherwise
chromium "${chromium_args[@]}" "file://$(pwd)/call.html" 2> /dev/null
rm -rf chromium-profile
echo "Wrote $(pwd)/call.rtpdump, call.html and call.png"
