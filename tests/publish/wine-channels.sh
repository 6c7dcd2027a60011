#!/usr/bin/env bash
# Channels end to end: `release` on a project file to pyftpdlib, each release
# installed by the real keyed Tolvane.exe under Wine. One server folder per
# channel: the publisher's login (write access) sees /beta/ and /stable/, and the
# clients of each channel reach a server whose anonymous root is that folder
# (beta at 127.0.70.230, stable at 127.0.70.231; the client is given the address
# as it would have it in FtpIP). Then:
#   1. a first release to beta;
#   2. a second (a changed file, an added one, a removed one, notes), which
#      verify shows;
#   3. a promote to stable, which the same installation, moved to stable, takes
#      under a higher serial without fetching anything (the same digests);
#   4. a rollback of beta: the removed file back, the added one deleted, the
#      changed one as it was;
#   5. the offline-signing round trip: gen --sign-offline, sign with the private
#      key elsewhere, stage, the upload, installed by the same keyed client.
#
#   wine-channels.sh TOLVANE_PUBLISH KEYED_TOLVANE_EXE SAMPLECLIENT_EXE RELEASE_KEY WORK_DIR
set -euo pipefail
publish=$1 tolvane=$2 client=$3 release_key=$4 work=$5
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
beta=127.0.70.230 stable=127.0.70.231
fail() { echo "FAIL (channels): $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || { echo "SKIP: port 21 needs root"; exit 0; }
export WINEPREFIX=${WINEPREFIX:-$repo/build/publish-wineprefix}

rm -rf "$work"
mkdir -p "$work/release/Tessaline/CompanyCode/E2E" "$work/upload/beta" "$work/upload/stable"
cd "$work"
cp "$client" release/Tessaline/Halvenor.exe
printf 'one\r\n' >release/Tessaline/a.txt
printf 'bee\r\n' >release/Tessaline/b.txt
printf '/Tessaline/ = C:\\Ombrix\\Tessaline\\\n' >mapping.txt
cp "$release_key" release-key.pem
cp "$release_key.pub" release-key.pub.pem
printf 'sample-only\n' >ftp-password.txt
cat >project.toml <<TOML
[release]
folder = "release"
mapping = "mapping.txt"
zone = "UTC"
channel = "beta"

[keys]
public = "release-key.pub.pem"
private = "release-key.pem"

[ftp]
url = "ftp://$beta"
user = "publisher"
password-file = "ftp-password.txt"

[customers]
codes = ["E2E"]
TOML

# The publisher writes below the root; each channel's clients read their folder.
cat >servers.py <<'PY'
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root = sys.argv[1]
def server(address, home, publisher):
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(home)
    if publisher:
        authorizer.add_user("publisher", "sample-only", root, perm="elradfmwMT")
    handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
    return FTPServer((address, 21), handler)
# Both on the one event loop that serve_forever runs.
server(sys.argv[2], root + "/beta", True)
server(sys.argv[3], root + "/stable", False).serve_forever()
PY
. "$repo/tests/wine/installation.sh"
setsid /usr/bin/python3 servers.py "$work/upload" "$beta" "$stable" >servers.log 2>&1 </dev/null &
server_pid=$!
pids+=("$server_pid")
for address in "$beta" "$stable"; do
  for _ in $(seq 1 100); do (exec 3<>"/dev/tcp/$address/21") 2>/dev/null && break; sleep 0.1; done
done
cp "$tolvane" "$installed/Tolvane.exe"

record=$product/launch-record.txt
log=$product/Tolvane.log
run_client() {  # the channel's server address
  rm -f "$record"
  (cd "$installed" && timeout 120 wine Tolvane.exe "$1") || fail "Tolvane.exe ended with $?"
  for _ in $(seq 1 300); do [ -s "$record" ] && break; sleep 0.1; done
  [ -s "$record" ] || fail "the main client was not started: $(tail -n 5 "$log")"
}
installed_is() {  # FILE CONTENT, or FILE - for a file that must be gone
  if [ "$2" = - ]; then
    [ ! -e "$product/$1" ] || fail "$1 is still installed"
  else
    [ "$(tr -d '\r' <"$product/$1" 2>/dev/null)" = "$2" ] || fail "$1 is not '$2': $(tail -n 5 "$log")"
  fi
}
accepted() { grep -q "list signature verified, serial $1\$" <(tr -d '\r' <"$log") || fail "serial $1 not taken: $(tail -n 8 "$log")"; }
inodes() { (cd "$product" && stat -c '%n %i' Halvenor.exe a.txt c.txt); }

# 1. The first release to beta.
"$publish" release project.toml >release1.out 2>&1 || fail "first release: $(cat release1.out)"
[ -f upload/beta/Tessaline/UpGradeList.Txt ] || fail "nothing below /beta/"
run_client "$beta"
accepted 1
installed_is a.txt one
installed_is b.txt bee

# 2. The second: a changed file, an added one, a removed one, with notes.
printf 'two\r\n' >release/Tessaline/a.txt
printf 'sea\r\n' >release/Tessaline/c.txt
rm release/Tessaline/b.txt
printf 'Beta 2: c.txt is new\r\n' >release/NOTES.txt
"$publish" release project.toml >release2.out 2>&1 || fail "second release: $(cat release2.out)"
grep -q "notes: .*NOTES.txt: Beta 2: c.txt is new" release2.out || fail "the log does not name the notes"
"$publish" verify --project project.toml >verify.out 2>&1 || fail "verify: $(cat verify.out)"
grep -q "Release notes" verify.out && grep -q "Beta 2: c.txt is new" verify.out || fail "verify shows no notes: $(cat verify.out)"
run_client "$beta"
accepted 2
installed_is a.txt two
installed_is c.txt sea
installed_is b.txt -

# 3. Promoted to stable; the installation moved to stable takes it, fetching nothing.
before=$(inodes)
"$publish" promote project.toml --from beta --to stable >promote.out 2>&1 || fail "promote: $(cat promote.out)"
grep -q "as serial 3" promote.out || fail "$(cat promote.out)"
cmp -s upload/beta/Tessaline/c.txt upload/stable/Tessaline/c.txt || fail "stable has other files"
run_client "$stable"
accepted 3
[ "$(inodes)" = "$before" ] || fail "the promoted release fetched files again"

# 4. beta rolled back: back to the first release's files under serial 4.
"$publish" rollback project.toml >rollback.out 2>&1 || fail "rollback: $(cat rollback.out)"
grep -q 'DFILE C:\\Ombrix\\Tessaline\\c.txt' upload/beta/Tessaline/UpGradeList.Txt || fail "no DFILE for c.txt"
run_client "$beta"
accepted 4
installed_is a.txt one
installed_is b.txt bee
installed_is c.txt -

# 5. Offline signing: the private key only where `sign` runs.
grep -v '^private = ' project.toml >offline.toml
printf 'dee\r\n' >release/Tessaline/d.txt
"$publish" gen --project offline.toml --sign-offline release-key.pub.pem --serial 5 >gen-offline.out 2>&1 ||
  fail "gen --sign-offline: $(cat gen-offline.out)"
"$publish" stage --project offline.toml release unsigned-stage >refused.out 2>&1 && fail "an unsigned keyed release was staged"
mkdir offline && cp release-key.pem offline/
"$publish" sign release/signing-request.txt --key offline/release-key.pem >sign.out 2>&1 || fail "sign: $(cat sign.out)"
"$publish" stage --project offline.toml release offline-stage >stage-offline.out 2>&1 ||
  fail "stage: $(cat stage-offline.out)"
LFTP_PASSWORD=sample-only lftp --env-password -u publisher "ftp://$beta" \
  -e "source offline-stage.lftp; quit" >upload-offline.out 2>&1 || fail "upload: $(cat upload-offline.out)"
run_client "$beta"
accepted 5
installed_is d.txt dee
installed_is a.txt two
echo "PASS (channels)"
