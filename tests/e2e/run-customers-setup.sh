#!/usr/bin/env bash
# Two customers' updaters built in one command and a first install, end to end:
# scripts/build-customers builds, signs (Authenticode, with a test certificate made
# here) and packs customer SETUPA's 1.3 with its setup program, then both
# customers' 1.4 into the release folder; gen and stage put each next build in
# every folder its clients look in; under Wine, customer SETUPB's build looks in
# its own folder, SETUPA's setup installs silently, its desktop shortcut's target
# is run in the shortcut's working folder (a first run: the product comes from
# nothing, and the updater replaces itself with 1.4), and the uninstaller leaves
# the user's profile as it was.
#
#   run-customers-setup.sh SAMPLECLIENT_EXE TOLVANE_PUBLISH RELEASE_KEY WORK_DIR BUILD_TREE
#
# RELEASE_KEY is the private half of a throwaway key (RELEASE_KEY.pub beside it);
# BUILD_TREE the build tree that build-customers reuses from run to run.
set -euo pipefail
client=$1 publish=$2 release_key=$3 work=$4 tree=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
fail() { echo "FAIL (customers-setup): $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/secure" "$work/home"
# A prefix of this test's own, whose Desktop and Documents Wine links to this
# HOME, so that no shortcut lands in the real home; and no menu entries for the
# host's desktop from the shortcuts.
export HOME=$work/home WINEPREFIX=$work/prefix WINEDLLOVERRIDES=winemenubuilder.exe=d
. "$repo/tests/wine/installation.sh"
address=127.0.32.1 state=$work/ftp-state
cleanup() {
  "$repo/tests/ftpservers/ftp-server" stop "$state" >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  stop_started
}
trap cleanup EXIT

# --- the publisher's secrets: settings, passphrase, code-signing certificate -------
secure=$work/secure
passphrase='customers test passphrase'
printf '%s\n' "$passphrase" >"$secure/passphrase.txt"
for code in SETUPA SETUPB; do
  printf 'FtpIP=%s\r\nFtpUserName=tolvane\r\nFtpPassWord=sample-only\r\nCompanyCode=%s\r\nServerAddress=192.0.2.10\r\nServerPort=800\r\nAdminPassword=\r\nCompanyName=Setup Test\r\n' \
    "$address" "$code" >"$secure/$code.txt"
done
cert_password=cert-secret-7431
printf '%s\n' "$cert_password" >"$secure/sign.pass"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Tolvane test code signing" \
  -addext extendedKeyUsage=codeSigning -addext keyUsage=digitalSignature \
  -keyout "$secure/sign.key" -out "$secure/sign.crt" -passout "file:$secure/sign.pass" 2>/dev/null ||
  fail "openssl made no code-signing certificate"

# SETUPA's 1.3 with its setup program; then both customers' 1.4, the next builds.
# SETUPB's settings come as values in the table.
cat >"$work/customers-13.txt" <<EOF
publisher = Setup Test Publisher
release-key = $release_key.pub
[SETUPA]
settings = secure/SETUPA.txt
passphrase = secure/passphrase.txt
version = 1.3
product = Tolvane Setup Test
EOF
sed 's/^version = 1.3/version = 1.4/' "$work/customers-13.txt" >"$work/customers-14.txt"
{ printf '[SETUPB]\n'
  sed 's/^/setting./; s/\r$//' "$secure/SETUPB.txt"
  printf 'passphrase = secure/passphrase.txt\nversion = 1.4\n'; } >>"$work/customers-14.txt"

release=$work/release
mkdir -p "$release/Tessaline/bin"
cp "$client" "$release/Tessaline/Halvenor.exe"
printf 'the product, release 1\r\n' >"$release/Tessaline/readme.txt"
printf 'a tool\r\n' >"$release/Tessaline/bin/tool.txt"
touch -d '2026-12-01 10:00:00' "$release/Tessaline/Halvenor.exe" "$release/Tessaline/readme.txt" \
  "$release/Tessaline/bin/tool.txt"
build() {  # TABLE OUT [OPTIONS]
  local table=$1 dest=$2
  shift 2
  "$repo/scripts/build-customers" "$table" --preset win64 --build-dir "$tree" --out "$dest" \
    --sign-cert "$secure/sign.crt" --sign-key "$secure/sign.key" --sign-pass-file "$secure/sign.pass" "$@" \
    >>"$work/build-customers.out" 2>&1 || { cat "$work/build-customers.out"; fail "build-customers failed"; }
}
build "$work/customers-13.txt" "$work/out13" --setup
build "$work/customers-14.txt" "$work/out14" --release "$release"
setup=$work/out13/SETUPA/Tolvane-SETUPA-1.3-setup.exe
[ -f "$setup" ] || fail "no setup program: $(ls "$work/out13/SETUPA")"
for secret in "$passphrase" sample-only "$cert_password"; do
  # The programs carry the passphrase and the settings block by design; what is
  # printed and logged must not.
  ! grep -qF -- "$secret" "$work/build-customers.out" "$work"/out1?/*/build.log ||
    fail "a secret is in build-customers' output or logs"
done
for signed in "$setup" "$work/out13/SETUPA/Tolvane.exe" "$work/out14"/SETUP?/Tolvane.exe; do
  osslsigncode verify -CAfile "$secure/sign.crt" -in "$signed" >"$work/verify.out" 2>&1 ||
    { cat "$work/verify.out"; fail "$signed: its Authenticode signature does not verify"; }
done
cmp -s "$work/out14/SETUPA/Tolvane.exe" "$work/out14/SETUPB/Tolvane.exe" && fail "the two customers got one program"

# --- the release: one copy of each next build, in every folder clients look in -------
printf '/Tessaline/ = C:\\Ombrix\\Tessaline\\\n/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\\n' >"$work/mapping.txt"
"$publish" gen "$release" "$work/mapping.txt" --tz UTC --key "$release_key" --serial 1 >"$work/gen.out" 2>&1 ||
  { cat "$work/gen.out"; fail "gen refused the release"; }
"$publish" stage "$release" "$work/staged" >"$work/stage.out" 2>&1 || { cat "$work/stage.out"; fail "stage refused"; }
for code in SETUPA SETUPB; do
  for folder in /Tessaline /Tessaline/bin; do
    at=$work/staged$folder/CompanyCode/$code
    cmp -s "$work/out14/$code/Tolvane.exe" "$at/Quendro.exe" || fail "$folder: no $code next build"
    grep -q '^Tolvane=1.4' "$at/vercheck.txt" && [ -s "$at/vercheck.txt.sig" ] ||
      fail "$folder: $code's signed version file does not offer 1.4"
  done
done
chmod -R a+rX "$work/staged"
"$repo/tests/ftpservers/ftp-server" start pyftpdlib "$address" "$work/staged" "$state" >/dev/null

record=$product/launch-record.txt
wait_for_record() {
  for _ in $(seq 1 300); do [ -s "$record" ] && return 0; sleep 0.1; done
  fail "$1: the main client was not started: $(cat "$product/Tolvane.log" 2>/dev/null)"
}
fetched() { grep -c "RETR $work/staged$1 completed=1" "$state/log" || true; }

# --- SETUPB's build carries SETUPB's settings: it looks in its own folder ----------
mkdir -p "$drive/SetupB"
cp "$work/out14/SETUPB/Tolvane.exe" "$drive/SetupB/Tolvane.exe"
(cd "$drive/SetupB" && timeout 120 wine Tolvane.exe) || fail "SETUPB's run ended with code $?"
wait_for_record SETUPB
wineserver -w 2>/dev/null || true
[ "$(fetched /Tessaline/bin/CompanyCode/SETUPB/vercheck.txt)" -ge 1 ] ||
  fail "SETUPB's build did not read its own version file: $(cat "$state/log")"
[ "$(fetched /Tessaline/bin/CompanyCode/SETUPA/vercheck.txt)" = 0 ] || fail "SETUPB's build read SETUPA's folder"
# Back to a machine that never had the product.
rm -rf "$drive/Ombrix" "$drive/SetupB"
: >"$state/log"

# --- the silent install ------------------------------------------------------------
profile=$drive/users/$(id -un)
programs=$profile/AppData/Local/Programs
# Windows has both; this Wine makes them only on first use.
mkdir -p "$programs"
wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /f >/dev/null 2>&1
snapshot() {
  (cd "$drive/users" && find . "$HOME" -path '*/Temp' -prune -o -print | sort)
  { wine reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null || true; } | tr -d '\r'
}
snapshot >"$work/before.txt"
wine "$setup" /S || fail "the silent install ended with code $?"
wineserver -w 2>/dev/null || true
home_folder=$programs/Tolvane\ Setup\ Test
[ "$(ls "$home_folder" | tr '\n' ' ')" = "Tolvane.exe Uninstall.exe " ] ||
  fail "the install folder holds: $(ls "$home_folder")"
