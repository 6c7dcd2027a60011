# Shared by the scripts that run the real Tolvane.exe end to end: the Wine prefix
# (the caller's WINEPREFIX, or build/wineprefix), a clean installation in it, an X
# display when none is set, and the stopping of what the run started. Source it
# with `repo` set. It sets drive, product (the product folder) and installed (the
# updater's folder), and pids (add the processes you start); stop_started ends them.
# prefix_process_pid GLOB prints the id of this prefix's Wine process whose program
# (its command line's first word) matches GLOB, and fails when there is none.

export TZ=UTC WINEDEBUG=-all
export WINEPREFIX=${WINEPREFIX:-$repo/build/wineprefix}
"$repo/scripts/wine-prefix"

drive=$WINEPREFIX/drive_c
product=$drive/Ombrix/Tessaline
installed=$drive/TolvaneE2E
rm -rf "$drive/Ombrix" "$installed"
mkdir -p "$product" "$installed"

pids=()
xvfb_pid=
stop_started() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap stop_started EXIT
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:$(( 100 + RANDOM % 400 ))
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  sleep 1
fi

prefix_process_pid() {
  local p argv0
  for p in /proc/[0-9]*; do
    IFS= read -r -d '' argv0 2>/dev/null <"$p/cmdline" || continue
    # shellcheck disable=SC2053 # the glob is the point
    [[ $argv0 == $1 ]] || continue
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
    echo "${p#/proc/}"
    return 0
  done
  return 1
}
