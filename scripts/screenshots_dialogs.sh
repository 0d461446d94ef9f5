#!/usr/bin/env bash
# Screenshots of the main window's tabs and of every dialog under Xvfb, in
# English and in Chinese, taken by the scale layout test as it checks each
# one (the window on an embedded simulated programmer).
#
#   bash scripts/screenshots_dialogs.sh [build folder] [output folder]
#       (defaults: build/debug, build/screenshots)
# QT_SCALE_FACTOR sets the scale (default 2, as the test's own).
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/debug}"
out="$(realpath -m "${2:-build/screenshots}")"
test_exe="$(realpath "$build/tests/gui_scale/test_gui_scale")"
mkdir -p "$out"

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 3200x2000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="${QT_SCALE_FACTOR:-2}" VKR_SCALE_SHOTS="$out" \
  "$test_exe" --gtest_filter='Faces/*' --gtest_brief=1
ls "$out"/*.png
