#!/usr/bin/env bash
# Takes a picture of the update window's skin under Wine and Xvfb: the window of
# window_demo.exe with its gauge at 60 of 100, with the screen at DPI dots per
# inch (default 96, 100 %; 144 is 150 %). Other scales than 100 % get a prefix of
# their own beside the usual one.
#
# usage: window-screenshot.sh WINDOW_DEMO_EXE OUT.png [DPI]
set -uo pipefail
demo=$(realpath "$1")
out=$2
dpi=${3:-96}
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

prefix=${WINEPREFIX:-$(realpath -m "$wine_scripts/../build/wineprefix")}
[ "$dpi" = 96 ] || prefix=$prefix-dpi$dpi
use_prefix_at_dpi "$prefix" "$dpi" || exit 1
start_display || exit 1

wine "$demo" 60 100 >/dev/null 2>&1 &
pid=$!
window_id() { xdotool search --onlyvisible --name '^Update Checking' 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_id)" ]; }
if ! wait_for 20 has_window; then
  echo "the window did not appear" >&2
  kill "$pid" 2>/dev/null
  exit 1
fi
id=$(window_id)
sleep 1.5
eval "$(xdotool getwindowgeometry --shell "$id")"
xwd -root -silent | convert xwd:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
echo "window ${WIDTH}x${HEIGHT} at ${X},${Y} -> $out"
press_keys "$id" alt+F4
wait "$pid"
