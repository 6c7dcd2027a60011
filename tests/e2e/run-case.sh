#!/usr/bin/env bash
# One end-to-end case: publish a release on a real FTP server on a loopback
# address, install the updater and a sample main client into the Wine prefix, run
# the updater and check what it left behind and whom it started.
#
#   run-case.sh CASE TOLVANE_13_EXE TOLVANE_14_EXE SAMPLECLIENT_EXE WORK_DIR
#               [RELEASE_KEY TOLVANE_PUBLISH UNKEYED_13_EXE]
#
# The signed-* cases take a build of 1.3 with a release key, the private half of
# that key (a throwaway key made for the test build) to sign the release with,
# tolvane-publish, which writes and signs the customer folder's version file, and
# a 1.3 build without keys: an older build once published.
set -euo pipefail
case_name=$1 v13=$2 v14=$3 client=$4 work=$5 release_key=${6:-} publish=${7:-} older=${8:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
ftp_server=$repo/tests/ftpservers/ftp-server

rm -rf "$work"
mkdir -p "$work"
server=$work/server state=$work/ftp-state
mkdir -p "$server/Tessaline"
# A prefix of its own for the folders' security: its server runs without a umask.
[ "$case_name" = signed-folder-security ] && export WINEPREFIX=$work.prefix
. "$repo/tests/wine/installation.sh"
web_address=127.0.30.20 web_name=web-e2e.tolvane.test
web=none
cleanup() {
  "$ftp_server" stop "$state" >/dev/null 2>&1 || true
  [ "$WINEPREFIX" = "$work.prefix" ] && { wineserver -k 2>/dev/null || true; }
  if [ "$web" != none ]; then
    "$repo/tests/httpservers/http-server" stop "$work/web-state" >/dev/null 2>&1 || true
    untrust_test_authority "$web_address"
  fi
  stop_started
}
trap cleanup EXIT

fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }

# --- the release ---------------------------------------------------------------------
# The updater that the copy mode restarts has no argument: it finds the server
# through its stored FtpIP, 127.0.30.1.
# One new file for the queue; the customer folder sits below the last server folder
# the queue entered, "/Tessaline/".
printf 'fresh content\r\n' >"$server/Tessaline/news.txt"
touch -d '2026-12-01 15:04:06' "$server/Tessaline/news.txt"
printf 'SPATH /Tessaline\r\nCPATH C:\\Ombrix\\Tessaline\r\nFILE news.txt 15 2026-12-01 3:04:06 PM\r\n' \
  >"$server/Tessaline/UpGradeList.Txt"
company=$server/Tessaline/CompanyCode/E2E
mkdir -p "$company"
printf 'stop\r\n' >"$company/StopCheck.txt"

cp "$client" "$product/Halvenor.exe"
cp "$v13" "$installed/Tolvane.exe"

