#!/usr/bin/env bash
# Builds the whole tree against Qt 5.15 and runs its tests, so that the
# code keeps building with both Qt versions.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/qt5 -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVKR_QT_MAJOR=5
cmake --build build/qt5 -j "$(nproc)"
ctest --test-dir build/qt5 -j "$(nproc)" --output-on-failure
