#!/usr/bin/env bash
# A release installs whole or not at all, end to end: the real Tolvane.exe under Wine
# against vsftpd on a loopback address, with an installed old release and a new
# one published as a list with a SERIAL line.
#
#   run-release-cases.sh CASE TOLVANE_EXE SAMPLECLIENT_EXE HOLDFILE_EXE WORK_DIR
#
# release-busy-file          three files change in two folders and a fourth is
#                            deleted (DFILE); a second program (HoldFile.exe) holds
#                            one of the changed files open. The main client starts
#                            on the whole old release, with the busy file named in
#                            the run log and the fetched files kept beside their
#                            targets; once the file is let go, the next run puts
#                            the release in place without fetching it again.
# release-running-program    a changed program of the release is running (a copy of
#                            HoldFile.exe, holding another file): it is renamed
#                            aside, so the release goes in whole; its old file
#                            stays as a backup while it runs and is deleted by the
#                            first run after it ended.
# release-killed-mid-commit  a release of 300 files; the updater is killed as soon
#                            as its commit journal appears. With the server gone,
#                            the next start finishes or undoes that commit before
#                            anything else: the installation is the whole old or
#                            the whole new release, never a mix. A last run with
#                            the server back brings the whole new release.
set -euo pipefail
case_name=$1 tolvane=$2 client=$3 holdfile=$4 work=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
ftp_server=$repo/tests/ftpservers/ftp-server

rm -rf "$work"
mkdir -p "$work"
server=$work/server state=$work/ftp-state old=$work/old
mkdir -p "$server/Tessaline" "$old"
. "$repo/tests/wine/installation.sh"

address=127.0.31.1
hold=$drive/hold
holder=
release_holder() {
  [ -n "$holder" ] || return 0
  mkdir -p "$hold" && : >"$hold/release"
  for _ in $(seq 1 100); do kill -0 "$holder" 2>/dev/null || break; sleep 0.1; done
  kill "$holder" 2>/dev/null || true
  holder=
}
cleanup() {
  "$ftp_server" stop "$state" >/dev/null 2>&1 || true
  release_holder
  stop_started
}
trap cleanup EXIT
fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }

