#!/usr/bin/env bash
# The real Tolvane.exe (the build whose settings name https://web-e2e.tolvane.test:8443/)
# under Wine as Windows 7, inside a network namespace whose only way out is the
# proxy: the updater takes its proxy from the user's Internet settings, as it
# does on Windows before 8.1, and reaches nginx only through tinyproxy.
#
#   run-proxy-cases.sh TOLVANE_WEB13_EXE SAMPLECLIENT_EXE WORK_DIR
#
# The namespace has its own loopback and nothing else: one port of it (the
# proxy's address) leads through socat and a unix socket to tinyproxy in the
# machine's namespace, which reaches nginx. The web server, the FTP server and
# anything else cannot be reached from inside. The run gets a Wine prefix of its
# own (a copy of the shared one, set to Windows 7), so that the shared prefix's
# registry is never changed. Needs root (namespace, trust store, /etc/hosts).
#
# Cases (one table): the named proxy carries the update; no proxy setting, so
# the direct attempt fails and the main client starts without the update; a
# proxy nobody listens on, and one that refuses the tunnel (403): both end the
# web transport as not reached, and the run goes on to FTP; a PAC script
# (AutoConfigURL, served by nginx inside the namespace) that names the proxy;
# the same settings on Windows 10, where the system's automatic proxy applies.
set -euo pipefail
web13=$1 client=$2 work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)

fail() { echo "FAIL (web-proxy${case_name:+ $case_name}): $*" >&2; exit 1; }
for tool in ip socat tinyproxy nginx; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/install-deps)"
done

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# --- a Wine prefix of the run's own, as Windows 7 -------------------------------------
shared=$repo/build/wineprefix
WINEPREFIX=$shared WINEDEBUG=-all "$repo/scripts/wine-prefix"
export WINEPREFIX=$work/prefix
# Without the shared prefix's product folders: installation.sh makes its own.
mkdir -p "$WINEPREFIX"
(cd "$shared" && tar --exclude=./drive_c/Ombrix --exclude=./drive_c/TolvaneE2E -cf - .) |
  (cd "$WINEPREFIX" && tar -xf -)

web_address=127.0.30.20 web_name=web-e2e.tolvane.test
proxy_address=127.0.30.24 pac_address=127.0.30.25
namespace=tolvane-proxy-$$
web=none
cleanup() {
  local status=$?
  [ "${WINEPREFIX:-}" = "$work/prefix" ] && { wineserver -k 2>/dev/null || true; }
  declare -F stop_started >/dev/null && stop_started
  if ip netns list | grep -qw "$namespace"; then
    # Only what this script started runs in its namespace.
    for p in $(ip netns pids "$namespace" 2>/dev/null); do kill "$p" 2>/dev/null || true; done
    ip netns delete "$namespace" 2>/dev/null || true
  fi
  "$repo/tests/httpservers/http-server" stop "$work/pac-state" >/dev/null 2>&1 || true
  if [ "$web" != none ]; then
    "$repo/tests/httpservers/http-server" stop "$work/web-state" >/dev/null 2>&1 || true
    untrust_test_authority "$web_address"
  fi
  rm -rf "$work/prefix"
  exit $status
}
trap cleanup EXIT
. "$repo/tests/wine/installation.sh"
trap cleanup EXIT

# --- the release on nginx, trusted for the run ----------------------------------------
server=$work/server
mkdir -p "$server/Tessaline/CompanyCode/E2E"
printf 'fresh content\r\n' >"$server/Tessaline/news.txt"
touch -d '2026-12-01 15:04:06' "$server/Tessaline/news.txt"
printf 'SPATH /Tessaline\r\nCPATH C:\\Ombrix\\Tessaline\r\nFILE news.txt 15 2026-12-01 3:04:06 PM\r\n' \
  >"$server/Tessaline/UpGradeList.Txt"
printf 'Tolvane=1.3\r\n' >"$server/Tessaline/CompanyCode/E2E/vercheck.txt"

. "$repo/tests/httpservers/test-authority.sh"
mkdir -p "$work/tls"
(cd "$work/tls" && authority trusted && server_certificate server trusted "$web_name")
web=trusted
trust_test_authority "$web_address" "$work/tls/trusted.crt" "$web_name"
"$repo/tests/httpservers/http-server" start "$web_address" "$server" "$work/web-state" \
  "$work/tls/server.crt" "$work/tls/server.key" >/dev/null

