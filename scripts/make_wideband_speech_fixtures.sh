#!/usr/bin/env bash
# Makes the wideband speech fixtures of tests/data/speech_wb/: synthetic English
# speech, raw signed 16-bit little-endian samples, 16 kHz, one channel, no header.
# The synthesiser speaks at 22.05 kHz, so the fricatives carry energy up to
# 8 kHz after resampling: the codec's high band (6.4-7 kHz) has real content.
# The files are committed so that the tests do not depend on the synthesiser's
# version; run this script only to remake them.
#
# Needs espeak-ng and sox (Debian packages espeak-ng, sox).
#   speech_wb_<voice>.raw  one voice reading a few sentences, 8-10 s
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/speech_wb
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

text_a="The birch canoe slid on the smooth planks. She sells sea shells by the sea shore. \
Six thick thistle sticks; the sixth sheik's sixth sheep is sick."
text_b="A rod is used to catch pink salmon. Kick the ball straight and follow through. \
Fresh fish, chips and a glass of fizzy juice, please."
text_c="Zero, one, two, three, four, five, six, seven. Is this the number you wanted to call? \
Wow! That is absolutely amazing, really."

# name voice speed(wpm) pitch text
make_one() {
  local name=$1 voice=$2 speed=$3 pitch=$4 text=$5
  espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$tmp/$name.wav" "$text"
  # A fixed dither-free conversion, for repeatable output.
  sox -D "$tmp/$name.wav" -r 16000 -c 1 -b 16 -e signed-integer -L -t raw "$out/$name.raw" \
      gain -n -3
}

make_one speech_wb_en_us     en-us           165 50 "$text_a"
make_one speech_wb_en_female en-us+f3        160 65 "$text_b"
make_one speech_wb_en_gb     en-gb           170 35 "$text_c"

for f in "$out"/*.raw; do
  printf '%-44s %6.1f s\n' "$f" "$(echo "$(stat -c %s "$f") / 32000" | bc -l)"
done