cmp -s "$work/out13/SETUPA/Tolvane.exe" "$home_folder/Tolvane.exe" || fail "the installed program is not SETUPA's 1.3"
(( 0$(stat -c %a "$home_folder") & 2 )) && fail "others may write the install folder"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane-SETUPA'
wine reg query "$key" /v QuietUninstallString >/dev/null 2>&1 || fail "no uninstall entry"
start_menu=$profile/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Tolvane\ Setup\ Test
want_folder='C:\users\'"$(id -un)"'\AppData\Local\Programs\Tolvane Setup Test'
for lnk in "$HOME/Tolvane Setup Test.lnk" "$start_menu/Tolvane Setup Test.lnk"; do
  [ -f "$lnk" ] || fail "no shortcut $lnk"
  read_link=$(python3 "$here/shortcut.py" "$lnk") || fail "$lnk: $read_link"
  grep -qixF "target=$want_folder\\Tolvane.exe" <<<"$read_link" || fail "$lnk: $read_link"
  grep -qixF "folder=$want_folder" <<<"$read_link" || fail "$lnk: $read_link"
done

# --- the first run, from the desktop shortcut --------------------------------------
# Its target in its working folder, as the shell starts it.
read_link=$(python3 "$here/shortcut.py" "$HOME/Tolvane Setup Test.lnk")
unix_of() { local p=${1#[Cc]:\\}; printf '%s/%s' "$drive" "${p//\\//}"; }
target=$(sed -n 's/^target=//p' <<<"$read_link") folder=$(sed -n 's/^folder=//p' <<<"$read_link")
(cd "$(unix_of "$folder")" && timeout 120 wine "$target") || fail "the first run ended with code $?"
wait_for_record "the first run"
wineserver -w 2>/dev/null || true
for f in Halvenor.exe readme.txt bin/tool.txt; do
  cmp -s "$release/Tessaline/$f" "$product/$f" || fail "the first run did not install $f"
done
cmp -s "$work/out14/SETUPA/Tolvane.exe" "$home_folder/Tolvane.exe" ||
  fail "the installed updater was not replaced by SETUPA's 1.4: $(cat "$product/Tolvane.log")"
grep -q 'start: Tolvane 1.4' "$product/Tolvane.log" || fail "1.4 did not run: $(cat "$product/Tolvane.log")"
[ "$(ls "$home_folder" | tr '\n' ' ')" = "Tolvane.exe Uninstall.exe " ] ||
  fail "the self-update left in the install folder: $(ls "$home_folder")"
grep -qix 'program=C:\\Ombrix\\Tessaline\\Vossik.exe' "$record" || fail "started: $(cat "$record")"
[ "$(fetched /Tessaline/bin/CompanyCode/SETUPA/Quendro.exe)" = 1 ] || fail "the next build was not fetched once"

# --- the uninstall -----------------------------------------------------------------
wine "$home_folder/Uninstall.exe" /S || fail "the silent uninstall ended with code $?"
wineserver -w 2>/dev/null || true
snapshot >"$work/after.txt"
diff "$work/before.txt" "$work/after.txt" >"$work/left.txt" || fail "the uninstall left: $(cat "$work/left.txt")"
# The product the updater installed stays: it is the main client's and its data.
[ -f "$product/Halvenor.exe" ] || fail "the uninstall removed the product folder"
echo "PASS (customers-setup)"
