#!/usr/bin/env bash
# A release written by gen and laid out by stage, served by vsftpd, run twice by
# the real Tolvane.exe under Wine in the clients' time zone: the first run fetches
# every file and stamps it with the instant it was published at, the second
# fetches nothing.
#
#   wine-gen-run.sh CASE TOLVANE_PUBLISH TOLVANE_EXE SAMPLECLIENT_EXE WORK_DIR
#
# CASE seoul:       Asia/Seoul (an offset, no daylight saving), times as en-US writes them.
# CASE berlin-dst:  Europe/Berlin, a file stamped in the other season than today's,
#                   and one already installed with its published instant (as an
#                   installer leaves it), which must not be fetched again.
set -euo pipefail
case_name=$1 publish=$2 tolvane=$3 client=$4 work=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
ftp_server=$repo/tests/ftpservers/ftp-server
fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }

case $case_name in
  seoul) zone=Asia/Seoul format=en-US address=127.0.70.100 ;;
  berlin-dst) zone=Europe/Berlin format=H:mm:ss address=127.0.70.101 ;;
  *) fail "unknown case" ;;
esac

export WINEPREFIX=${WINEPREFIX:-$repo/build/publish-wineprefix}

rm -rf "$work"
release=$work/release state=$work/ftp-state
mkdir -p "$release/Tessaline/bin" "$release/Tessaline/CompanyCode/E2E"
cp "$client" "$release/Tessaline/Halvenor.exe"
printf 'read me\r\n' >"$release/Tessaline/readme.txt"
head -c 70000 /dev/urandom >"$release/Tessaline/bin/skin.dat"
# No next build: gen writes a version file that offers none.
# Summer, winter (the next day already in Seoul), and an odd second.
touch -d '2026-07-14 12:00:01 UTC' "$release/Tessaline/Halvenor.exe"
touch -d '2026-12-01 23:59:59 UTC' "$release/Tessaline/readme.txt"
touch -d '2026-06-30 22:30:00 UTC' "$release/Tessaline/bin/skin.dat"
printf '/Tessaline/ = C:\\Ombrix\\Tessaline\\\n/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\\n' \
  >"$work/mapping.txt"
"$publish" gen "$release" "$work/mapping.txt" --tz "$zone" --time-format "$format" >"$work/gen.out"
"$publish" stage "$release" "$work/served" >"$work/stage.out"

. "$repo/tests/wine/installation.sh"
cleanup() {
  "$ftp_server" stop "$state" >/dev/null 2>&1 || true
  stop_started
}
trap cleanup EXIT
cp "$tolvane" "$installed/Tolvane.exe"
if [ "$case_name" = berlin-dst ]; then
  # Installed with its published instant, as a setup program leaves it.
  mkdir -p "$product/bin"
  cp -p "$release/Tessaline/bin/skin.dat" "$product/bin/skin.dat"
  preinstalled=$(stat -c %i "$product/bin/skin.dat")
fi

chmod -R a+rX "$work"
"$ftp_server" start vsftpd "$address" "$work/served" "$state" >/dev/null

record=$product/launch-record.txt
run_client() {
  rm -f "$record"
  (cd "$installed" && TZ=$zone timeout 120 wine Tolvane.exe "$address") || fail "Tolvane.exe ended with $?"
  for _ in $(seq 1 300); do [ -s "$record" ] && break; sleep 0.1; done
  [ -s "$record" ] || fail "the main client was not started"
}
# The released files: each one's inode changes when a run fetches it again.
snapshot() { (cd "$product" && stat -c '%n %i %Y' Halvenor.exe readme.txt bin/skin.dat); }

run_client
for f in Halvenor.exe readme.txt bin/skin.dat; do
  cmp -s "$release/Tessaline/$f" "$product/$f" || fail "$f was not fetched"
  published=$(stat -c %Y "$release/Tessaline/$f")
  stamped=$(stat -c %Y "$product/$f")
  [ "$stamped" -eq $((published / 2 * 2)) ] ||
    fail "$f is stamped $(date -u -d @"$stamped" '+%F %T') UTC, published $(date -u -d @"$published" '+%F %T') UTC"
done
if [ "$case_name" = berlin-dst ]; then
  [ "$(stat -c %i "$product/bin/skin.dat")" = "$preinstalled" ] ||
    fail "bin/skin.dat, installed with its published instant, was fetched again"
fi
first=$(snapshot)

run_client
[ "$(snapshot)" = "$first" ] || fail "the second run fetched again:"$'\n'"$(diff <(echo "$first") <(snapshot))"
echo "PASS ($case_name)"