address=127.0.30.1
server_kind=vsftpd
expect_news=yes
stop_field=999
# A list's signature covers the kind's line, then the list (update/SignedKind.h).
sign_list() {
  { printf 'Tolvane upgrade list\n'; cat "$1"; } |
    openssl dgst -sha256 -sign "$release_key" -out "$1.sig"
}
sign_version_file() {
  { printf 'Tolvane version file\n'; cat "$1"; } |
    openssl dgst -sha256 -sign "$release_key" -out "$1.sig"
}
digest_of() { openssl dgst -sha256 -r "$1" | cut -c1-64; }
# A version file's lines offering VERSION_LINE with FILE's size and digest.
vouching_lines() {
  printf '%s\r\nNextBuildSize=%s\r\nNextBuildSha256=%s\r\n' "$1" "$(stat -c %s "$2")" "$(digest_of "$2")"
}
case $case_name in
  launch|no-main-client) printf 'Tolvane=1.3\r\n' >"$company/vercheck.txt" ;;
  self-update) printf 'Tolvane=1.4\r\n' >"$company/vercheck.txt"; cp "$v14" "$company/Quendro.exe" ;;
  killed-copy)
    # The next build padded to 48 MiB, so that its copy lasts long enough to be
    # stopped half-way.
    printf 'Tolvane=1.4\r\n' >"$company/vercheck.txt"; cp "$v14" "$company/Quendro.exe"
    truncate -s $((48 * 1024 * 1024)) "$company/Quendro.exe" ;;
  not-newer) printf 'tolvane=1.3\r\n' >"$company/vercheck.txt"; cp "$v14" "$company/Quendro.exe" ;;
  missing-next-build) printf 'Tolvane=1.4\r\n' >"$company/vercheck.txt" ;;
  broken-next-build)
    printf 'Tolvane=1.4\r\n' >"$company/vercheck.txt"; cp "$v14" "$company/Quendro.exe"
    server_kind=breaking; address=127.0.30.2 ;;
  truncated-next-build)
    printf 'Tolvane=1.4\r\n' >"$company/vercheck.txt"; cp "$v14" "$company/Quendro.exe"
    server_kind=truncating; address=127.0.30.3 ;;
  signed-*)
    list=$server/Tessaline/UpGradeList.Txt
    { printf 'SERIAL 4\r\nSPATH /Tessaline\r\nCPATH C:\\Ombrix\\Tessaline\r\n'
      printf 'SHA256 %s\r\n' "$(digest_of "$server/Tessaline/news.txt")"
      printf 'FILE news.txt 15 2026-12-01 3:04:06 PM\r\n'
      # Lines no list keyword starts: skipped by the list, but read as a version
      # file they would offer 1.4 and vouch for it.
      [ "$case_name" = signed-list-as-next-build ] && vouching_lines Tolvane=1.4 "$v14"
      # A folder for the run to make, beside the release state's and the product folder.
      [ "$case_name" = signed-folder-security ] && printf 'MKDIR C:\\Ombrix\\Tessaline\\Plugins\\\r\n'
      # Lines that would delete the kept release state: skipped, the serial kept.
      if [ "$case_name" = signed-state-deleted-then-older ]; then
        printf 'DFILE C:\\Ombrix\\Tessaline\\ReleaseState\\*.*\r\n'
        printf 'DFILE C:\\Ombrix\\Tessaline\\*.txt\r\n'
      fi
      true; } >"$list"
    sign_list "$list"
    case $case_name in
      signed-self-update|signed-endless-next-build|signed-other-customer) cp "$v14" "$company/Quendro.exe" ;;
      signed-tampered-list)
        # One byte changed after signing: no line of the list may run.
        sed -i 's/SERIAL 4/SERIAL 5/' "$list"
        expect_news=no ;;
      signed-older-build-forged-version) cp "$older" "$company/Quendro.exe" ;;
      signed-list-as-next-build) cp "$v14" "$company/Quendro.exe" ;;
      signed-kept-state-emptied)
        # A state file that names no serial: no list is taken, not even one above
        # every serial so far, and no version file, whose serial cannot be checked
        # either: the signed stop flag is not taken.
        mkdir -p "$product/ReleaseState"
        : >"$product/ReleaseState/State.txt"
        expect_news=no stop_field=0 ;;
      signed-min-serial) expect_news=no ;;  # the installed build starts at serial 5
      signed-version-resource-mismatch) ;;
      # A build that is not newer than the running one, published with its own
      # validly signed version file: nothing to fetch.
      signed-older-version-file) cp "$older" "$company/Quendro.exe" ;;
      signed-logo-mismatch)
        printf 'the vouched logo' >"$company/mark.png"
        printf 'the installed logo' >"$product/mark.png" ;;
      signed-stop-flag-removed | signed-state-deleted-then-older) ;;
      # The product folder as an older build left it below C:\: every user may change
      # it (Wine shows a folder whose others' write bit is set as Everyone "modify").
      signed-folder-security) chmod 0777 "$product" ;;
      signed-stop-flag-added) rm "$company/StopCheck.txt" ;;
      signed-edited-file)
        # Installed before the build had keys: the listed size and stamp, other bytes.
        printf 'stale content\r\n' >"$product/news.txt"
        touch -d '2026-12-01 15:04:06' "$product/news.txt"
        cmp -s "$product/news.txt" "$server/Tessaline/news.txt" && fail "the edited file is not edited"
        [ "$(stat -c %s "$product/news.txt")" = 15 ] || fail "the edited file is not the listed size" ;;
      *) fail "unknown case" ;;
    esac
    # The signed version file: the next build's version (its version resource),
    # size and digest, and the stop flag, since StopCheck.txt is there.
    "$publish" sign-folder "$company" --key "$release_key" >"$work/sign-folder.out"
    case $case_name in
      signed-older-build-forged-version)
        # The older build was published with its signed version file; someone on
        # the line serves a version file naming 1.4 instead, without a signature.
        sed -i 's/^Tolvane=.*/Tolvane=1.4\r/' "$company/vercheck.txt"
        grep -q '^Tolvane=1.4' "$company/vercheck.txt" || fail "the forged version file names no 1.4"
        rm "$company/vercheck.txt.sig"
        stop_field=0 ;;
      signed-version-resource-mismatch)
        # The publisher vouched for the unkeyed 1.3 build (its real size and digest)
        # as 1.4, though its version resource says 1.3.
        cp "$older" "$company/Quendro.exe"
        { vouching_lines Tolvane=1.4 "$older"; printf 'StopFlag=1\r\nCompanyCode=E2E\r\nSerial=1\r\n'; } >"$company/vercheck.txt"
        sign_version_file "$company/vercheck.txt" ;;
      signed-other-customer)
        # Another customer's folder, signed for that customer by the same
        # publisher, copied into this customer's place.
        other=$server/Tessaline/CompanyCode/C002
        mkdir -p "$other"
        cp "$v14" "$other/Quendro.exe"
        "$publish" sign-folder "$other" --key "$release_key" --stop-flag on >"$work/sign-other.out"
        cp "$other/vercheck.txt" "$other/vercheck.txt.sig" "$company/"
        stop_field=0 ;;
      signed-list-as-next-build)
        # The signed list and its signature, served as the version file and its.
        cp "$list" "$company/vercheck.txt"
        cp "$list.sig" "$company/vercheck.txt.sig"
        stop_field=0 ;;
      signed-endless-next-build) server_kind=endless; address=127.0.30.5 ;;
      # The server serves other logo bytes than the signed version file vouches for.
      signed-logo-mismatch) printf 'a forged logo!!!' >"$company/mark.png" ;;
      # The server drops or adds the stop flag file after the folder was signed:
      # the signed StopFlag holds.
      signed-stop-flag-removed) rm "$company/StopCheck.txt" ;;
      signed-stop-flag-added) printf 'stop\r\n' >"$company/StopCheck.txt"; stop_field=0 ;;
    esac ;;
  unc-line)
    # Network paths in the list: skipped, and no SMB connection is ever tried.
    list=$server/Tessaline/UpGradeList.Txt
    { printf 'MKDIR \\\\127.0.30.99\\share\\x\\\r\n'
      printf 'DFILE \\\\127.0.30.99\\share\\*.*\r\n'
      cat "$list"; } >"$list.new" && mv "$list.new" "$list"
    printf 'Tolvane=1.3\r\n' >"$company/vercheck.txt"
    /usr/bin/python3 -c '
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.30.99", 445)); s.listen(5)
while True:
    c, _ = s.accept(); open(sys.argv[1], "a").write("connection\n"); c.close()
