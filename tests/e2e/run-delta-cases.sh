#!/usr/bin/env bash
# Compressed files and patches end to end: two releases written by tolvane-publish
# gen (the second with its compressed files and patches against the first), laid
# out by stage, served by a real server, and the real Tolvane.exe under Wine with
# the first release installed.
#
#   run-delta-cases.sh CASE TOLVANE_EXE SAMPLECLIENT_EXE TOLVANE_PUBLISH WORK_DIR [RELEASE_KEY]
#
# Three changed files: patched.bin installed as the first release left it (comes
# as its patch), nobase.bin installed in a version no release had (no patch has it
# as its base: comes compressed), corrupt.bin whose patch is damaged on the server
# and whose compressed file is missing (comes whole, in the same run). Each file's
# bytes sent are read from the server's own transfer log, and the run log names
# the form each file came in. Before the run, plan (over the installation) names
# the form each file comes in, and verify --deep on the live server reports the
# damage: the missing compressed file as a warning, the damaged patch as an error.
#
# delta-ftp        a build without keys, vsftpd
# delta-ftp-keyed  a build with release keys (RELEASE_KEY signs), vsftpd
# delta-https      a build without keys whose settings name https://web-e2e.tolvane.test:8443/,
#                  nginx over HTTPS with a test authority the machine trusts meanwhile
set -euo pipefail
case_name=$1 tolvane=$2 client=$3 publish=$4 work=$5 release_key=${6:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
ftp_server=$repo/tests/ftpservers/ftp-server
http_server=$repo/tests/httpservers/http-server
fail() { echo "FAIL ($case_name): $*" >&2; exit 1; }

case $case_name in
  delta-ftp | delta-ftp-keyed) kind=ftp ;;
  delta-https) kind=web ;;
  *) fail "unknown case" ;;
esac
keyed=no
[ "$case_name" = delta-ftp-keyed ] && keyed=yes

rm -rf "$work"
release=$work/release served=$work/served state=$work/server-state old=$work/old
mkdir -p "$release/Tessaline/bin" "$release/Tessaline/CompanyCode/E2E" "$old"
. "$repo/tests/wine/installation.sh"
address=127.0.33.1 web_address=127.0.33.20 web_name=web-e2e.tolvane.test
cleanup() {
  if [ "$kind" = ftp ]; then
    "$ftp_server" stop "$state" >/dev/null 2>&1 || true
  else
    "$http_server" stop "$state" >/dev/null 2>&1 || true
    untrust_test_authority "$web_address" 2>/dev/null || true
  fi
  stop_started
}
trap cleanup EXIT

# --- two releases, written by gen --------------------------------------------------------
printf '/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\\n' >"$work/mapping.txt"
gen() {  # SERIAL
  local signing=()
  [ "$keyed" = yes ] && signing=(--key "$release_key" --serial "$1")
  "$publish" gen "$release" "$work/mapping.txt" --tz UTC --time-format en-US "${signing[@]}" \
    >"$work/gen-$1.out" 2>&1 || fail "gen of release $1: $(cat "$work/gen-$1.out")"
}
files=(patched.bin nobase.bin corrupt.bin)
# A change of a few bytes in the middle of a file, as a rebuilt program has.
edit() { printf '%s' "$2" | dd of="$1" bs=1 seek="$3" conv=notrunc status=none; }
# Text that compresses to about three quarters, as a program does to about a half.
content() { head -c "$1" /dev/urandom | base64 -w 76; }
content 300000 >"$release/Tessaline/bin/patched.bin"
content 220000 >"$release/Tessaline/bin/nobase.bin"
content 260000 >"$release/Tessaline/bin/corrupt.bin"
touch -d '2026-11-02 09:30:00 UTC' "$release/Tessaline/bin/"*.bin
gen 1
mkdir -p "$product/bin"
for f in "${files[@]}"; do cp -p "$release/Tessaline/bin/$f" "$product/bin/$f"; done
# nobase.bin as no release had it: its first release's bytes and more.
content 1000 >>"$product/bin/nobase.bin"
for f in "${files[@]}"; do cp -p "$product/bin/$f" "$old/$f"; done

edit "$release/Tessaline/bin/patched.bin" 'release two' 123456
edit "$release/Tessaline/bin/nobase.bin" 'release two' 200000
edit "$release/Tessaline/bin/corrupt.bin" 'release two' 50000
touch -d '2026-12-01 15:04:06 UTC' "$release/Tessaline/bin/"*.bin
gen 2
list=$release/Tessaline/UpGradeList.Txt
[ "$(grep -c '^PATCH ' "$list")" = 3 ] || fail "gen did not write a patch for each file: $(cat "$list")"
stage_args=()
[ "$kind" = web ] && stage_args=(--http)
"$publish" stage "$release" "$served" "${stage_args[@]}" >"$work/stage.out" 2>&1 ||
  fail "stage: $(cat "$work/stage.out")"