# --- the two releases --------------------------------------------------------------------
# Each file of the old release is installed with its own bytes and an older stamp;
# its new bytes are on the server, with the stamp the list names. $old keeps the old
# release's bytes to compare with; files deleted by the new release have no server copy.
old_stamp='2026-11-02 09:30:00' new_stamp='2026-12-01 15:04:06'
changed=() deleted=()
make_file() {  # REL OLD_BYTES NEW_BYTES (NEW_BYTES 0: the release deletes it)
  local rel=$1
  mkdir -p "$(dirname "$old/$rel")" "$(dirname "$product/$rel")"
  head -c "$2" /dev/urandom >"$old/$rel"
  touch -d "$old_stamp" "$old/$rel"
  cp -p "$old/$rel" "$product/$rel"
  if [ "$3" -gt 0 ]; then
    mkdir -p "$(dirname "$server/Tessaline/$rel")"
    head -c "$3" /dev/urandom >"$server/Tessaline/$rel"
    touch -d "$new_stamp" "$server/Tessaline/$rel"
    changed+=("$rel")
  else
    deleted+=("$rel")
  fi
}
case $case_name in
  release-busy-file)
    make_file bin/a.dll 3000 5000
    make_file bin/b.dat 7000 6000
    make_file data/c.txt 400 900
    make_file data/d.txt 300 0
    # The last file the release replaces is the one in use: the two before it must
    # go back.
    busy=data/c.txt ;;
  release-running-program)
    make_file bin/tool.exe 1000 9000
    make_file bin/a.dll 3000 5000
    make_file data/c.txt 400 900
    # The old tool.exe is a program that runs: HoldFile.exe's bytes.
    cp "$holdfile" "$old/bin/tool.exe"
    touch -d "$old_stamp" "$old/bin/tool.exe"
    cp -p "$old/bin/tool.exe" "$product/bin/tool.exe" ;;
  release-killed-mid-commit)
    for n in $(seq -w 1 150); do
      make_file "bin/m$n.dat" $((1000 + 10#$n)) $((2000 + 10#$n))
      make_file "data/n$n.dat" $((1500 + 10#$n)) $((2500 + 10#$n))
    done
    make_file data/gone1.txt 100 0
    make_file data/gone2.txt 200 0 ;;
  *) fail "unknown case" ;;
esac

# The list: the serial, each folder's rows, then the deletions.
list=$server/Tessaline/UpGradeList.Txt
{
  printf 'SERIAL 1\r\n'
  for folder in bin data; do
    printf 'SPATH /Tessaline/%s\r\nCPATH C:\\Ombrix\\Tessaline\\%s\r\n' "$folder" "$folder"
    for rel in "${changed[@]}"; do
      [ "${rel%%/*}" = "$folder" ] || continue
      printf 'FILE %s %s 2026-12-01 3:04:06 PM\r\n' "${rel#*/}" "$(stat -c %s "$server/Tessaline/$rel")"
    done
  done
  for rel in "${deleted[@]}"; do printf 'DFILE C:\\Ombrix\\Tessaline\\%s\r\n' "${rel//\//\\}"; done
} >"$list"
# The customer folder below each server folder the run may end in: nothing newer.
for folder in Tessaline Tessaline/bin Tessaline/data; do
  mkdir -p "$server/$folder/CompanyCode/E2E"
  printf 'Tolvane=1.3\r\n' >"$server/$folder/CompanyCode/E2E/vercheck.txt"
done
cp "$client" "$product/Halvenor.exe"
cp "$tolvane" "$installed/Tolvane.exe"
chmod -R a+rX "$work"
[ "$case_name" != release-killed-mid-commit ] &&
  FTP_SERVER_LOG_COMMANDS=1 "$ftp_server" start vsftpd "$address" "$server" "$state" >/dev/null
ftp_log=$state/vsftpd.log

# --- what the installation holds -----------------------------------------------------------
# How many files of the release are as in the old release, as in the new one (bytes
# and stamp), or neither: "OLD NEW NEITHER"; a deleted file counts as new when gone.
tally() {
  local o=0 n=0 m=0 rel
  for rel in "${changed[@]}"; do
    if cmp -s "$old/$rel" "$product/$rel"; then o=$((o + 1))
    elif cmp -s "$server/Tessaline/$rel" "$product/$rel" &&
      [ "$(TZ=UTC stat -c %y "$product/$rel" | cut -c1-19)" = "$new_stamp" ]; then n=$((n + 1))
    else m=$((m + 1)); fi
  done
  for rel in "${deleted[@]}"; do
    if cmp -s "$old/$rel" "$product/$rel"; then o=$((o + 1))
    elif [ ! -e "$product/$rel" ]; then n=$((n + 1))
    else m=$((m + 1)); fi
  done
  echo "$o $n $m"
}
total=$(( ${#changed[@]} + ${#deleted[@]} ))
# The first few files that are neither as in the old release nor as in the new one.
neither() {
  local rel shown=0
  for rel in "${changed[@]}" "${deleted[@]}"; do
    cmp -s "$old/$rel" "$product/$rel" && continue
    if [ ! -e "$product/$rel" ]; then
      case " ${deleted[*]} " in *" $rel "*) continue ;; esac
      echo -n " $rel (missing)"
    elif [ -e "$server/Tessaline/$rel" ] && cmp -s "$server/Tessaline/$rel" "$product/$rel"; then
      [ "$(TZ=UTC stat -c %y "$product/$rel" | cut -c1-19)" = "$new_stamp" ] && continue
      echo -n " $rel (new bytes, other stamp)"
    else
      echo -n " $rel (other bytes)"
    fi
    shown=$((shown + 1))
    [ "$shown" -lt 5 ] || break
  done
}
expect_release() {  # old|new WHEN
  local counts
  read -r -a counts <<<"$(tally)"
  local counted="old ${counts[0]}, new ${counts[1]}, neither ${counts[2]} of $total"
  if [ "$1" = old ]; then
    [ "${counts[0]}" = "$total" ] || fail "$2: not the whole old release ($counted;$(neither))"
  else
    [ "${counts[1]}" = "$total" ] || fail "$2: not the whole new release ($counted;$(neither))"
  fi
}
# Names in the release's folders that are neither a file of the releases nor a part
# file or its record (a backup left behind, say).
strays() {
  local name rel
  shopt -s nullglob
  for name in "$product"/bin/* "$product"/data/*; do
    rel=${name#"$product"/}
    [ -e "$old/$rel" ] && continue
    case ${rel##*/} in ~tv*.tmp | ~tv*.rec) continue ;; esac
    echo "$rel"
  done
  shopt -u nullglob
}
parts() { ls "$product"/bin/~tv*.tmp "$product"/data/~tv*.tmp 2>/dev/null || true; }
journal=$product/ReleaseState/Commit.txt
log_file=$product/Tolvane.log
record=$product/launch-record.txt

# --- runs -------------------------------------------------------------------------------
# The updater's Wine process: found by its command line and its WINEPREFIX.
updater_pid() { prefix_process_pid '*[Tt]olvane.exe'; }
# start_holder FOLDER PROGRAM PATH: PROGRAM (HoldFile.exe or a copy) started in
# FOLDER holds PATH open until $hold/release appears; returns once it holds it.
start_holder() {
  rm -f "$hold/ready" "$hold/release"
  (cd "$1" && exec wine "$2" "$3" 'C:\hold\ready' 'C:\hold\release' 200) &
  holder=$!
  pids+=("$holder")
  for _ in $(seq 1 300); do [ -e "$hold/ready" ] && return 0; sleep 0.1; done
  return 1
}
start_updater() {
  rm -f "$record"
  (cd "$installed" && exec timeout 120 wine Tolvane.exe "$@") &
  runner=$!
}
# Waits for the run started by start_updater: the main client's launch record, and no
# box (an error box says the run stopped; it is closed, and the case fails).
finish_run() {
  local what=$1 box
  for _ in $(seq 1 600); do
    [ -s "$record" ] && break
    box=$(xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -n 1 || true)
    if [ -n "$box" ]; then
      # Real input to the focused box, as the other cases press its button.
      xdotool windowfocus --sync "$box" 2>/dev/null || true
      xdotool key Return || true
      for _ in $(seq 1 50); do kill -0 "$runner" 2>/dev/null || break; sleep 0.1; done
      p=$(updater_pid) && kill -9 "$p" 2>/dev/null
      wait "$runner" 2>/dev/null || true
      fail "$what: a box was shown instead of the main client's start; the log says: $(tail -n 5 "$log_file" 2>/dev/null)"
    fi
    # The updater has ended: the main client it started may still be starting on a
    # loaded machine before it writes its record.
    if ! kill -0 "$runner" 2>/dev/null; then
      for _ in $(seq 1 100); do [ -s "$record" ] && break; sleep 0.1; done
      break
    fi
    sleep 0.1
  done
  [ -s "$record" ] || { kill "$runner" 2>/dev/null || true; fail "$what: the main client was not started"; }
  wait "$runner" || fail "$what: the updater ended with code $?"
  grep -qix 'program=C:\\Ombrix\\Tessaline\\Vossik.exe' "$record" ||
    fail "$what: started program: $(grep ^program= "$record")"
}
log_has() { grep -Eq "$1" "$log_file"; }
# Bytes vsftpd sent of a release file after the log mark (its transfer lines).
sent_after() {
  tail -c +"$(($1 + 1))" "$ftp_log" | grep 'OK DOWNLOAD' | grep -F "\"/Tessaline/$2\"" |
    sed -n 's/.*", \([0-9]*\) bytes,.*/\1/p' | awk '{s += $1} END {print s + 0}'
}

case $case_name in
  release-busy-file)
    mkdir -p "$hold"
    cp "$holdfile" "$hold/HoldFile.exe"
    start_holder "$hold" HoldFile.exe "C:\\Ombrix\\Tessaline\\${busy//\//\\}" ||
      fail "HoldFile.exe did not take $busy"

    # The first run: everything fetched, nothing put in place.
    start_updater "$address"
    finish_run "the run with $busy in use"
    [ -s "$log_file" ] || fail "no run log"
    log_has "release not committed: .*${busy##*/}.* busy" ||
      fail "the log does not name the busy file: $(cat "$log_file")"
    if log_has 'release committed'; then fail "the log says the release was committed"; fi
    expect_release old "with $busy in use"
    [ ! -e "$journal" ] || fail "the commit journal was left behind"
    left=$(strays)
    [ -z "$left" ] || fail "left beside the release with $busy in use: $left"
    # Each changed file's new bytes wait in a part file in its folder.
    for rel in "${changed[@]}"; do
      found=
      for part in "$product/${rel%/*}"/~tv*.tmp; do
        cmp -s "$part" "$server/Tessaline/$rel" && found=yes && break
      done
      [ -n "$found" ] || fail "no part file holds the new $rel: $(parts)"
    done
    release_holder

    # The first run fetched each changed file once, whole (which also shows that the
    # server's transfer lines are read right for the check below).
    for rel in "${changed[@]}"; do
      [ "$(sent_after 0 "$rel")" = "$(stat -c %s "$server/Tessaline/$rel")" ] ||
        fail "the first run fetched $(sent_after 0 "$rel") bytes of $rel"
    done

    # The second run: the kept part files put in place, nothing fetched again.
    mark=$(stat -c %s "$ftp_log")
    cp "$log_file" "$work/first-run.log"
    rm -f "$log_file"
    start_updater "$address"
    finish_run "the run after $busy was let go"
    log_has 'release committed' || fail "the release was not committed: $(cat "$log_file")"
    expect_release new "after $busy was let go"
    for rel in "${changed[@]}"; do
      [ "$(sent_after "$mark" "$rel")" = 0 ] || fail "$rel was fetched again ($(sent_after "$mark" "$rel") bytes)"
      if log_has "download .*${rel##*/} to .*: [1-9][0-9]* bytes"; then
        fail "the log shows $rel fetched again: $(grep "${rel##*/}" "$log_file")"
      fi
    done
    [ -z "$(parts)" ] || fail "part files were left behind: $(parts)"
    left=$(strays)
    [ -z "$left" ] || fail "left beside the release: $left"
    [ ! -e "$journal" ] || fail "the commit journal was left behind" ;;

  release-running-program)
    mkdir -p "$hold"
    : >"$hold/held.txt"
    start_holder "$product/bin" 'C:\Ombrix\Tessaline\bin\tool.exe' 'C:\hold\held.txt' ||
      fail "bin/tool.exe did not start"

    start_updater "$address"
    finish_run "the run with bin/tool.exe running"
    log_has 'release committed' || fail "the release was not committed: $(cat "$log_file")"
    expect_release new "with bin/tool.exe running"
    [ -z "$(parts)" ] || fail "part files were left behind: $(parts)"
    # The running program's old file, moved aside, is the one thing left.
    left=$(strays)
    [ "$(echo "$left" | wc -w)" = 1 ] && cmp -s "$product/$left" "$old/bin/tool.exe" ||
      fail "not just the running program's old file left beside the release: [$left]"
    kill -0 "$holder" 2>/dev/null || fail "the running program ended"
    log_has '1 old files? (is|are) in use' || fail "the log does not say an old file is kept in use: $(cat "$log_file")"
    release_holder

    # The next run, the program gone: its old file is deleted, nothing fetched.
    cp "$log_file" "$work/first-run.log"
    rm -f "$log_file"
    start_updater "$address"
    finish_run "the run after bin/tool.exe ended"
    expect_release new "after bin/tool.exe ended"
    left=$(strays)
    [ -z "$left" ] || fail "left beside the release after bin/tool.exe ended: $left"
    [ ! -e "$journal" ] || fail "the commit journal was left behind" ;;

  release-killed-mid-commit)
    # Where the kill comes: the journal just written (no rename made yet), half the
    # staged files renamed into place (the deletions and half the release done),
    # every staged file in place (the backups being deleted); and half renamed with
    # one of the staged files still to go lost before the next start (removed by a
    # cleaner, say), so that the commit can only be undone.
    backups() { compgen -G "$product/bin/~tv*.b*"; compgen -G "$product/data/~tv*.b*"; }
    staged_left() {
      shopt -s nullglob
      local staged=("$product"/bin/~tv*.tmp "$product"/data/~tv*.tmp)
      shopt -u nullglob
      echo ${#staged[@]}
    }
    for point in journal half-renamed all-renamed half-renamed-part-lost; do
      # The old release again, nothing staged, no state kept.
      rm -rf "${product:?}/bin" "$product/data" "$product/ReleaseState" "$log_file"
      for rel in "${changed[@]}" "${deleted[@]}"; do
        mkdir -p "$(dirname "$product/$rel")"
        cp -p "$old/$rel" "$product/$rel"
      done
      "$ftp_server" stop "$state" >/dev/null 2>&1 || true
      FTP_SERVER_LOG_COMMANDS=1 "$ftp_server" start vsftpd "$address" "$server" "$state" >/dev/null

      start_updater "$address"
      pid=
      for _ in $(seq 1 200); do pid=$(updater_pid) && break; sleep 0.05; done
      [ -n "$pid" ] || fail "the updater's process was not found"
      # Watched without a pause, so that the kill comes as close to its point as it can.
      end=$((SECONDS + 100))
      while :; do
        kill -0 "$pid" 2>/dev/null || fail "$point: the updater ended before the kill: $(tail -n 5 "$log_file")"
        [ "$SECONDS" -lt "$end" ] || fail "$point: the commit did not come that far"
        case $point in
          journal) [ -e "$journal" ] && break ;;
          half-renamed*) [ -e "$journal" ] && [ "$(staged_left)" -le $(( ${#changed[@]} / 2 )) ] && break ;;
          all-renamed) [ -e "$journal" ] && [ "$(staged_left)" = 0 ] && break ;;
        esac
      done
      kill -9 "$pid"
      while kill -0 "$pid" 2>/dev/null; do sleep 0.05; done
      wait "$runner" 2>/dev/null || true
      read -r -a at_kill <<<"$(tally)"
      echo "     $point: killed with ${at_kill[1]} of $total files in their new state," \
        "$(backups | wc -l) backups, $(staged_left) staged files left, journal $([ -e "$journal" ] && echo present || echo gone)"
      [ -e "$journal" ] || fail "$point: the kill came after the commit ended: not the case under test"
      [ ! -e "$record" ] || fail "$point: the main client was started before the kill"
      if [ "$point" = half-renamed-part-lost ]; then
        lost=$(compgen -G "$product/data/~tv*.tmp" | head -n 1)
        [ -n "$lost" ] || fail "$point: no staged file left to lose"
        rm -f "$lost" "${lost%.tmp}.rec"
      fi

      # The next start, with no server: the commit is finished or undone first.
      "$ftp_server" stop "$state" >/dev/null
      cp "$log_file" "$work/killed-$point-run.log"
      rm -f "$log_file"
      start_updater "$address"
      finish_run "$point: the start after the kill"
      settled=$(grep -Eo 'interrupted commit (completed|rolled back)' "$log_file" | head -n 1 || true)
      [ -n "$settled" ] || fail "$point: the start did not settle the commit: $(cat "$log_file")"
      first_contact=$(grep -nE 'probe of|started Vossik' "$log_file" | head -n 1 | cut -d: -f1)
      settled_at=$(grep -nE 'interrupted commit (completed|rolled back)' "$log_file" | head -n 1 | cut -d: -f1)
      [ "$settled_at" -lt "${first_contact:-999999}" ] ||
        fail "$point: the commit was settled only after the run went on: $(cat "$log_file")"
      [ ! -e "$journal" ] || fail "$point: the journal is still there after the start"
      if [ "$point" = half-renamed-part-lost ]; then
        [ "$settled" = 'interrupted commit rolled back' ] || fail "$point: a staged file was lost, yet: $settled"
        # The line says why, for whoever reads it: a path, or a reason, not a blank.
        if grep -E 'interrupted commit rolled back' "$log_file" | grep -Eq '\( |error 0\)'; then
          fail "$point: the log gives no cause: $(grep 'interrupted commit' "$log_file")"
        fi
      fi
      if [ "$settled" = 'interrupted commit completed' ]; then
        expect_release new "$point: after the completed commit"
        [ -z "$(parts)" ] || fail "$point: part files were left after the completed commit: $(parts)"
      else
        expect_release old "$point: after the rolled back commit"
      fi
      left=$(strays)
      [ -z "$left" ] || fail "$point: left beside the release after the start: $left"
      echo "     $point: the start after the kill: $settled"
      cp "$log_file" "$work/after-$point-run.log"

      # The server back: the whole new release.
      FTP_SERVER_LOG_COMMANDS=1 "$ftp_server" start vsftpd "$address" "$server" "$state" >/dev/null
      rm -f "$log_file"
      start_updater "$address"
      finish_run "$point: the run with the server back"
      expect_release new "$point: with the server back"
      [ -z "$(parts)" ] || fail "$point: part files were left behind: $(parts)"
      left=$(strays)
      [ -z "$left" ] || fail "$point: left beside the release: $left"
      [ ! -e "$journal" ] || fail "$point: the commit journal was left behind"
    done ;;
esac
if grep -q -e 'tolvane@example.com' -e 'test passphrase' "$product"/Tolvane.log* "$work"/*-run.log; then
  fail "a log holds a secret"
fi
echo "PASS ($case_name)"
