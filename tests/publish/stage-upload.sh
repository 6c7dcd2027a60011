#!/usr/bin/env bash
# A release from gen through stage to a real upload with lftp (pyftpdlib with write
# access on 127.0.70.200, port 21, as root), then verify against what arrived: the
# list must arrive last, the server must be as clients need it, and only gen is
# told the clients' time format (the manifest carries it to stage and verify).
#
#   stage-upload.sh TOLVANE_PUBLISH MAKE_NEXT_BUILD WORK_DIR
set -euo pipefail
publish=$1 make_next_build=$2 work=$3
address=127.0.70.200
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: port 21 needs root"; exit 0; }

rm -rf "$work"
mkdir -p "$work/release/Tessaline/bin" "$work/release/Tessaline/CompanyCode/C001" "$work/upload"
chmod 777 "$work/upload"
cd "$work"
printf 'read me\r\n' >release/Tessaline/readme.txt
head -c 300000 /dev/urandom >release/Tessaline/bin/Halvenor.exe
# gen writes the customer folder's vercheck.txt and its signature from these.
"$make_next_build" release/Tessaline/CompanyCode/C001/Quendro.exe 1.4
printf 'PNG' >release/Tessaline/CompanyCode/C001/mark.png
printf '/Tessaline/ = C:\\Ombrix\\Tessaline\\\n/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\\n' >mapping.txt
openssl ecparam -name prime256v1 -genkey -noout -out release-key.pem 2>/dev/null
openssl ec -in release-key.pem -pubout -out release-key.pub.pem 2>/dev/null

# The walk-through for Korean clients in docs/publishing.md: the form is given to gen alone.
"$publish" gen release mapping.txt --tz Asia/Seoul --time-format ko-KR --key release-key.pem \
  --serial 1 >gen.out
"$publish" stage release staged >stage.out 2>stage.err || fail "stage: $(cat stage.err)"

pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; true' EXIT
setsid /usr/bin/python3 -m pyftpdlib -i "$address" -p 21 -u tolvane -P sample-only -d "$work/upload" -w \
  >server.log 2>&1 </dev/null &
pid=$!
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/$address/21") 2>/dev/null && break; sleep 0.1; done

lftp -u tolvane,sample-only "ftp://$address" -e "source staged.lftp; quit" >lftp.out 2>&1 ||
  fail "lftp: $(cat lftp.out)"
"$publish" verify "ftp://$address" --user tolvane --password sample-only --company C001 \
  --key release-key.pub.pem --deep >verify.out 2>verify.err || fail "verify: $(cat verify.out verify.err)"
grep -q "^note: reading the live list as ko-KR .*(the server's UpGradeList.Txt.manifest)" verify.err ||
  fail "verify did not read the list as the manifest on the server records it: $(cat verify.err)"

# Nothing is stored after the list, and the list is renamed into place last.
grep -oE '(STOR|RNTO) [^ ]+' server.log >order.txt
first_list=$(grep -n 'UpGradeList.Txt' order.txt | head -n 1 | cut -d: -f1)
last_other=$(grep -vn 'UpGradeList.Txt' order.txt | tail -n 1 | cut -d: -f1)
[ "$first_list" -gt "$last_other" ] || fail "the list went up before other files: $(cat order.txt)"
tail -n 2 order.txt | grep -q '^RNTO .*/Tessaline/UpGradeList.Txt' || fail "the list was not renamed into place last"
# In each customer folder the next build and the logo are in place before the
# version file that vouches for them, which is renamed into place with its signature.
for place in /Tessaline/CompanyCode/C001/ /Tessaline/bin/CompanyCode/C001/; do
  vouched=$(grep -nE "^STOR .*/upload$place(Quendro.exe|mark.png)\$" order.txt | tail -n 1 | cut -d: -f1)
  version=$(grep -n "^STOR .*/upload${place}vercheck.txt" order.txt | head -n 1 | cut -d: -f1)
  [ -n "$vouched" ] && [ -n "$version" ] && [ "$version" -gt "$vouched" ] ||
    fail "$place: the version file went up before what it vouches for: $(cat order.txt)"
  for name in vercheck.txt vercheck.txt.sig; do
    grep -q "^RNTO .*/upload$place$name\$" order.txt || fail "$place$name was not renamed into place"
  done
done
grep -q 'version file signed' verify.out || fail "verify did not check the signed version file"
grep -q 'runs that fetch everything' verify.out || fail "no customer folder below the last SPATH"

# The same release for a web server: staged with --http, copied into nginx's root
# by the upload script, and verified over HTTP as clients with UpdateUrl read it.
"$publish" stage release staged-web --http >stage-web.out 2>stage-web.err ||
  fail "stage --http: $(cat stage-web.err)"
UPLOAD='install -D -m 644' sh staged-web.upload.sh "$work/web/updates" >upload-web.out 2>&1 ||
  fail "upload script: $(cat upload-web.out)"
http_server=$(dirname "$0")/../httpservers/http-server
"$http_server" start "$address" "$work/web" "$work/web-state" >/dev/null
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; "$http_server" stop "$work/web-state"; true' EXIT
"$publish" verify "http://$address:8080/updates/" --company C001 --key release-key.pub.pem --deep \
  >verify-web.out 2>verify-web.err || fail "verify over HTTP: $(cat verify-web.out verify-web.err)"
grep -q 'version file signed' verify-web.out || fail "verify over HTTP did not check the version file"
# The list and its signature went up last.
tail -n 2 staged-web.upload.sh | grep -q "UpGradeList.Txt" || fail "the list is not uploaded last"
echo PASS
