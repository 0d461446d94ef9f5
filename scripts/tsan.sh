#!/usr/bin/env bash
# Builds the tree with ThreadSanitizer (build/tsan) and runs the whole suite
# under it; a reported data race fails its test. The libraries that are not
# built with it are suppressed (scripts/sanitizers/tsan.supp, each entry says
# why); our own code never is. VKR_QT_MAJOR=5 builds it against Qt 5.15.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVKR_TSAN=ON \
  -DVKR_QT_MAJOR="${VKR_QT_MAJOR:-}"
cmake --build build/tsan -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/sanitizers/tsan.supp"
ctest --test-dir build/tsan -j "$(nproc)" --output-on-failure --timeout 600
