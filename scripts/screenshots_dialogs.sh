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

source scripts/screenshot_kit.sh
shots_setup "$@"
test_exe="$(built tests/gui_scale/test_gui_scale)"

# Room for the window at 200 %, whatever SCREEN says.
xvfb_size=3200x2000
source scripts/xvfb_screen.sh

QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="${QT_SCALE_FACTOR:-2}" VKR_SCALE_SHOTS="$out" \
  "$test_exe" --gtest_filter='Faces/*' --gtest_brief=1
ls "$out"/*.png
