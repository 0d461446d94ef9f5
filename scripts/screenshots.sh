#!/usr/bin/env bash
# Screenshots of the main window under Xvfb, in English and in Chinese, with
# the Chip menu open in each, on an embedded simulated programmer.
#
#   bash scripts/screenshots.sh [build folder] [output folder]
#       (defaults: build/debug, build/screenshots)
# SCREEN=WIDTHxHEIGHT sets the screen (default 1600x1000); QT_SCALE_FACTOR
# and other toolkit variables reach the window (for 200 %: SCREEN=3200x2000
# QT_SCALE_FACTOR=2).
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/screenshot_kit.sh
shots_setup "$@"
dld="$(built src/gui/vkr38xx-dld)"

source scripts/xvfb_screen.sh

# The main window with the tool's other visible windows (menus, dialogs)
# laid over it. Each window is read on its own: Xvfb gives black for windows
# mapped after the first when the root is read.
shot() {
  local name="$1" args=() id geometry x y
  eval "$(xdotool getwindowgeometry --shell "$window")"
  xwd -id "$window" -silent | convert xwd:- "$work/base.png"
  # xwininfo lists the top window first; lay them from the bottom up.
  while read -r id geometry; do
    [ "$id" = "$(printf '0x%x' "$window")" ] && continue
    xwininfo -id "$id" | grep -q IsViewable || continue
    x="${geometry#*+}"; y="${x#*+}"; x="${x%%+*}"
    xwd -id "$id" -silent | convert xwd:- "$work/$id.png"
    args=("$work/$id.png" -geometry "+$((x - X))+$((y - Y))" -composite "${args[@]}")
  done < <(xwininfo -root -tree | awk '/\("vkr38xx-dld"/ {print $1, $(NF-1)}')
  convert "$work/base.png" "${args[@]}" "$out/$name.png"
  echo "$out/$name.png"
}

for lang in en zh; do
  mkdir -p "$work/$lang"
  printf '{"language": %d, "rate": 5}\n' "$(language_mode "$lang")" > "$work/$lang/vkr38xx download tool.temp"
  start_tool "$work/$lang" --simulator --no-usb
  # The load and the first link check with the simulated programmer.
  sleep 2
  shot "main_$lang"
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # The second menu of the bar: Chip.
  xdotool mousemove $((X + $(px 70))) $((Y + $(px 10))) click 1
  sleep 1.5
  shot "chip_menu_$lang"
  xdotool key Escape
  xdotool key --window "$window" ctrl+alt+a
  sleep 1
  shot "about_$lang"
  stop_tool
done
