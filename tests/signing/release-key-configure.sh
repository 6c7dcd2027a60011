#!/usr/bin/env bash
# Configures with key files of every kind (through configure-project, which sets up
# the release keys as the program's project does) and checks what happens: P-256
# public keys become their points in the file's order; anything else stops the
# configure; no key file gives one warning; and nothing of a private key is ever
# printed. The keys are test keys made here with openssl. Then TOLVANE_MIN_SERIAL:
# decimal numbers of up to 19 digits are taken, anything else stops the configure.
#
# usage: release-key-configure.sh SOURCE_DIR WORK_FOLDER
set -uo pipefail
source_dir=$(realpath "$1")
work=$(realpath -m "$2")
project=$source_dir/tests/signing/configure-project
rm -rf "$work"
mkdir -p "$work/keys" "$work/files"
# The test keys, and the key files made from them, go when the test ends.
trap 'rm -rf "$work/keys" "$work/files"' EXIT
cd "$work/keys"

# --- test keys -------------------------------------------------------------------
quiet() { "$@" >/dev/null 2>&1 || { echo "cannot make test keys: $*" >&2; exit 1; }; }
for k in a b c; do
  quiet openssl ecparam -name prime256v1 -genkey -noout -out $k.key
  quiet openssl ec -in $k.key -pubout -out $k.pub
done
quiet openssl ec -in c.key -pubout -conv_form compressed -out c.compressed.pub
quiet openssl pkcs8 -topk8 -nocrypt -in a.key -out a.pkcs8.key
quiet openssl ecparam -name secp384r1 -genkey -noout -out p384.key
quiet openssl ec -in p384.key -pubout -out p384.pub
quiet openssl ecparam -name secp256k1 -genkey -noout -out k256.key
quiet openssl ec -in k256.key -pubout -out k256.pub
quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out rsa.key
quiet openssl pkey -in rsa.key -pubout -out rsa.pub
quiet openssl genpkey -algorithm ED25519 -out ed.key
quiet openssl pkey -in ed.key -pubout -out ed.pub
quiet openssl ec -in a.key -pubout -outform DER -out a.pub.der
quiet openssl req -x509 -new -key a.key -subj /CN=test -days 1 -out a.crt

# X || Y of a key as hex, read by openssl from the DER form: the last 64 bytes.
point() {
  openssl ec -pubin -in "$1" -conv_form uncompressed -outform DER 2>/dev/null | tail -c 64 |
    od -An -v -tx1 | tr -d ' \n'
}
declare -A points=([a]=$(point a.pub) [b]=$(point b.pub) [c]=$(point c.pub))

# --- key files -------------------------------------------------------------------
f=$work/files
cp a.pub "$f/one-key"
{ echo "Release keys, 2026:"; cat a.pub; echo "next one, from 2027:"; cat b.pub; } >"$f/two-keys"
sed 's/$/\r/' a.pub >"$f/crlf"
cp c.compressed.pub "$f/compressed"
: >"$f/empty"
echo "no key here" >"$f/text"
cp a.pub.der "$f/der"
cp a.key "$f/private-ec"
cp a.pkcs8.key "$f/private-pkcs8"
cat a.pub a.key >"$f/public-and-private"
head -n 2 a.key >"$f/private-cut"  # a private key with its END line lost
cp p384.pub "$f/p384"
cp k256.pub "$f/secp256k1"
cp rsa.pub "$f/rsa"
cp ed.pub "$f/ed25519"
cat a.pub rsa.pub >"$f/p256-and-rsa"
cp a.crt "$f/certificate"
sed '2s/^\(.\{40\}\)./\1!/' a.pub >"$f/damaged"
mkdir -p "$f/folder"

# name | key file ("-" for none) | expected: "ok KEYS..." or "fail PATTERN"
cases=(
  "no key file|-|ok"
  "one key|one-key|ok a"
  "two keys with text around them, in order|two-keys|ok a b"
  "CR LF line ends|crlf|ok a"
  "compressed point|compressed|ok c"
  "empty file|empty|fail holds no P-256 public key"
  "text without a block|text|fail holds no P-256 public key"
  "DER instead of PEM|der|fail holds no P-256 public key"
  "missing file|missing|fail is not a file"
  "a folder|folder|fail is not a file"
  "EC private key|private-ec|fail holds a private key"
  "PKCS#8 private key|private-pkcs8|fail holds a private key"
  "public and private key|public-and-private|fail holds a private key"
  "private key cut short|private-cut|fail holds a private key"
  "P-384 key|p384|fail block 1 is not a P-256"
  "secp256k1 key|secp256k1|fail block 1 is not a P-256"
  "RSA key|rsa|fail block 1 is not a P-256"
  "Ed25519 key|ed25519|fail block 1 is not a P-256"
  "P-256 key, then an RSA key|p256-and-rsa|fail block 2 is not a P-256"
  "certificate|certificate|fail block 1 is a \"CERTIFICATE\""
  "damaged Base64|damaged|fail block 1 is not a P-256"
)

