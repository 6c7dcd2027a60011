#!/usr/bin/env bash
# `release` on a project file, end to end: pyftpdlib with write access on
# 127.0.70.210 (port 21, as root) and nginx serving the web copy on 127.0.71.210
# (plain http on 8080, and https on 8443 under a test authority of its own). A
# first release, a second one on top (a changed, an added and a removed file, a
# newer next build), then the rails against the live servers: a stale serial, a
# next build that compares lower, an unsigned release; and verify's reasons.
#
#   release-e2e.sh TOLVANE_PUBLISH MAKE_NEXT_BUILD WORK_DIR
set -euo pipefail
publish=$1 make_next_build=$2 work=$3
ftp_address=127.0.70.210 web_address=127.0.71.210
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: port 21 needs root"; exit 0; }
http_server=$(cd "$(dirname "$0")/../httpservers" && pwd)/http-server

rm -rf "$work"
mkdir -p "$work/release/Tessaline/bin" "$work/release/Tessaline/CompanyCode/C001" "$work/upload" \
  "$work/web/updates"
chmod 777 "$work/upload"
cd "$work"
printf 'read me\r\n' >release/Tessaline/readme.txt
printf 'old\r\n' >release/Tessaline/old.txt
head -c 30000 /dev/urandom >release/Tessaline/bin/Halvenor.exe
"$make_next_build" release/Tessaline/CompanyCode/C001/Quendro.exe 1.4
printf 'PNG' >release/Tessaline/CompanyCode/C001/mark.png
printf '/Tessaline/ = C:/Ombrix/Tessaline/\n/Tessaline/bin/ = C:\\Ombrix\\Tessaline\\bin\\\n' >mapping.txt
openssl ecparam -name prime256v1 -genkey -noout -out release-key.pem 2>/dev/null
openssl ec -in release-key.pem -pubout -out release-key.pub.pem 2>/dev/null
printf 'sample-only\n' >ftp-password.txt

# A test authority and the web server's certificate under it.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key \
  -out ca.pem -days 2 -subj /CN=release-e2e-test-authority 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout web.key -out web.csr \
  -subj /CN=$web_address 2>/dev/null
printf 'subjectAltName=IP:%s\n' "$web_address" >web.ext
openssl x509 -req -in web.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out web.pem -days 2 \
  -extfile web.ext 2>/dev/null

cat >project.toml <<TOML
# The project of docs/publishing.md: every step reads what it needs from here.
[release]
folder = "release"
mapping = "mapping.txt"
zone = "Asia/Seoul"
time-format = "ko-KR"

[keys]
public = "release-key.pub.pem"
private = "release-key.pem"

[ftp]
url = "ftp://$ftp_address"
user = "tolvane"
password-file = "ftp-password.txt"

[web]
url = "https://$web_address:8443/"
cacert = "ca.pem"
destination = "web"
channel = "updates"

[customers]
codes = ["C001"]
TOML
# channel belongs to [release]; a misplaced key is refused with its line.
"$publish" release project.toml >misplaced.out 2>&1 && fail "a misplaced key was taken"
grep -q "project.toml:21: \[web\] has no key 'channel'" misplaced.out || fail "$(cat misplaced.out)"
sed -i '/^channel = /d; s/^time-format = "ko-KR"$/time-format = "ko-KR"\nchannel = "updates"/' project.toml

pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; "$http_server" stop "$work/web-state" 2>/dev/null; true' EXIT
setsid /usr/bin/python3 -m pyftpdlib -i "$ftp_address" -p 21 -u tolvane -P sample-only -d "$work/upload" -w \
  >server.log 2>&1 </dev/null &
pid=$!
for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/$ftp_address/21") 2>/dev/null && break; sleep 0.1; done
"$http_server" start "$web_address" "$work/web" "$work/web-state" "$work/web.pem" "$work/web.key" >/dev/null

live_serial() { head -n 1 "$1" | tr -d '\r'; }

# 1. The first release: both servers, verified live.
"$publish" release project.toml >release1.out 2>&1 || fail "first release: $(cat release1.out)"
[ "$(live_serial upload/updates/Tessaline/UpGradeList.Txt)" = "SERIAL 1" ] || fail "FTP list: $(head -n 2 upload/updates/Tessaline/UpGradeList.Txt)"
[ "$(live_serial web/updates/Tessaline/UpGradeList.Txt)" = "SERIAL 1" ] || fail "web list"
grep -q "a first release" release1.out || fail "the first release was not noticed: $(cat release1.out)"
grep -q "released serial 1 and verified live" release1.out || fail "$(cat release1.out)"
grep -q 'CPATH C:\\Ombrix\\Tessaline\\' upload/updates/Tessaline/UpGradeList.Txt || fail "the mapping's slashes"
[ -d release.staged.updates ] && [ ! -e release.staged.updates.next ] || fail "the staged release was not kept"

