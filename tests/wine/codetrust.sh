#!/usr/bin/env bash
# The code-signing check of a fetched updater build, under Wine: test certificates
# are made here with openssl, program files signed with osslsigncode, and the
# verdicts of Win32CodeTrust compared with what they must be.
#
# usage: codetrust.sh CODETRUST_CHECK_EXE PROGRAM_TO_SIGN WORK_FOLDER
# The work folder gets its own Wine prefix: one case adds a test root to the
# prefix's trusted roots, which no other test may see.
set -euo pipefail
check_exe=$(realpath "$1")
program=$(realpath "$2")
work=$(realpath -m "$3")
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
unset DISPLAY  # the check has no window
use_prefix "$work/prefix"

# --- certificates ------------------------------------------------------------------
codesign_ext=$work/codesign.ext
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$codesign_ext"

selfsigned() {  # NAME SUBJECT
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 30 -subj "$2" \
    -addext basicConstraints=CA:FALSE -addext keyUsage=critical,digitalSignature \
    -addext extendedKeyUsage=codeSigning 2>/dev/null
  cp "$1.crt" "$1.chain"
}
issued() {  # NAME SUBJECT: issued by the test root, which the machine does not trust yet
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA root.crt -CAkey root.key -CAcreateserial -days 30 \
    -extfile "$codesign_ext" -out "$1.crt" 2>/dev/null
  cat "$1.crt" root.crt >"$1.chain"
}
sign() {  # CERT IN OUT
  osslsigncode sign -certs "$1.chain" -key "$1.key" -n "Tolvane test" -in "$2" -out "$3" >/dev/null
}
tamper() {  # IN OUT: one byte of the code changed after signing
  cp "$1" "$2"
  python3 - "$2" <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
sections = struct.unpack_from("<H", data, pe + 6)[0]
optional = struct.unpack_from("<H", data, pe + 20)[0]
table = pe + 24 + optional
for i in range(sections):
    entry = table + 40 * i
    if data[entry:entry + 5] == b".text":
        raw = struct.unpack_from("<I", data, entry + 20)[0]
        data[raw + 0x200] ^= 0x5A
        break
else:
    sys.exit("no .text section")
open(path, "wb").write(data)
PY
}

selfsigned A "/CN=Tolvane Test Publisher"
selfsigned A2 "/CN=Tolvane Test Publisher"   # same name, another key: not the same signer
selfsigned B "/CN=Someone Else"
openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.crt -days 30 \
  -subj "/CN=Tolvane Test Root" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl x509 -in root.crt -outform DER -out root.der
issued P1 "/CN=Tolvane Publisher"
issued P2 "/CN=Tolvane Publisher"           # a renewed certificate of the same publisher
issued Q "/CN=Another Publisher"

# --- the files -----------------------------------------------------------------------
cp "$program" unsigned.exe
for c in A A2 B P1 P2 Q; do sign "$c" unsigned.exe "signed-$c.exe"; done
tamper signed-A.exe tampered-A.exe
tamper signed-P2.exe tampered-P2.exe
# A signed file whose signature blob is garbled beyond reading: still a signed file.
cp signed-A.exe damaged-A.exe
python3 - damaged-A.exe <<'PY'
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
magic = struct.unpack_from("<H", data, pe + 24)[0]
directories = pe + 24 + (96 if magic == 0x10B else 112)
offset, size = struct.unpack_from("<II", data, directories + 4 * 8)
assert size > 64
for i in range(offset + 8, offset + size):
    data[i] = 0xA5
open(path, "wb").write(data)
PY
# The check program itself, unsigned and signed, for the default pin (its own file).
cp "$check_exe" check-unsigned.exe
sign A "$check_exe" check-A.exe

# --- the verdicts ---------------------------------------------------------------------
expect() {  # VERDICT DESCRIPTION -- COMMAND...
  local want=$1 what=$2
  shift 3
  local got attempt
  # A Wine process that dies before it prints (seen once on a loaded CI machine)
  # gives no verdict at all: say so with its exit code, and ask once more.
  for attempt in 1 2; do
    local status=0
    got=$(wine "$@" 2>"$work/stderr.txt") || status=$?
    got=${got//$'\r'/}
    case "$got" in accepted | refused) break ;; esac
    echo "note $what: no verdict (exit $status, attempt $attempt): $(head -c 300 "$work/stderr.txt")"
  done
  if [ "$got" = "$want" ]; then
    pass "$what: $got"
  else
    fail "$what: expected $want, got '${got}'"
  fi
}

echo "-- the running program is unsigned: nothing to pin"
for f in unsigned signed-A signed-B tampered-A; do
  expect accepted "unsigned runner, $f" -- check-unsigned.exe check "$f.exe"
done

echo "-- the running program is signed with a self-signed certificate"
expect accepted "same certificate" -- check-A.exe check signed-A.exe
expect refused "same name, another self-signed certificate" -- check-A.exe check signed-A2.exe
expect refused "another signer" -- check-A.exe check signed-B.exe
expect refused "tampered after signing" -- check-A.exe check tampered-A.exe
expect refused "unsigned build" -- check-A.exe check unsigned.exe
expect refused "no such file" -- check-A.exe check missing.exe

echo "-- a pinned file signed by a publisher whose root is not trusted"
expect accepted "same certificate" -- check-unsigned.exe check-against signed-P1.exe signed-P1.exe
expect refused "renewed certificate, untrusted chain" -- check-unsigned.exe check-against signed-P1.exe signed-P2.exe

echo "-- the publisher's root is trusted"
wine check-unsigned.exe trust-root root.der >/dev/null
expect accepted "renewed certificate, trusted chain" -- check-unsigned.exe check-against signed-P1.exe signed-P2.exe
expect refused "another publisher, trusted chain" -- check-unsigned.exe check-against signed-P1.exe signed-Q.exe
expect refused "renewed certificate, tampered" -- check-unsigned.exe check-against signed-P1.exe tampered-P2.exe
expect refused "self-signed runner, trusted publisher" -- check-A.exe check signed-P1.exe
expect refused "unsigned build" -- check-unsigned.exe check-against signed-P1.exe unsigned.exe
echo "-- the pinned file's signature cannot be read"
expect refused "damaged pinned signature, another signer" -- check-unsigned.exe check-against damaged-A.exe signed-B.exe
expect refused "damaged pinned signature, same signer" -- check-unsigned.exe check-against damaged-A.exe signed-A.exe
expect accepted "unsigned pinned file" -- check-unsigned.exe check-against unsigned.exe signed-B.exe

finish