# Lines of the private keys' Base64 that must never show up in any output.
private_lines=$(cat a.key a.pkcs8.key p384.key k256.key rsa.key ed.key | grep -v -- '-----' |
  grep -E '^.{16,}$')

failures=0
n=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name file expected <<<"$entry"
  n=$((n + 1))
  build=$work/build-$n
  args=(-S "$project" -B "$build" -DTOLVANE_SOURCE_DIR="$source_dir")
  [ "$file" != "-" ] && args+=(-DTOLVANE_RELEASE_KEY_FILE="$f/$file")
  output=$(cmake "${args[@]}" 2>&1)
  status=$?
  problems=()

  if grep -qF -- "$private_lines" <<<"$output"; then problems+=("printed private key material"); fi
  # CMake wraps its messages: look for phrases in the output on one line.
  flat=$(tr -s ' \n' '  ' <<<"$output")
  warnings=$(grep -oF "installs whatever the server sends" <<<"$flat" | wc -l)
  if [ "$file" = "-" ]; then
    [ "$warnings" -eq 1 ] || problems+=("$warnings warnings that the build installs anything, not one")
  else
    [ "$warnings" -eq 0 ] || problems+=("warned that the build installs anything")
  fi

  case $expected in
    ok*)
      want=""
      for k in ${expected#ok}; do want+=${points[$k]}; done
      got=$(od -An -v -tx1 "$build/release-keys/points.bin" 2>/dev/null | tr -d ' \n')
      [ "$status" -eq 0 ] || problems+=("configuring failed")
      [ "$got" = "$want" ] || problems+=("points $got, expected $want")
      ;;
    fail*)
      pattern=${expected#fail }
      [ "$status" -ne 0 ] || problems+=("configuring succeeded")
      grep -qF -- "$pattern" <<<"$flat" || problems+=("no message with '$pattern'")
      ;;
  esac

  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   $name"
  else
    echo "FAIL $name: ${problems[*]}"
    echo "$output" | sed 's/^/     | /'
    failures=$((failures + 1))
  fi
done

# The lowest serial of a fresh installation: name | TOLVANE_MIN_SERIAL ("-" for
# unset) | expected: "ok NUMBER" or "fail PATTERN"
serial_cases=(
  "no minimum serial|-|ok 0"
  "a minimum serial|5|ok 5"
  "leading zeros, never octal|010|ok 10"
  "zeros only|000|ok 0"
  "19 digits|9999999999999999999|ok 9999999999999999999"
  "20 digits, leading zeros|00000000000000000042|ok 42"
  "20 significant digits|18446744073709551615|fail has more than 19 digits"
  "a sign|-1|fail is not a decimal number"
  "a unit after it|5k|fail is not a decimal number"
  "hexadecimal|0x10|fail is not a decimal number"
  "empty||fail is not a decimal number"
)
for entry in "${serial_cases[@]}"; do
  IFS='|' read -r name value expected <<<"$entry"
  n=$((n + 1))
  build=$work/build-$n
  args=(-S "$project" -B "$build" -DTOLVANE_SOURCE_DIR="$source_dir")
  [ "$value" != "-" ] && args+=("-DTOLVANE_MIN_SERIAL=$value")
  output=$(cmake "${args[@]}" 2>&1)
  status=$?
  flat=$(tr -s ' \n' '  ' <<<"$output")
  problems=()
  case $expected in
    ok*)
      [ "$status" -eq 0 ] || problems+=("configuring failed")
      got=$(cat "$build/min-serial.txt" 2>/dev/null)
      [ "$got" = "${expected#ok }" ] || problems+=("number '$got', expected '${expected#ok }'")
      ;;
    fail*)
      [ "$status" -ne 0 ] || problems+=("configuring succeeded")
      grep -qF -- "${expected#fail }" <<<"$flat" || problems+=("no message with '${expected#fail }'")
      ;;
  esac
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok   minimum serial: $name"
  else
    echo "FAIL minimum serial: $name: ${problems[*]}"
    echo "$output" | sed 's/^/     | /'
    failures=$((failures + 1))
  fi
done

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