# --- the proxies ------------------------------------------------------------------------
# start_proxy NAME PORT CONNECT_PORT: tinyproxy on the proxy address, tunnelling
# (CONNECT) to CONNECT_PORT only; its log names each CONNECT.
start_proxy() {
  cat >"$work/$1.conf" <<CONF
Port $2
Listen $proxy_address
Timeout 20
LogFile "$work/$1.log"
LogLevel Connect
PidFile "$work/$1.pid"
MaxClients 20
Allow 127.0.0.0/8
ConnectPort $3
CONF
  tinyproxy -d -c "$work/$1.conf" >"$work/$1.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 50); do
    kill -0 "${pids[-1]}" 2>/dev/null || break  # another program holds the port
    (exec 3<>"/dev/tcp/$proxy_address/$2") 2>/dev/null && return 0
    sleep 0.1
  done
  fail "tinyproxy $1 does not answer: $(cat "$work/$1.out")"
}
start_proxy proxy 3128 8443
start_proxy refusing 3129 443  # refuses a tunnel to the web server's 8443

# --- the namespace: its loopback, and a bridge to each proxy ------------------------------
ip netns add "$namespace"
ip -n "$namespace" link set lo up
in_namespace() { ip netns exec "$namespace" "$@"; }
# Every Wine command of the prefix runs inside: Wine's sockets are made by the
# wineserver, so the prefix's wineserver must start in the namespace.
wine_inside() { in_namespace wine "$@"; }
# bridge PORT: PORT of the proxy address inside the namespace leads to the same
# port in the machine's namespace, through a unix socket (which crosses namespaces).
bridge() {
  local socket=$work/bridge-$1.sock
  socat "UNIX-LISTEN:$socket,fork" "TCP:$proxy_address:$1" 2>>"$work/socat.log" &
  pids+=($!)
  in_namespace socat "TCP-LISTEN:$1,bind=$proxy_address,fork,reuseaddr" "UNIX-CONNECT:$socket" \
    2>>"$work/socat.log" &
  pids+=($!)
  for _ in $(seq 1 50); do
    [ -S "$socket" ] && in_namespace ss -Hltn "sport = :$1" | grep -q . && return 0
    sleep 0.1
  done
  fail "the bridge to port $1 is not up"
}
bridge 3128
bridge 3129
# Nothing listens on 3130: a proxy that cannot be reached.

# The PAC script, from nginx inside the namespace (its plain HTTP port).
mkdir -p "$work/pac"
printf 'function FindProxyForURL(url, host) {\n  return "PROXY %s:3128";\n}\n' "$proxy_address" \
  >"$work/pac/proxy.pac"
in_namespace "$repo/tests/httpservers/http-server" start "$pac_address" "$work/pac" "$work/pac-state" \
  >/dev/null

# What the namespace cannot reach: the web server and the FTP server directly.
if in_namespace bash -c "exec 3<>/dev/tcp/$web_address/8443" 2>/dev/null; then
  fail "the web server can be reached from inside the namespace"
fi

# --- the user's Internet settings -------------------------------------------------------
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
# connection_blob FLAGS PROXY PAC: the Connections\DefaultConnectionSettings value
# in hex, as Windows writes it: version 0x46, a counter, the flags (1 direct, 2
# named proxy, 4 PAC script, 8 automatic detection), then the proxy, the bypass
# list and the PAC address, each a length and its bytes.
connection_blob() {
  /usr/bin/python3 - "$@" <<'PY'
import struct, sys
flags, proxy, pac = int(sys.argv[1]), sys.argv[2].encode(), sys.argv[3].encode()
bypass = b"<local>" if proxy else b""
data = struct.pack("<III", 0x46, 1, flags)
for text in (proxy, bypass, pac):
    data += struct.pack("<I", len(text)) + text
print((data + bytes(32)).hex())
PY
}
# user_proxy PROXY PAC: the settings as the Internet options dialog leaves them,
# both the named values and the connection's blob; empty PROXY and PAC: direct.
# Wine's WinHttpGetIEProxyConfigForCurrentUser reads the blob only (without it:
# automatic detection and no proxy); Windows keeps both in step.
user_proxy() {
  local flags=1
  wine_inside reg delete "$settings\\Connections" /f >/dev/null 2>&1 || true
  for value in ProxyEnable ProxyServer ProxyOverride AutoConfigURL; do
    wine_inside reg delete "$settings" /v "$value" /f >/dev/null 2>&1 || true
  done
  if [ -n "$1" ]; then
    flags=$((flags | 2))
    wine_inside reg add "$settings" /v ProxyEnable /t REG_DWORD /d 1 /f >/dev/null
    wine_inside reg add "$settings" /v ProxyServer /d "$1" /f >/dev/null
    wine_inside reg add "$settings" /v ProxyOverride /d '<local>' /f >/dev/null
  else
    wine_inside reg add "$settings" /v ProxyEnable /t REG_DWORD /d 0 /f >/dev/null
  fi
  if [ -n "$2" ]; then
    flags=$((flags | 4))
    wine_inside reg add "$settings" /v AutoConfigURL /d "$2" /f >/dev/null
  fi
  wine_inside reg add "$settings\\Connections" /v DefaultConnectionSettings /t REG_BINARY \
    /d "$(connection_blob "$flags" "$1" "$2")" /f >/dev/null
}