# 2. A second release on top: a changed file, an added one, a removed one, a newer build.
printf 'read me again\r\n' >release/Tessaline/readme.txt
printf 'new\r\n' >release/Tessaline/new.txt
rm release/Tessaline/old.txt
"$make_next_build" release/Tessaline/CompanyCode/C001/Quendro.exe 1.5
"$publish" release project.toml >release2.out 2>&1 || fail "second release: $(cat release2.out)"
[ "$(live_serial upload/updates/Tessaline/UpGradeList.Txt)" = "SERIAL 2" ] || fail "FTP list not serial 2"
[ "$(live_serial web/updates/Tessaline/UpGradeList.Txt)" = "SERIAL 2" ] || fail "web list not serial 2"
grep -q 'DFILE C:\\Ombrix\\Tessaline\\old.txt' mapping.txt || fail "no DFILE row in the mapping: $(cat release2.out)"
grep -q 'DFILE C:\\Ombrix\\Tessaline\\old.txt' upload/updates/Tessaline/UpGradeList.Txt || fail "no DFILE row live"
grep -q '^Tolvane=1.5' upload/updates/Tessaline/CompanyCode/C001/vercheck.txt || fail "the next build 1.5 is not live"
grep -q "1 added, 1 changed, 1 removed" release2.out || fail "$(cat release2.out)"

# Every step alone, from the project, with no flag repeated.
"$publish" verify --project project.toml --deep >verify-alone.out 2>&1 || fail "verify --project: $(cat verify-alone.out)"
grep -q 'version file signed' verify-alone.out || fail "verify --project did not take the key: $(cat verify-alone.out)"

# 3. The rails against the live servers; each leaves the live release at serial 2.
"$publish" release project.toml --serial 2 >stale.out 2>&1 && fail "a stale serial was taken"
grep -q "serial 2 is not above 2, the one of the live list at ftp://$ftp_address/updates/: .*give --serial 3" stale.out ||
  fail "stale serial: $(cat stale.out)"
"$make_next_build" release/Tessaline/CompanyCode/C001/Quendro.exe 1.10
"$publish" release project.toml >lower.out 2>&1 && fail "a version that compares lower was taken"
grep -q "version 1.10 does not compare newer than 1.5" lower.out || fail "lower version: $(cat lower.out)"
"$make_next_build" release/Tessaline/CompanyCode/C001/Quendro.exe 1.5
grep -v '^private = ' project.toml >offline.toml
"$publish" release offline.toml >unsigned.out 2>&1 && fail "an unsigned release was taken"
grep -q "is signed: .*--unsigned" unsigned.out || fail "unsigned: $(cat unsigned.out)"
[ "$(live_serial upload/updates/Tessaline/UpGradeList.Txt)" = "SERIAL 2" ] || fail "a refused release changed the server"

# 4. verify says what failed, and trusts the test authority only when told.
"$publish" verify "https://$web_address:8443/updates/" >untrusted.out 2>&1 && fail "an untrusted certificate passed"
grep -q "cannot be fetched (.*certificate.*--cacert" untrusted.out || fail "untrusted: $(cat untrusted.out)"
"$publish" verify "https://$web_address:8443/updates/" --cacert ca.pem >trusted.out 2>&1 ||
  fail "--cacert: $(cat trusted.out)"
"$publish" verify "http://$web_address:8080/nothing/" >missing.out 2>&1 && fail "a missing list passed"
grep -q "status 404.*is the release uploaded" missing.out || fail "404: $(cat missing.out)"
"$publish" verify "http://$web_address:8080/private/" >login.out 2>&1 && fail "a refused login passed"
grep -q "status 401.*the login is refused" login.out || fail "401: $(cat login.out)"
"$publish" verify "ftp://$ftp_address" --user tolvane --password wrong >ftp-login.out 2>&1 &&
  fail "a wrong FTP password passed"
grep -q "cannot log in: login refused: 530" ftp-login.out || fail "FTP reply: $(cat ftp-login.out)"
grep -q "wrong" ftp-login.out && fail "the password was printed"
echo PASS
