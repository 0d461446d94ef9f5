#!/usr/bin/env bash
# Builds the tree with ThreadSanitizer (build/tsan) and runs the whole suite
# under it; a reported data race fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVKR_TSAN=ON
cmake --build build/tsan -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir build/tsan -j "$(nproc)" --output-on-failure --timeout 600
