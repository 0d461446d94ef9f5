#!/usr/bin/env bash
# The user's guides the Help menu opens: screenshots of the window in each
# guide's language (under Xvfb, on simulated programmers), kept beside the
# guides' HTML sources in doc/guide, then each source rendered to its PDF in
# res/file.
#
#   bash scripts/guides.sh [build folder]      (default: build/debug)
#
# The build folder must hold vkr38xx-dld, kestrel-sim and vkr38xx-guide.
# GUIDE_SCALE (default 2) is the window's scale in the screenshots: the
# layout is the one at 100 %, with sharper figures in the PDF.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/debug}"
guide_tool="$(realpath "$build/src/guide/vkr38xx-guide")"
scale="${GUIDE_SCALE:-2}"
shots="$(mktemp -d)"
trap 'rm -rf "$shots"' EXIT

screen="$(awk -v s="$scale" 'BEGIN { printf "%dx%d", 1600 * s, 1000 * s }')"
SCREEN="$screen" QT_SCALE_FACTOR="$scale" bash scripts/screenshots.sh "$build" "$shots" >/dev/null
SCREEN="$screen" QT_SCALE_FACTOR="$scale" bash scripts/screenshots_chip_dld.sh "$build" "$shots" >/dev/null

# Figure name in the guides : screenshot : the part shown (empty: all).
figures=(
  main:main:
  chip_menu:chip_menu:42%x17%+0+0
  project:chip_dld_idle:
  download:chip_dld_done:
)
for lang in en zh; do
  for figure in "${figures[@]}"; do
    IFS=: read -r name shot part <<<"$figure"
    # No timestamps in the files: the same picture gives the same bytes.
    convert "$shots/${shot}_$lang.png" ${part:+-crop "$part" +repage} -strip \
      -define png:exclude-chunks=date,time "doc/guide/images/${name}_$lang.png"
  done
done

QT_QPA_PLATFORM=offscreen "$guide_tool" doc/guide/en.html "res/file/vkr38xx download tool user's guide.pdf"
QT_QPA_PLATFORM=offscreen "$guide_tool" doc/guide/zh.html "res/file/vkr38xx 烧录工具用户指南.pdf"
echo "res/file/vkr38xx download tool user's guide.pdf"
echo "res/file/vkr38xx 烧录工具用户指南.pdf"
