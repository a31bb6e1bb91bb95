#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and fuzzes each for FUZZ_SECONDS seconds, as
# many at once as there are cores. A crash or a broken property fails the
# run; its input is left in build/fuzz/fuzz/runs/<target>/artifacts/.
#   bash scripts/fuzz.sh                    the short run of scripts/test.sh
#   FUZZ_SECONDS=900 bash scripts/fuzz.sh   a longer run
# The short run's seconds follow the cores: each target gets its share of a
# minute of every core, held to 20..60 s (60 s on 8 cores or more; 20 s, four
# rounds of two targets, on two).
set -euo pipefail
cd "$(dirname "$0")/.."

cores=$(nproc)
targets=$(ls fuzz/fuzz_*.cpp | wc -l)
share=$((60 * cores / targets))
seconds=${FUZZ_SECONDS:-$((share > 60 ? 60 : share < 20 ? 20 : share))}

source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
      -DJITTERPLAY_FUZZ=ON -DJITTERPLAY_FUZZ_SECONDS="$seconds" > /dev/null
cmake --build "$build" -j "$cores" --target fuzz_targets
echo "Fuzzing $targets targets for $seconds s each, $cores at once"
ctest --test-dir "$build" --output-on-failure -j "$cores"