' "$work/smb-attempts.log" &
    pids+=($!) ;;
  stall-mid-download)
    # The server falls silent in the middle of news.txt: the run gives it up at the
    # transfer's end (30 s for a file this small), before the 60 s idle limit, and
    # hands off; the installed news.txt stays as it was.
    head -c 4000 /dev/urandom | base64 -w 0 >"$server/Tessaline/news.txt"
    touch -d '2026-12-01 15:04:06' "$server/Tessaline/news.txt"
    printf 'SPATH /Tessaline\r\nCPATH C:\\Ombrix\\Tessaline\r\nFILE news.txt %s 2026-12-01 3:04:06 PM\r\n' \
      "$(stat -c %s "$server/Tessaline/news.txt")" >"$server/Tessaline/UpGradeList.Txt"
    printf 'the installed news\r\n' >"$product/news.txt"
    printf 'Tolvane=1.3\r\n' >"$company/vercheck.txt"
    expect_news=kept stop_field=0
    server_kind=hanging; address=127.0.30.4 ;;
  resume-after-cut)
    # news.txt (3 MB) breaks off at half on a first run; the next run goes on from
    # the part file that run kept.
    head -c 3000000 /dev/urandom >"$server/Tessaline/news.txt"
    touch -d '2026-12-01 15:04:06' "$server/Tessaline/news.txt"
    printf 'SPATH /Tessaline\r\nCPATH C:\\Ombrix\\Tessaline\r\nFILE news.txt 3000000 2026-12-01 3:04:06 PM\r\n' \
      >"$server/Tessaline/UpGradeList.Txt"
    printf 'Tolvane=1.3\r\n' >"$company/vercheck.txt"
    server_kind=cutting; address=127.0.30.6 ;;
  # A build whose settings name a web server (https://web-e2e.tolvane.test:8443/)
  # before the FTP server: the web server alone is up; it is down and FTP is up; its
  # certificate comes from an authority nobody trusts and FTP is up.
  web-https) printf 'Tolvane=1.3\r\n' >"$company/vercheck.txt"; web=trusted; server_kind=none ;;
  # A build without release keys never falls back from its web server to FTP: a
  # failure anyone on the line can cause would send the login in clear. The FTP
  # server is up, and untouched; the main client starts on what is installed.
  web-down-ftp-up) printf 'Tolvane=1.3\r\n' >"$company/vercheck.txt"; expect_news=no stop_field=0 ;;
  web-untrusted)
    printf 'Tolvane=1.3\r\n' >"$company/vercheck.txt"; web=untrusted; expect_news=no stop_field=0 ;;
  # The next build comes from the web server; it names no web server itself and
  # goes on over FTP, where its login removes the Quendro.exe it was copied from.
  web-self-update)
    printf 'Tolvane=1.4\r\n' >"$company/vercheck.txt"; cp "$v14" "$company/Quendro.exe"; web=trusted ;;
  loop-guard)
    # The "next build" is the running build itself, and its version text only
    # looks newer: starting it would restart the updater on every run.
    printf 'Tolvane=1.3.0\r\n' >"$company/vercheck.txt"; cp "$v13" "$company/Quendro.exe" ;;
  *) fail "unknown case" ;;
