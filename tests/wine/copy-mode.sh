#!/usr/bin/env bash
# Tolvane.exe's entry under Wine: "copy" (byte for byte) swaps the working folder's
# Quendro.exe in for its Tolvane.exe (a copy beside it, renamed over it) and starts
# it, also when the old updater is slow to end; "Copy" and "COPY" open the update
# window instead. A copy mode killed half-way is tried in tests/e2e (killed-copy).
#
# usage: copy-mode.sh TOLVANE_EXE SAMPLE_CLIENT_EXE WORK_FOLDER
# The sample client stands in for the next build: started, it writes
# launch-record.txt beside itself, which shows that it ran and where.
set -uo pipefail
tolvane=$(realpath "$1")
client=$(realpath "$2")
work=$(realpath -m "$3")
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rm -rf "$work"
mkdir -p "$work"
use_prefix "$work/prefix" || exit 1
start_display || exit 1
unset SAMPLECLIENT_LINGER_MS

# The next build: the sample client with a few bytes after its image, so that its
# file differs from the sample client itself.
next=$work/next-build.exe
cp "$client" "$next"
printf 'next build' >>"$next"

# A working folder that is not the folder of the running program.
folder=$work/installed
record=$folder/launch-record.txt
prepare() {
  rm -rf "$folder"
  mkdir -p "$folder"
  cp "$next" "$folder/Quendro.exe"
  printf 'the old build' >"$folder/Tolvane.exe"
}
record_is() { [ "$(cat "$record" 2>/dev/null)" = "$1" ]; }
window_seen() { xdotool search --onlyvisible --name '^Update Checking' >/dev/null 2>&1; }

# --- copy mode -------------------------------------------------------------------
for args in "copy" "copy further words"; do
  prepare
  windows=0
  (cd "$folder" && exec timeout 60 wine "$tolvane" $args) &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    window_seen && windows=1
    sleep 0.1
  done
  wait "$pid"
  code=$?
  [ "$code" -eq 0 ] && pass "'$args': exit code 0" || fail "'$args': exit code $code"
  [ "$windows" -eq 0 ] && pass "'$args': no window" || fail "'$args': a window was shown"
  if wait_for 15 test -s "$record"; then
    cmp -s "$folder/Tolvane.exe" "$next" && pass "'$args': Tolvane.exe replaced by Quendro.exe" ||
      fail "'$args': Tolvane.exe was not replaced"
    expected="parameters=
folder=$(winpath "$folder")
program=$(winpath "$folder")\\Tolvane.exe"
    # Read until it settles: once, on a loaded machine, the record read just after
    # it appeared did not match, and the same check a moment later did.
    wait_for 5 record_is "$expected" && pass "'$args': the working folder's Tolvane.exe started, no parameters, in that folder" ||
      fail "'$args': launch record differs: $(cat "$record")"
  else
    fail "'$args': the new Tolvane.exe was not started"
  fi
  cmp -s "$folder/Quendro.exe" "$next" && pass "'$args': Quendro.exe left as it was" || fail "'$args': Quendro.exe changed"
  others=$(ls -A "$folder" | grep -vx -e Quendro.exe -e Tolvane.exe -e launch-record.txt)
  [ -z "$others" ] && pass "'$args': no copy left beside Tolvane.exe" || fail "'$args': left behind: $others"
done

# --- the old updater is still running when the copy starts -----------------------------
# The old build keeps its file for 3 s after it started, longer than the copy mode's
# 1000 ms wait: the copy must wait for it instead of starting the old build again.
prepare
cp "$client" "$folder/Tolvane.exe"
(cd "$folder" && SAMPLECLIENT_LINGER_MS=3000 exec timeout 60 wine "$folder/Tolvane.exe") &
old=$!
if wait_for 10 test -s "$record"; then
  rm -f "$record"
  started=$SECONDS
  (cd "$folder" && exec timeout 60 wine "$tolvane" copy) &
  copier=$!
  wait "$copier"
  code=$?
  old_running_at_copy_end=0
  kill -0 "$old" 2>/dev/null && old_running_at_copy_end=1
  wait "$old"
  [ "$code" -eq 0 ] && pass "race: exit code 0" || fail "race: exit code $code"
  [ "$old_running_at_copy_end" -eq 0 ] && pass "race: the copy ended only after the old build" ||
    fail "race: the copy mode ended while the old build still ran"
  if wait_for 15 test -s "$record"; then
    cmp -s "$folder/Tolvane.exe" "$next" && pass "race: Tolvane.exe replaced once the old build ended" ||
      fail "race: Tolvane.exe was not replaced"
  else
    fail "race: nothing was started"
  fi
  echo "     (copy mode took $((SECONDS - started)) s)"
else
  fail "race: the old build did not start"
fi

# --- other spellings open the window --------------------------------------------------
# The word is then the FTP host; it is looked up in a network namespace of its own,
# where the lookup fails at once and nothing leaves the machine.
if ! unshare --net true 2>/dev/null; then
  fail "no network namespace for the lookup (unshare --net needs root)"
  finish
fi
for word in Copy COPY; do
  prepare
  (cd "$folder" && exec unshare --net wine "$tolvane" "$word") &
  pid=$!
  windows=0
  end=$((SECONDS + 60))
  while kill -0 "$pid" 2>/dev/null && [ "$SECONDS" -lt "$end" ]; do
    box=$(xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -n 1)
    main=$(xdotool search --onlyvisible --name '^Update Checking' 2>/dev/null | head -n 1)
    [ -n "$main" ] && windows=1
    if [ -n "$box" ]; then
      press_keys "$box" Return      # the run's message, if any
    elif [ -n "$main" ]; then
      press_keys "$main" alt+F4     # close the window
    fi
    sleep 0.3
  done
  if kill -0 "$pid" 2>/dev/null; then
    fail "'$word': the program did not end"
    kill "$pid" 2>/dev/null
  fi
  wait "$pid"
  code=$?
  [ "$windows" -eq 1 ] && pass "'$word': the update window opened" || fail "'$word': no update window"
  [ "$code" -eq 0 ] && pass "'$word': exit code 0 after the window closed" || fail "'$word': exit code $code"
  [ "$(cat "$folder/Tolvane.exe")" = "the old build" ] && pass "'$word': Tolvane.exe untouched" ||
    fail "'$word': Tolvane.exe was replaced"
  [ ! -e "$record" ] && pass "'$word': Quendro.exe not started" || fail "'$word': something was started"
done

finish
