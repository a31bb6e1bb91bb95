#!/usr/bin/env bash
# Builds jitterplay and its tools and replays the bundled sample trace with a 60 ms
# buffering time and a 10-slot buffer. Output goes to demo-output/:
# the raw speech (sample.raw), the two logs (rx_log.txt, dec_log.txt) and the
# replay's report page (report.html, with a sweep's heat map).
# Extra arguments replace the defaults, e.g.: bash scripts/demo.sh -bt 20 -bs 3
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j "$(nproc)" > /dev/null
bt=60 bs=10
while [ $# -gt 0 ]; do
  case $1 in
    -bt) bt=$2; shift 2 ;;
    -bs) bs=$2; shift 2 ;;
    *) echo "usage: $0 [-bt MS] [-bs SLOTS]" >&2; exit 2 ;;
  esac
done
mkdir -p demo-output
cd demo-output
"$root/build/release/src/driver/jitterplay" -bt "$bt" -bs "$bs" \
    -if "$root/examples/sample.rtpdump" -of sample.raw
"$root/build/release/tools/jitterlab/jitterlab" report "$root/examples/sample.rtpdump" \
    --bt "$bt" --bs "$bs" --sweep-bt 0:200:10 --sweep-bs 1:20 -o report.html
echo "Wrote $(pwd)/sample.raw, rx_log.txt and dec_log.txt, and the report report.html (open it in a browser)"