# What plan says a client with the first release installed fetches, from the
# installation itself (a copy of drive C).
"$publish" plan "$list" --install "$drive" --company E2E >"$work/plan.out" 2>&1 ||
  fail "plan: $(cat "$work/plan.out")"
grep -A1 'patched.bin ->' "$work/plan.out" | grep -q 'as the patch patched.bin\.' ||
  fail "plan does not fetch patched.bin as its patch: $(cat "$work/plan.out")"
grep -A1 'nobase.bin ->' "$work/plan.out" | grep -q 'as the compressed file nobase.bin.zst' ||
  fail "plan does not fetch nobase.bin compressed: $(cat "$work/plan.out")"

# The damage on the server: corrupt.bin's patch with one byte changed, its
# compressed file gone.
patch_of() { (cd "$served/Tessaline/bin" && ls "$1".*.zpatch); }
corrupt_patch=$(patch_of corrupt.bin)
at=$(( $(stat -c %s "$served/Tessaline/bin/$corrupt_patch") / 2 ))
byte=$(od -An -tu1 -j "$at" -N1 "$served/Tessaline/bin/$corrupt_patch" | tr -d ' ')
printf '%b' "\\$(printf '%03o' $(( (byte + 1) % 256 )))" |
  dd of="$served/Tessaline/bin/$corrupt_patch" bs=1 seek="$at" conv=notrunc status=none
rm "$served/Tessaline/bin/corrupt.bin.zst"

cp "$client" "$product/Halvenor.exe"
cp "$tolvane" "$installed/Tolvane.exe"
chmod -R a+rX "$work"
if [ "$kind" = ftp ]; then
  FTP_SERVER_LOG_COMMANDS=1 "$ftp_server" start vsftpd "$address" "$served" "$state" >/dev/null
  run_address=$address
else
  . "$repo/tests/httpservers/test-authority.sh"
  mkdir -p "$work/tls"
  (cd "$work/tls" && authority trusted && server_certificate server trusted "$web_name")
  trust_test_authority "$web_address" "$work/tls/trusted.crt" "$web_name"
  "$http_server" start "$web_address" "$served" "$state" "$work/tls/server.crt" \
    "$work/tls/server.key" >/dev/null
  run_address=127.0.33.9  # no FTP server: the web server is the one taken
fi

# verify on the live server sees the damage: the missing compressed file a warning
# (clients fetch the whole file), the damaged patch an error.
if [ "$kind" = ftp ]; then live="ftp://$address"; else live="https://$web_name:8443/"; fi
if "$publish" verify "$live" --deep --release "$release" >"$work/verify.out" 2>&1; then
  fail "verify found nothing wrong: $(cat "$work/verify.out")"
fi
verify_says() {
  grep -Eq "$1" "$work/verify.out" || fail "verify does not say [$1]: $(cat "$work/verify.out")"
}
verify_says 'warning: .*corrupt\.bin\.zst is not on the server: clients fetch the whole file instead'
verify_says "error: .*$corrupt_patch: its SHA-256 is not the one listed"
verify_says 'patched\.bin\.[0-9a-f]{16}\.zpatch +[0-9]+ +[0-9]+ +ok, applied to its base'
# The transfer logs from here on count the updater's run alone.
if [ "$kind" = ftp ]; then : >"$state/vsftpd.log"; else : >"$state/access.log"; fi

# Bytes the server sent of a file, from its transfer log.
sent() {
  if [ "$kind" = ftp ]; then
    grep 'OK DOWNLOAD' "$state/vsftpd.log" | { grep -F "\"/Tessaline/bin/$1\"" || true; } |
      sed -n 's/.*", \([0-9]*\) bytes,.*/\1/p' | awk '{s += $1} END {print s + 0}'
  else
    awk -v p="/Tessaline/bin/$1" '$1 == "GET" && $2 == p && $3 ~ /^20[06]$/ {s += $4} END {print s + 0}' \
      "$state/access.log"
  fi
}
size_of() { stat -c %s "$1"; }

# --- the run -----------------------------------------------------------------------------
record=$product/launch-record.txt
log_file=$product/Tolvane.log
(cd "$installed" && timeout 120 wine Tolvane.exe "$run_address") || fail "the updater ended with code $?"
for _ in $(seq 1 300); do [ -s "$record" ] && break; sleep 0.1; done
[ -s "$record" ] || fail "the main client was not started: $(tail -n 20 "$log_file" 2>/dev/null)"
wineserver -w 2>/dev/null || true