esac
[ "$case_name" = no-main-client ] && rm -f "$product/Halvenor.exe"
chmod -R a+rX "$work"

if [ "$server_kind" = hanging ]; then
  /usr/bin/python3 "$repo/tests/update/fault-ftpd.py" "$address" "$server" anonymous tolvane@example.com \
    "$work/commands.log" --hang /Tessaline/news.txt:1000 >"$work/hanging.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/$address/21") 2>/dev/null && break; sleep 0.1; done
elif [ "$server_kind" = truncating ]; then
  # SIZE gives the whole build; its download sends 10 bytes, then 426 and 226.
  /usr/bin/python3 "$repo/tests/update/fault-ftpd.py" "$address" "$server" anonymous tolvane@example.com \
    "$work/commands.log" --truncate /Tessaline/CompanyCode/E2E/Quendro.exe:10 >"$work/truncating.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/$address/21") 2>/dev/null && break; sleep 0.1; done
elif [ "$server_kind" = endless ]; then
  # SIZE of the next build answers 1 TiB and its download never ends.
  /usr/bin/python3 "$repo/tests/update/fault-ftpd.py" "$address" "$server" anonymous tolvane@example.com \
    "$work/commands.log" --endless /Tessaline/CompanyCode/E2E/Quendro.exe >"$work/endless.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/$address/21") 2>/dev/null && break; sleep 0.1; done
