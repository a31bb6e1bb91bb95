#!/usr/bin/env bash
# Builds jitterplay with its tests (AddressSanitizer and UndefinedBehaviorSanitizer on)
# and runs them, then fuzzes every fuzz target for a minute (scripts/fuzz.sh).
# Installs the Debian packages the tests need when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
ensure_packages "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"

build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJITTERPLAY_TESTS=ON \
      -DJITTERPLAY_REFERENCE=ON -DJITTERPLAY_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

bash scripts/fuzz.sh
