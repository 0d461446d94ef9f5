#!/usr/bin/env bash
# Builds the tree with AddressSanitizer and UndefinedBehaviorSanitizer
# (build/asan; line tables only and no optimisation, which halves its
# compile time against -O1 -g) and runs the whole suite under them; the
# first report ends its test, so any finding fails the run.
# VKR_QT_MAJOR=5 builds it against Qt 5.15.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DVKR_SANITIZE=ON \
  -DVKR_QT_MAJOR="${VKR_QT_MAJOR:-}"
cmake --build build/asan -j "$(nproc)"
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/sanitizers/lsan.supp"
ctest --test-dir build/asan -j "$(nproc)" --output-on-failure --timeout 600