elif [ "$server_kind" = cutting ]; then
  # A first run whose download of news.txt breaks after 1.5 MB; then the same
  # release, whole, for the run below.
  start_fault_ftpd() {
    /usr/bin/python3 "$repo/tests/update/fault-ftpd.py" "$address" "$server" anonymous \
      tolvane@example.com "$@" >>"$work/cutting.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/$address/21") 2>/dev/null && break; sleep 0.1; done
  }
  start_fault_ftpd "$work/cut-commands.log" --break /Tessaline/news.txt:1500000
  (cd "$installed" && timeout 120 wine Tolvane.exe "$address") || fail "the cut run ended with code $?"
  for _ in $(seq 1 300); do [ -s "$product/launch-record.txt" ] && break; sleep 0.1; done
  wineserver -w 2>/dev/null || true
  rm -f "$product/launch-record.txt"
  parts=("$product"/~tv*.tmp)
  [ ${#parts[@]} -eq 1 ] && [ -s "${parts[0]}" ] && [ -s "${parts[0]%.tmp}.rec" ] ||
    fail "the cut run kept no part file with its record"
  kept=$(stat -c %s "${parts[0]}")
  cmp -s -n "$kept" "$server/Tessaline/news.txt" "${parts[0]}" || fail "the part file is not news.txt's beginning"
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  start_fault_ftpd "$work/commands.log"
elif [ "$server_kind" = breaking ]; then
  # The next build's download breaks after 64 KiB and the session drops.
  /usr/bin/python3 "$repo/tests/update/fault-ftpd.py" "$address" "$server" anonymous tolvane@example.com \
    "$work/commands.log" --break /Tessaline/CompanyCode/E2E/Quendro.exe:65536 >"$work/breaking.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/$address/21") 2>/dev/null && break; sleep 0.1; done
elif [ "$server_kind" = vsftpd ]; then
  "$ftp_server" start vsftpd "$address" "$server" "$state" >/dev/null
fi
if [ "$web" != none ]; then
  . "$repo/tests/httpservers/test-authority.sh"
  mkdir -p "$work/tls"
  (cd "$work/tls" && authority trusted && authority untrusted &&
    server_certificate server trusted "$web_name" && server_certificate stranger untrusted "$web_name")
  trust_test_authority "$web_address" "$work/tls/trusted.crt" "$web_name"
  certificate=server
  [ "$web" = untrusted ] && certificate=stranger
  "$repo/tests/httpservers/http-server" start "$web_address" "$server" "$work/web-state" \
    "$work/tls/$certificate.crt" "$work/tls/$certificate.key" >/dev/null
fi

# --- the run -------------------------------------------------------------------------
run_updater() {
  (cd "$installed" && timeout 120 wine Tolvane.exe "$@")
}

record=$product/launch-record.txt
wait_for_record() {
  for _ in $(seq 1 300); do [ -s "$record" ] && return 0; sleep 0.1; done
  fail "the main client was not started"
}

if [ "$case_name" = no-main-client ]; then
  # The server cannot be reached and no main client is installed: the message box.
  "$ftp_server" stop "$state" >/dev/null
  run_updater 127.0.30.9 &
  runner=$!
  box=
  for _ in $(seq 1 300); do
    box=$(xdotool search --onlyvisible --name '^Tolvane$' 2>/dev/null | head -n 1) && [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || { kill $runner; fail "no message box appeared"; }
  # Real input to the focused box: a synthetic key sent to a window that it closes
  # leaves Wine with the key held down.
  xdotool windowfocus --sync "$box" 2>/dev/null
  xdotool key Return
  wait $runner || fail "the updater did not end with code 0 after the message"
  [ ! -e "$product/Vossik.exe" ] || fail "a launched copy exists without a main client"
  echo "PASS ($case_name)"
  exit 0
fi

# The process id of this prefix's Quendro.exe, found by its command line and its
# WINEPREFIX; nothing when there is none.
copier_pid() { prefix_process_pid '*[Qq]uendro.exe'; }

if [ "$case_name" = killed-copy ]; then
  # The first run fetches the next build and hands it to the copy mode, which is
  # killed as soon as its copy holds its first bytes: a power cut or the task
  # manager at the worst moment.
  run_updater "$address" || fail "the first run ended with code $?"
  copier=
  for _ in $(seq 1 100); do copier=$(copier_pid) && break; sleep 0.05; done
  [ -n "$copier" ] || fail "the copy mode was not started"
  shopt -s nullglob
  end=$((SECONDS + 15))
  while parts=("$installed"/~tv*.tmp); [ ${#parts[@]} -eq 0 ] || [ ! -s "${parts[0]}" ]; do
    [ "$SECONDS" -lt "$end" ] || fail "the copy mode wrote no copy beside Tolvane.exe"
  done
  kill -9 "$copier"
  while kill -0 "$copier" 2>/dev/null; do sleep 0.05; done
  shopt -u nullglob
  cmp -s "$v13" "$installed/Tolvane.exe" || fail "Tolvane.exe is not the whole old build after the kill"
  cmp -s "$company/Quendro.exe" "$installed/Quendro.exe" || fail "Quendro.exe changed"
  [ ! -e "$record" ] || fail "something was started after the kill"
  left=$(stat -c %s "${parts[0]}" 2>/dev/null || echo gone)
  echo "     killed with ${left} of $(stat -c %s "$installed/Quendro.exe") bytes copied"
  [ "$left" != gone ] || fail "the kill came after the copy was renamed: not the case under test"
fi

if [ "$case_name" = signed-folder-security ]; then
  # Wine makes a folder with default security with mode 0777 less its server's
  # umask, and reads Everyone's rights back from the others' bits: under a server
  # without a umask, a folder made without the installer's descriptor shows Everyone
  # "modify". (A prefix made without a umask sets lists wrongly: it is made first.)
  wineserver -k 2>/dev/null || true
  umask 000
fi
started=$(date +%s)
run_updater "$address" || fail "the updater ended with code $?"
if [ "$case_name" = stall-mid-download ]; then
  took=$(( $(date +%s) - started ))
  [ "$took" -ge 28 ] && [ "$took" -le 55 ] || fail "the silent server was given up after $took s, not about 30 s"
fi
wait_for_record
# The self-update chain goes on in other processes: let them end.
wineserver -w 2>/dev/null || true

# --- checks --------------------------------------------------------------------------
if [ "$expect_news" = yes ]; then
  cmp -s "$server/Tessaline/news.txt" "$product/news.txt" || fail "news.txt was not downloaded"
  [ "$(TZ=UTC stat -c %y "$product/news.txt" | cut -c1-19)" = "2026-12-01 15:04:06" ] ||
    fail "news.txt is not stamped with the list's date and time"
elif [ "$expect_news" = kept ]; then
  [ "$(cat "$product/news.txt")" = "$(printf 'the installed news\r\n')" ] ||
    fail "the installed news.txt changed"
else
  [ ! -e "$product/news.txt" ] || fail "a line of a refused list ran: news.txt was downloaded"
fi
[ ! -e "$product/UpGradeList.Txt" ] || fail "the local upgrade list was left behind"

ticket=$(/usr/bin/python3 "$here/ticket.py")
expected="parameters=$ticket \` $stop_field 192.0.2.10 800  Two Words \` http://e2e.example/?a=b"
actual=$(sed -n 's/^parameters=/parameters=/p' "$record")
[ "$actual" = "$expected" ] || fail "parameter line: got [$actual], expected [$expected]"
grep -qix 'folder=C:\\Ombrix\\Tessaline' "$record" || fail "working folder: $(grep ^folder= "$record")"
grep -qix 'program=C:\\Ombrix\\Tessaline\\Vossik.exe' "$record" || fail "started program: $(grep ^program= "$record")"

log_file=$product/Tolvane.log
[ -s "$log_file" ] || fail "no run log"
grep -q 'start: Tolvane 1.3' "$log_file" || fail "the log has no start line: $(cat "$log_file")"
grep -q 'started \(Vossik.exe\|Quendro.exe\)' "$log_file" || fail "the log does not name what was started"
if grep -q -e 'tolvane@example.com' -e 'test passphrase' "$log_file"; then fail "the log holds a secret"; fi
if [ "$case_name" = unc-line ]; then
  grep -q 'skipped: a network or device path' "$log_file" || fail "the log does not show the skipped lines"
  [ ! -s "$work/smb-attempts.log" ] || fail "the updater connected to the network path's host"
fi
case $case_name in
  web-https | web-self-update)
    grep -q "probe of .* passed at https://$web_name:8443/" "$log_file" ||
      fail "the run did not take the web server: $(cat "$log_file")"
    grep -q 'GET /Tessaline/news.txt 200' "$work/web-state/access.log" ||
      fail "news.txt did not come from the web server: $(cat "$work/web-state/access.log")" ;;
  web-down-ftp-up | web-untrusted)
    grep -q 'web server not reached' "$log_file" || fail "the web server's failure is not logged: $(cat "$log_file")"
    grep -q 'does not fall back to FTP' "$log_file" || fail "the log does not say FTP is not used: $(cat "$log_file")"
    if grep -q 'probe of 127.0.30.1 passed' "$log_file"; then fail "the run went on over FTP: $(cat "$log_file")"; fi ;;
esac
if [ "$case_name" = web-untrusted ]; then
  grep -qi 'certificate' "$log_file" || fail "the log does not name the certificate: $(cat "$log_file")"
fi
if [ "$case_name" = loop-guard ]; then
  grep -q 'next build refused: it is the running build itself' "$log_file" || fail "loop guard not logged"
fi
if [ "$case_name" = resume-after-cut ]; then
  grep -qx "REST $kept" "$work/commands.log" || fail "the second run did not go on from $kept bytes"
  [ "$(grep -c '^RETR news.txt' "$work/commands.log")" = 1 ] || fail "news.txt was fetched more than once"
  grep -q "news.txt: $((3000000 - kept)) bytes after the $kept kept" "$log_file" ||
    fail "the log does not show the resumed download"
  ! ls "$product"/~tv* >/dev/null 2>&1 || fail "a part file or record was left behind"
fi
# What each refusal of a signed release leaves in the log.
signed_refusal=
case $case_name in
  signed-older-build-forged-version) signed_refusal='vercheck.txt refused: its signature is missing' ;;
  signed-version-resource-mismatch)
    signed_refusal='next build refused: it says it is version "1.3", the signed version file names "1.4"' ;;
  signed-list-as-next-build) signed_refusal='vercheck.txt refused: its signature does not verify' ;;
  signed-other-customer)
    signed_refusal='vercheck.txt refused: it is signed for customer "C002", this build is for "E2E"' ;;
  signed-endless-next-build) signed_refusal='download Quendro.exe: [0-9]* bytes, failed' ;;
  signed-kept-state-emptied) signed_refusal='list refused: the kept release serial cannot be read' ;;
  signed-min-serial) signed_refusal="list refused: the list's SERIAL 4 is below the accepted 5" ;;
  signed-logo-mismatch) signed_refusal='mark.png not taken: the installed logo stays' ;;
  signed-state-deleted-then-older) signed_refusal='ReleaseState.* skipped: it reaches the protected folder' ;;
  signed-edited-file) signed_refusal='news.txt does not hold its row.s digest' ;;
