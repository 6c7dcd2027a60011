# Shared by the scripts that serve HTTPS for tests: a test certificate authority
# this machine trusts while a test runs, server certificates for host names, and
# host names resolved through /etc/hosts. Source it; every function undoes what
# it did through untrust_test_authority ADDRESS. Needs root.

# authority NAME: a certificate authority's key and certificate, NAME.key and NAME.crt.
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 7 \
    -subj "/CN=Tolvane test authority $1" -addext basicConstraints=critical,CA:TRUE \
    -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

# server_certificate NAME CA HOST: NAME.key and NAME.crt for the DNS name HOST, issued by CA.
server_certificate() {
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/CN=$3" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.crt" -CAkey "$2.key" -CAcreateserial -days 7 \
    -extfile "$1.ext" -out "$1.crt" 2>/dev/null
}

_trusted_file() { echo "/usr/local/share/ca-certificates/tolvane-test-$1.crt"; }
_hosts_mark() { echo "# tolvane-test $1"; }

# trust_test_authority ADDRESS CA.crt HOST: the machine trusts CA (programs started
# from now on: Wine's and OpenSSL's checks alike) and HOST resolves to ADDRESS.
trust_test_authority() {
  cp "$2" "$(_trusted_file "$1")"
  update-ca-certificates >/dev/null 2>&1
  echo "$1 $3 $(_hosts_mark "$1")" >>/etc/hosts
}

# untrust_test_authority ADDRESS: undoes trust_test_authority for that address.
untrust_test_authority() {
  # Rewritten in place, not renamed over: /etc/hosts may be a mount of its own.
  local kept
  kept=$(grep -v -- "$(_hosts_mark "$1")\$" /etc/hosts || true)
  printf '%s\n' "$kept" >/etc/hosts
  if [ -e "$(_trusted_file "$1")" ]; then
    rm -f "$(_trusted_file "$1")"
    update-ca-certificates --fresh >/dev/null 2>&1
  fi
}
