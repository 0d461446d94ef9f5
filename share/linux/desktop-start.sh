#!/bin/sh
# Starts the window from the desktop menu in the user's tool folder, where it
# keeps its settings file (it writes that file in its working folder).
set -e
folder="${XDG_DATA_HOME:-$HOME/.local/share}/vkr38xx-dld"
mkdir -p "$folder"
cd "$folder"
exec "$(dirname "$0")/../../bin/vkr38xx-dld" "$@"
