# Shared by the Wine test scripts here: a private prefix, a private X display, and
# waiting with a limit. Source it; it sets an EXIT trap that undoes what it started.

wine_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
xvfb_pid=

# use_prefix FOLDER: a Wine prefix of this test's own, window management off.
use_prefix() {
  export WINEPREFIX=$1 WINEDEBUG=-all
  "$wine_scripts/wine-prefix"
}

# start_display: a private Xvfb, so that windows can be found and looked at.
start_display() {
  local n
  for _ in 1 2 3 4 5; do
    n=$((600 + RANDOM % 300))
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      export DISPLAY=":$n"
      return 0
    fi
  done
  echo "could not start Xvfb" >&2
  return 1
}

cleanup_wine() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k >/dev/null 2>&1
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  return 0
}
trap cleanup_wine EXIT

# wait_for SECONDS COMMAND...: true once COMMAND succeeds, false after SECONDS.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  while [ "$SECONDS" -lt "$end" ]; do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# press_keys WINDOW KEYS...: focuses WINDOW and types KEYS as real input (XTEST).
# Keys sent to a window with "xdotool key --window" are synthetic events; when the
# key closes that window its key-release has nowhere to go, Wine keeps the key as
# held down, and a later dialog on the same display may take it as pressed.
press_keys() {
  local window=$1
  shift
  xdotool windowfocus --sync "$window" 2>/dev/null || return 1
  xdotool key "$@" 2>/dev/null
}

# The Windows form of a host path, as the programs under Wine see it.
winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }

failures=0
pass() { echo "ok   $*"; }
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
  fi
  echo "all checks passed"
}

# use_prefix_at_dpi FOLDER DPI: as use_prefix, with the screen at DPI dots per
# inch (96 is 100 %, 144 is 150 %).
use_prefix_at_dpi() {
  use_prefix "$1" || return 1
  local dpi=$2
  (
    flock 9
    [ "$(cat "$WINEPREFIX/.tolvane-dpi" 2>/dev/null)" = "$dpi" ] && exit 0
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f \
      >/dev/null 2>&1 || exit 1
    wine reg add 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts' \
      /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 || exit 1
    wineserver -w
    echo "$dpi" >"$WINEPREFIX/.tolvane-dpi"
  ) 9>"$WINEPREFIX.lock"
}