esac
if [ -n "$signed_refusal" ]; then
  grep -q "$signed_refusal" "$log_file" || fail "the log does not show [$signed_refusal]: $(cat "$log_file")"
fi
if [ "$case_name" = signed-older-build-forged-version ] || [ "$case_name" = signed-list-as-next-build ] ||
  [ "$case_name" = signed-older-version-file ] || [ "$case_name" = signed-other-customer ]; then
  if grep -q 'download Quendro.exe' "$log_file"; then fail "the next build was fetched"; fi
fi
if [ "$case_name" = signed-endless-next-build ]; then
  left=$(ls -A "$installed")
  [ "$left" = Tolvane.exe ] || fail "the endless download left files behind: $left"
fi
if [ "$case_name" = signed-logo-mismatch ]; then
  [ "$(cat "$product/mark.png")" = 'the installed logo' ] || fail "the installed logo changed"
fi
if [ "$case_name" = truncated-next-build ]; then
  grep -q '^RETR Quendro.exe' "$work/commands.log" || fail "the next build was never fetched"
fi
if [ "$case_name" = web-self-update ]; then
  grep -q 'GET /Tessaline/CompanyCode/E2E/Quendro.exe 200' "$work/web-state/access.log" ||
    fail "the next build did not come from the web server: $(cat "$work/web-state/access.log")"
