#!/usr/bin/env bash
# Makes the speech fixtures of tests/data/speech/: synthetic English speech,
# raw signed 16-bit little-endian samples, 8 kHz, one channel, no header.
# The generated files are committed so that the tests do not depend on the
# synthesiser's version; run this script only to remake them.
#
# Needs espeak-ng and sox (Debian packages espeak-ng, sox).
#   speech_<voice>.raw  one voice reading a few sentences, about 13-16 s
#   speech_loud.raw     speech_en_us.raw with +18 dB gain, so that it clips
set -euo pipefail
cd "$(dirname "$0")/.."
out=tests/data/speech
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

text_a="The birch canoe slid on the smooth planks. Glue the sheet to the dark blue background. \
It is easy to tell the depth of a well. These days a chicken leg is a rare dish. \
The box was thrown beside the parked truck. Four hours of steady work faced us."
text_b="A large size in stockings is hard to sell. The boy was there when the sun rose. \
A rod is used to catch pink salmon. The source of the huge river is the clear spring. \
Kick the ball straight and follow through. Help the woman get back to her feet."
text_c="Seven, eight, nine, ten. Is this the number you wanted to call? \
Please hold the line while we connect you! Zero, one, two, three, four, five, six. \
She sells sea shells by the sea shore; the shells she sells are surely sea shells. \
Wow! That is absolutely amazing, really, truly amazing."

# name voice speed(wpm) pitch text
make_one() {
  local name=$1 voice=$2 speed=$3 pitch=$4 text=$5
  espeak-ng -v "$voice" -s "$speed" -p "$pitch" -w "$tmp/$name.wav" "$text"
  # Resample to 8 kHz with a fixed dither-free conversion for repeatable output.
  sox -D "$tmp/$name.wav" -r 8000 -c 1 -b 16 -e signed-integer -L -t raw "$out/$name.raw" \
      gain -n -3
}

make_one speech_en_us      en-us           170 50 "$text_a"
make_one speech_en_gb      en-gb           150 35 "$text_b"
make_one speech_en_scot    en-gb-scotland  175 70 "$text_c"
make_one speech_en_female  en-us+f3        160 60 "$text_b"
make_one speech_en_caribbean en-029        160 45 "$text_a"

# Loud copy: +18 dB over the normalised speech, hard clipping at full scale.
sox -D -r 8000 -c 1 -b 16 -e signed-integer -L -t raw "$out/speech_en_us.raw" \
    -t raw "$out/speech_loud.raw" gain 18  # sox warns about the clipped samples

for f in "$out"/*.raw; do
  printf '%-40s %6.1f s\n' "$f" "$(echo "$(stat -c %s "$f") / 16000" | bc -l)"
done