for f in "${files[@]}"; do
  cmp -s "$release/Tessaline/bin/$f" "$product/bin/$f" ||
    fail "$f is not the second release's: $(grep -F "$f" "$log_file")"
  [ "$(TZ=UTC stat -c %y "$product/bin/$f" | cut -c1-19)" = '2026-12-01 15:04:06' ] ||
    fail "$f is not stamped with its row's date and time"
done
shopt -s nullglob
left=("$product"/bin/~tv*)
shopt -u nullglob
[ ${#left[@]} = 0 ] || fail "left beside the files: ${left[*]}"
if [ "$keyed" = yes ]; then
  grep -q 'release committed' "$log_file" || fail "the release was not committed: $(cat "$log_file")"
fi

# The form each file came in, by the run log.
patched_patch=$(patch_of patched.bin)
log_line() { grep -F "download /Tessaline/bin/$1 to " "$log_file" | tail -n 1; }
log_line patched.bin | grep -qF "the patch $patched_patch" ||
  fail "the log does not say patched.bin came as its patch: $(log_line patched.bin)"
log_line nobase.bin | grep -qF 'the compressed file nobase.bin.zst' ||
  fail "the log does not say nobase.bin came compressed: $(log_line nobase.bin)"
log_line corrupt.bin | grep -qF 'the whole file' ||
  fail "the log does not say corrupt.bin came whole: $(log_line corrupt.bin)"
grep -qF "the patch $corrupt_patch not used" "$log_file" ||
  fail "the log does not say why corrupt.bin's patch was not used: $(grep -F corrupt.bin "$log_file")"
grep -qF 'the compressed file corrupt.bin.zst not used' "$log_file" ||
  fail "the log does not say corrupt.bin's compressed file was not there: $(grep -F corrupt.bin "$log_file")"

# What the server sent, form by form.
bin=$served/Tessaline/bin
expect_sent() {  # NAME BYTES WHY
  [ "$(sent "$1")" = "$2" ] || fail "the server sent $(sent "$1") bytes of $1, expected $2 ($3)"
}
expect_sent "$patched_patch" "$(size_of "$bin/$patched_patch")" "patched.bin's patch, once"
expect_sent patched.bin 0 "it came as its patch"
expect_sent patched.bin.zst 0 "it came as its patch"
expect_sent nobase.bin.zst "$(size_of "$bin/nobase.bin.zst")" "nobase.bin's compressed file, once"
expect_sent nobase.bin 0 "it came compressed"
for p in "$bin"/nobase.bin.*.zpatch; do expect_sent "${p##*/}" 0 "the installed file is no patch's base"; done
expect_sent "$corrupt_patch" "$(size_of "$bin/$corrupt_patch")" "corrupt.bin's patch, tried once"
expect_sent corrupt.bin "$(size_of "$bin/corrupt.bin")" "the whole file after the patch"
fetched=0 whole=0
for f in "$patched_patch" patched.bin nobase.bin.zst nobase.bin "$corrupt_patch" corrupt.bin; do
  fetched=$((fetched + $(sent "$f")))
done
for f in "${files[@]}"; do whole=$((whole + $(size_of "$bin/$f"))); done
echo "     fetched $fetched bytes for $whole bytes of changed files" \
  "(patch $(size_of "$bin/$patched_patch"), compressed $(size_of "$bin/nobase.bin.zst")," \
  "corrupt patch then whole $(( $(size_of "$bin/$corrupt_patch") + $(size_of "$bin/corrupt.bin") )))"

# A second run finds everything current and fetches nothing.
cp "$log_file" "$work/first-run.log"
rm -f "$log_file" "$record"
before=$fetched
(cd "$installed" && timeout 120 wine Tolvane.exe "$run_address") || fail "the second run ended with code $?"
for _ in $(seq 1 300); do [ -s "$record" ] && break; sleep 0.1; done
[ -s "$record" ] || fail "the second run did not start the main client"
after=0
for f in "$patched_patch" patched.bin nobase.bin.zst nobase.bin "$corrupt_patch" corrupt.bin; do
  after=$((after + $(sent "$f")))
done
[ "$after" = "$before" ] || fail "the second run fetched $((after - before)) bytes again"
if grep -q -e 'tolvane@example.com' -e 'test passphrase' "$product"/Tolvane.log* "$work"/*-run.log; then
  fail "a log holds a secret"
fi
echo "PASS ($case_name)"