fi
if [ "$case_name" = self-update ] || [ "$case_name" = signed-self-update ] ||
  [ "$case_name" = web-self-update ]; then
  cmp -s "$v14" "$installed/Tolvane.exe" || fail "Tolvane.exe was not replaced by the next build"
elif [ "$case_name" = killed-copy ]; then
  cmp -s "$company/Quendro.exe" "$installed/Tolvane.exe" ||
    fail "Tolvane.exe was not replaced by the next build after the kill"
  [ "$(grep -c 'download Quendro.exe' "$log_file")" = 1 ] || fail "the next build was fetched again"
  grep -q 'Quendro.exe beside the updater is whole and says version "1.4": not fetched again' "$log_file" ||
    fail "the log does not show the next build taken again: $(cat "$log_file")"
  grep -q 'copy mode: .*Quendro.exe put in place of .*Tolvane.exe' "$log_file" ||
    fail "the log does not show the copy mode's swap"
  grep -q 'start: Tolvane 1.4' "$log_file" || fail "the new build did not run"
else
  cmp -s "$v13" "$installed/Tolvane.exe" || fail "Tolvane.exe changed"
fi
# The next build's own run removes the build it was copied from after logging in.
[ ! -e "$installed/Quendro.exe" ] || fail "a Quendro.exe was left in the working folder"
[ ! -e "$installed/vercheck.txt" ] || fail "the version file was left behind"