# --- the cases -----------------------------------------------------------------------------
cp "$client" "$product/Halvenor.exe"
cp "$web13" "$installed/Tolvane.exe"
record=$product/launch-record.txt
log_file=$product/Tolvane.log

# run_case NAME WINDOWS PROXY PAC EXPECT: the Windows version Wine reports
# (win7, win10), the user's settings, and EXPECT: "proxied" (updated through the
# proxy) or "not-reached" (the web server not reached, the main client started
# without the update).
run_case() {
  case_name=$1
  local windows=$2 proxy=$3 pac=$4 expect=$5 connects
  wine_inside reg add 'HKCU\Software\Wine' /v Version /d "$windows" /f >/dev/null
  user_proxy "$proxy" "$pac"
  rm -f "$product/news.txt" "$record" "$log_file"
  connects=$(grep -c "CONNECT $web_name:8443" "$work/proxy.log" || true)
  : >"$work/web-state/access.log"
  (cd "$installed" && timeout 120 ip netns exec "$namespace" wine Tolvane.exe 127.0.30.1) ||
    fail "the updater ended with code $?"
  for _ in $(seq 1 300); do [ -s "$record" ] && break; sleep 0.1; done
  [ -s "$record" ] || fail "the main client was not started: $(cat "$log_file" 2>/dev/null)"
  wineserver -w 2>/dev/null || true
  grep -qix 'program=C:\\Ombrix\\Tessaline\\Vossik.exe' "$record" || fail "started: $(cat "$record")"
  grep -q 'web server not reached' "$log_file" && grep 'web server not reached' "$log_file" | sed 's/^/     /'
  case $expect in
    proxied)
      grep -q "probe of .* passed at https://$web_name:8443/" "$log_file" ||
        fail "the run did not take the web server: $(cat "$log_file")"
      cmp -s "$server/Tessaline/news.txt" "$product/news.txt" || fail "news.txt was not downloaded"
      grep -q 'GET /Tessaline/news.txt 200' "$work/web-state/access.log" ||
        fail "news.txt did not come from the web server"
      [ "$(grep -c "CONNECT $web_name:8443" "$work/proxy.log")" -gt "$connects" ] ||
        fail "the proxy's log shows no CONNECT to the web server: $(cat "$work/proxy.log")" ;;
    not-reached)
      grep -q 'web server not reached' "$log_file" || fail "the web server's failure is not logged: $(cat "$log_file")"
      grep -q 'probe of 127.0.30.1' "$log_file" || fail "the run did not go on to FTP: $(cat "$log_file")"
      [ ! -e "$product/news.txt" ] || fail "news.txt was downloaded"
      [ ! -s "$work/web-state/access.log" ] || fail "the web server was reached: $(cat "$work/web-state/access.log")"
      [ "$(grep -c "CONNECT $web_name:8443" "$work/proxy.log")" = "$connects" ] ||
        fail "the proxy carried a tunnel" ;;
  esac
  if [ -n "$proxy" ] && [ "$expect" = not-reached ] && [ "$windows" = win7 ]; then
    grep -q "through the proxy $proxy" "$log_file" || fail "the log does not name the proxy: $(cat "$log_file")"
  fi
  echo "ok ($case_name)"
}

pac_url=http://$pac_address:8080/proxy.pac
#        case            Windows  proxy                  PAC script  expected
run_case proxy           win7     "$proxy_address:3128"  ""          proxied
run_case direct          win7     ""                     ""          not-reached
run_case dead-proxy      win7     "$proxy_address:3130"  ""          not-reached
run_case refusing-proxy  win7     "$proxy_address:3129"  ""          not-reached
run_case pac             win7     ""                     "$pac_url"  proxied
# Windows 10: the system's automatic proxy, which Wine 8 gives no proxy at all
# (it reads neither these settings nor http_proxy); the updater does not apply
# the user's settings itself there.
run_case automatic       win10    "$proxy_address:3128"  ""          not-reached
case_name=
grep -q "CONNECT $web_name:8443" "$work/refusing.log" || fail "the refusing proxy was never asked"
echo "PASS (web-proxy)"
