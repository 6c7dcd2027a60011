#!/usr/bin/env bash
# One row of the fault matrix under Wine: the real Tolvane.exe updates an
# installation from a server that meets the download of the list's second file
# with a fault. The first file must arrive, the second keep its installed bytes,
# no part file may be left (but for the one a cut keeps, with its record, for the
# next run to go on from), and the run must end by starting the main client.
#
#   wine-row.sh FAULT TOLVANE_EXE SAMPLECLIENT_EXE WORK_DIR
#
# FAULT is one of fault-ftpd.py's kinds: drop, refuse (421), cut426, cut451. The
# drop and the 421 cost the connection, so the customer folder is never checked
# (stop field 0, old logo); after a cut the connection lives on, and the stop flag
# and the logo come as usual.
set -euo pipefail
# The server listens on port 21; CTest counts this code as a skip.
[ "$(id -u)" = 0 ] || { echo "SKIP: the test server needs root for port 21"; exit 77; }
fault=$1 tolvane=$2 client=$3 work=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)

address=127.0.82.1
rm -rf "$work"
mkdir -p "$work"
server=$work/server
mkdir -p "$server/Tessaline/bin"
. "$repo/tests/wine/installation.sh"

fail() { echo "FAIL ($fault): $*" >&2; exit 1; }

# --- the release and the installation ------------------------------------------------
bin=$server/Tessaline/bin
printf 'fresh content\r\n' >"$bin/news.txt"
head -c 300000 /dev/urandom >"$bin/Tessaline.dll"
printf 'SPATH /Tessaline/bin\r\nCPATH C:\\Ombrix\\Tessaline\r\n%s\r\n%s\r\n' \
  'FILE news.txt 15 2026-12-01 3:04:06 PM' 'FILE Tessaline.dll 300000 2026-12-01 3:04:08 PM' \
  >"$server/Tessaline/UpGradeList.Txt"
# The customer folder sits below the last folder the queue entered.
company=$bin/CompanyCode/E2E
mkdir -p "$company"
printf 'stop\r\n' >"$company/StopCheck.txt"
printf 'Tolvane=1.3\r\n' >"$company/vercheck.txt"
head -c 20000 /dev/urandom >"$company/mark.png"
chmod -R a+rX "$work"

cp "$client" "$product/Halvenor.exe"
cp "$tolvane" "$installed/Tolvane.exe"
head -c 100000 /dev/urandom >"$product/Tessaline.dll"
touch -d '2025-06-01 08:00:00' "$product/Tessaline.dll"
cp -p "$product/Tessaline.dll" "$work/Tessaline.dll.installed"
head -c 1000 /dev/urandom >"$product/mark.png"
touch -d '2025-06-01 08:00:00' "$product/mark.png"
cp -p "$product/mark.png" "$work/mark.png.installed"

/usr/bin/python3 "$repo/tests/update/fault-ftpd.py" "$address" "$server" anonymous \
  tolvane@example.com "$work/commands.log" --fault "$fault:RETR Tessaline.dll" \
  >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/$address/21") 2>/dev/null && break; sleep 0.1; done

# --- the run -------------------------------------------------------------------------
record=$product/launch-record.txt
(cd "$installed" && timeout 120 wine Tolvane.exe "$address") || fail "the updater ended with code $?"
for _ in $(seq 1 300); do [ -s "$record" ] && break; sleep 0.1; done
[ -s "$record" ] || fail "the main client was not started"
wineserver -w 2>/dev/null || true

# --- checks --------------------------------------------------------------------------
grep -qx 'RETR Tessaline.dll' "$work/commands.log" || fail "the fault's command was never sent"
cmp -s "$bin/news.txt" "$product/news.txt" || fail "news.txt was not downloaded"
[ "$(stat -c %y "$product/news.txt" | cut -c1-19)" = "2026-12-01 15:04:06" ] ||
  fail "news.txt is not stamped with the list's date and time"
cmp -s "$work/Tessaline.dll.installed" "$product/Tessaline.dll" ||
  fail "Tessaline.dll lost its installed bytes"
[ "$(stat -c %Y "$product/Tessaline.dll")" = "$(stat -c %Y "$work/Tessaline.dll.installed")" ] ||
  fail "Tessaline.dll lost its installed stamp"
kept=()
case $fault in
  cut426 | cut451)
    # What a cut brought is kept, and holds the beginning of Tessaline.dll.
    for part in "$product"/~tv*.tmp; do
      [ -e "$part" ] || continue
      [ -s "${part%.tmp}.rec" ] || fail "the kept part file has no record"
      cmp -s -n "$(stat -c %s "$part")" "$bin/Tessaline.dll" "$part" ||
        fail "the kept part file is not Tessaline.dll's beginning"
      kept+=(-not -path "$part" -not -path "${part%.tmp}.rec")
    done ;;
esac
leftovers=$(find "$product" "$installed" -type f \( -name '~tv*' -o -name '*.tolvane-part' \
  -o -name 'UpGradeList.Txt' -o -name 'vercheck.txt' -o -name 'Quendro.exe' \) "${kept[@]}")
[ -z "$leftovers" ] || fail "left behind: $leftovers"
cmp -s "$tolvane" "$installed/Tolvane.exe" || fail "Tolvane.exe changed"

case $fault in
  drop | refuse) stop=0 logo=$work/mark.png.installed ;;
  cut426 | cut451) stop=999 logo=$company/mark.png ;;
  *) fail "unknown fault" ;;
esac
cmp -s "$logo" "$product/mark.png" || fail "mark.png is not the expected one"
ticket=$(/usr/bin/python3 "$repo/tests/e2e/ticket.py")
expected="parameters=$ticket \` $stop 192.0.2.10 800  Two Words \` http://e2e.example/?a=b"
actual=$(grep '^parameters=' "$record")
[ "$actual" = "$expected" ] || fail "parameter line: got [$actual], expected [$expected]"
grep -qix 'program=C:\\Ombrix\\Tessaline\\Vossik.exe' "$record" ||
  fail "started program: $(grep ^program= "$record")"
echo "PASS ($fault)"