if [ "$case_name" = signed-folder-security ]; then
  # The folders as the system reports them: owned by the user the updater ran as,
  # SYSTEM and that user with full control passed on to what is made inside,
  # Everyone read and execute, nobody else anything. Wine keeps no descriptor of its
  # own: it reads one back from the Unix mode (owner's bits for the owner, SYSTEM
  # always full, the others' bits for Everyone), so Administrators and the protected
  # flag do not show here.
  folders=('C:\Ombrix\Tessaline' 'C:\Ombrix\Tessaline\Plugins' 'C:\Ombrix\Tessaline\ReleaseState')
  security=$(wine "$SECURITY_OF" "${folders[@]}" | tr -d '\r') || fail "SecurityOf: $security"
  user=$(sed -n 's/^user //p' <<<"$security")
  [ -n "$user" ] || fail "SecurityOf named no user: $security"
  for folder in "${folders[@]}"; do
    sddl=$(awk -F'\t' -v p="$folder" '$1 == p { print $2 }' <<<"$security")
    [[ $sddl == "O:$user"D:* ]] || fail "$folder: not owned by $user: $sddl"
    for ace in "(A;OICI;FA;;;SY)" "(A;OICI;FA;;;$user)" "(A;OICI;0x1200a9;;;WD)"; do
      [[ $sddl == *"$ace"* ]] || fail "$folder: no $ace in $sddl"
    done
    while read -r ace; do
      case $ace in
        "(A;OICI;FA;;;SY)" | "(A;OICI;FA;;;BA)" | "(A;OICI;FA;;;$user)" | "(A;OICI;0x1200a9;;;WD)") ;;
        *) fail "$folder: an entry for someone else: $ace in $sddl" ;;
      esac
    done < <(grep -o '([^)]*)' <<<"${sddl#*D:}")
  done
  (( 0$(stat -c %a "$product") & 2 )) && fail "others may still write the product folder"
  grep -q 'product folder: other users could change it; now only this user' "$log_file" ||
    fail "the log does not show the product folder closed: $(cat "$log_file")"
fi

# --- a second run, for what a first run must leave behind ------------------------------
second_run() {
  rm -f "$record" "$log_file"
  run_updater "$address" || fail "the second run ended with code $?"
  wait_for_record
  wineserver -w 2>/dev/null || true
}
case $case_name in
  signed-state-deleted-then-older)
    # The kept serial survived the list's DFILE lines: an older signed list is refused.
    [ -s "$product/ReleaseState/State.txt" ] || fail "the kept release state was deleted"
    sed -i 's/^SERIAL 4/SERIAL 3/' "$list"
    sign_list "$list"
    rm "$product/news.txt"
    second_run
    grep -q "list refused: the list's SERIAL 3 is below the accepted 4" "$log_file" ||
      fail "the older list was not refused: $(cat "$log_file")"
    [ ! -e "$product/news.txt" ] || fail "a line of the older list ran" ;;
  signed-edited-file)
    # The fetched file was checked as it arrived: the next run neither hashes nor fetches it.
    second_run
    if grep -q -e 'news.txt checked against its digest' -e 'download news.txt' -e 'news.txt does not hold' "$log_file"; then
      fail "the second run looked at news.txt again: $(cat "$log_file")"
    fi
    cmp -s "$server/Tessaline/news.txt" "$product/news.txt" || fail "news.txt changed on the second run" ;;
  signed-folder-security)
    # The folders closed stay as they are; a file that others may write is hashed
    # again rather than trusted by its kept check (its bytes are still right).
    chmod o+w "$product/news.txt"
    second_run
    grep -q 'news.txt may have been changed by another user: checked against its digest again' "$log_file" ||
      fail "news.txt was trusted by its kept check: $(cat "$log_file")"
    if grep -q -e 'download news.txt' -e 'folder: other users could change it' "$log_file"; then
      fail "the second run fetched news.txt or changed a folder again: $(cat "$log_file")"
    fi ;;
esac
echo "PASS ($case_name)"
