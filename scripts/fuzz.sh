#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and fuzzes each for FUZZ_SECONDS seconds
# (default 60), as many at once as there are cores. A crash or a broken
# property fails the run; its input is left in build/fuzz/fuzz/runs/<target>/artifacts/.
#   bash scripts/fuzz.sh                    the short run of scripts/test.sh
#   FUZZ_SECONDS=900 bash scripts/fuzz.sh   a longer run
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

build=build/fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
      -DJITTERPLAY_FUZZ=ON -DJITTERPLAY_FUZZ_SECONDS="${FUZZ_SECONDS:-60}" > /dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_targets
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
