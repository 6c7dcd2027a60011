#!/usr/bin/python3
"""A web server (nginx) for the update run's tests, with chosen faults.

usage: fault-httpd.py ADDRESS PORT ROOT STATE [--tls CERT KEY] [--login USER PASSWORD]
                      [--break PATH:BYTES]... [--truncate PATH:BYTES]...
                      [--drop-after PATH]... [--endless PATH]... [--throttle BYTES]
                      [--no-ranges] [--wrong-range PATH]... [--trickle PATH:MS]...

Serves ROOT on ADDRESS:PORT through nginx (HTTPS with --tls), in the foreground,
until SIGTERM; it goes with its parent. STATE is a folder of its own for nginx's
configuration and logs. STATE/access.log has a line a request:
"CONNECTION METHOD PATH STATUS RANGE" (RANGE "-" for none).
  --login USER PASSWORD  every path needs Basic authorization as USER
  --break PATH:BYTES     a GET of PATH announces the whole file, sends BYTES bytes
                         and the connection breaks
  --truncate PATH:BYTES  a GET of PATH is a complete answer of BYTES bytes only
                         (HEAD still gives the whole file's length)
  --drop-after PATH      once PATH has been sent, every later request is met with a
                         closed connection, as by a server gone from the network
  --endless PATH         PATH is 1 TiB long: its bytes, then again, for as long as
                         the client reads
  --throttle BYTES       every answer goes at most BYTES bytes a second
  --no-ranges            a Range header is ignored (200 with the whole file)
  --wrong-range PATH     a GET of PATH from byte N > 0 on (Range: bytes=N-) is
                         answered 206 with as many bytes as asked for, but from the
                         file's start, and a Content-Range that says so
                         (bytes 0-.../LENGTH); a GET of the whole file is answered
                         as usual
  --trickle PATH:MS      a GET of PATH announces the whole file, then sends its bytes
                         one at a time, one every MS milliseconds: each comes well
                         within every idle bound, the whole takes its length times MS
Faulted paths are answered by this program behind nginx; the rest by nginx alone.
"""
import argparse
import ctypes
import http.server
import os
import re
import signal
import socketserver
import subprocess
import sys
import threading
import time

TEBIBYTE = 1 << 40


def path_and_number(text):
    path, _, count = text.rpartition(":")
    return path, int(count)


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("address")
    p.add_argument("port", type=int)
    p.add_argument("root")
    p.add_argument("state")
    p.add_argument("--tls", nargs=2)
    p.add_argument("--login", nargs=2)
    p.add_argument("--break", dest="breaks", action="append", default=[], type=path_and_number)
    p.add_argument("--truncate", action="append", default=[], type=path_and_number)
    p.add_argument("--drop-after", action="append", default=[])
    p.add_argument("--endless", action="append", default=[])
    p.add_argument("--throttle", type=int)
    p.add_argument("--no-ranges", action="store_true")
    p.add_argument("--wrong-range", action="append", default=[])
    p.add_argument("--trickle", action="append", default=[], type=path_and_number)
    return p.parse_args()


class Faults(http.server.BaseHTTPRequestHandler):
    """Answers the faulted paths nginx passes on, each as its option says."""

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self.answer(head=True)

    def do_GET(self):
        self.answer(head=False)

    def answer(self, head):
        o = self.server.options
        path = self.path
        local = os.path.join(o.root, path.lstrip("/"))
        try:
            with open(local, "rb") as f:
                content = f.read()
        except OSError:
            self.send_error(404)
            return
        length = TEBIBYTE if path in o.endless else len(content)
        breaks, truncates, trickles = dict(o.breaks), dict(o.truncate), dict(o.trickle)
        if not head and path in truncates:
            length = truncates[path]
        asked = re.fullmatch(r"bytes=(\d+)-", self.headers.get("Range", ""))
        if not head and path in o.wrong_range and asked and 0 < int(asked[1]) < len(content):
            # As many bytes as the client asked for, from the wrong place: spliced
            # after what the client holds they would make a file of the right
            # length and the wrong content.
            count = len(content) - int(asked[1])
            self.send_response(206)
            self.send_header("Content-Range", f"bytes 0-{count - 1}/{len(content)}")
            self.send_header("Content-Length", str(count))
            self.end_headers()
            try:
                self.wfile.write(content[:count])
            except OSError:
                pass  # the client went away, as one that does not take them does
            return
        self.send_response(200)
        self.send_header("Content-Length", str(length))
        self.end_headers()
        if head:
            return
        if path in o.drop_after:
            open(os.path.join(o.state, "dropped"), "w").close()
        try:
            if path in o.endless:
                while True:
                    self.wfile.write(content or b"\0")
            elif path in trickles:
                # Byte i leaves at i * MS from the start, however long the writes
                # take: the whole lasts its length times MS.
                start = time.monotonic()
                for i in range(len(content)):
                    time.sleep(max(0.0, start + i * trickles[path] / 1000 - time.monotonic()))
                    self.wfile.write(content[i : i + 1])
                    self.wfile.flush()
            elif path in breaks:
                self.wfile.write(content[: breaks[path]])
                self.wfile.flush()
                self.close_connection = True
            else:
                self.wfile.write(content[:length])
        except OSError:
            pass  # the client went away


class FaultServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def nginx_config(o, upstream_port):
    faulted = {p for p, _ in o.breaks} | {p for p, _ in o.truncate}
    faulted |= set(o.drop_after) | set(o.endless) | set(o.wrong_range) | {p for p, _ in o.trickle}
    server = [f"listen {o.address}:{o.port}{' ssl' if o.tls else ''};", f"root {o.root};"]
    if o.tls:
        server += [f"ssl_certificate {o.tls[0]};", f"ssl_certificate_key {o.tls[1]};"]
    server.append(f"if (-f {o.state}/dropped) {{ return 444; }}")
    if o.throttle:
        server.append(f"limit_rate {o.throttle};")
    if o.no_ranges:
        server.append("max_ranges 0;")
    if o.login:
        server += ['auth_basic "release";', f"auth_basic_user_file {o.state}/htpasswd;"]
    server.append("location / { }")
    for path in sorted(faulted):
        server.append(
            f'location = "{path}" {{ proxy_pass http://127.0.0.1:{upstream_port}; '
            "proxy_buffering off; proxy_http_version 1.1; }")
    body = "\n    ".join(server)
    temp = "\n  ".join(f"{kind}_temp_path {o.state}/{kind};"
                       for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    return f"""daemon off;
master_process off;
pid {o.state}/nginx.pid;
error_log {o.state}/error.log;
events {{ worker_connections 64; }}
http {{
  log_format run '$connection $request_method $uri $status $http_range';
  access_log {o.state}/access.log run;
  {temp}
  types {{ }}
  default_type application/octet-stream;
  server {{
    {body}
  }}
}}
"""


def die_with_parent():
    # PR_SET_PDEATHSIG: nginx goes when this program goes, however it ends.
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)


def main():
    o = parse()
    o.root = os.path.abspath(o.root)
    o.state = os.path.abspath(o.state)
    os.makedirs(o.state, exist_ok=True)
    if o.login:
        hashed = subprocess.run(["openssl", "passwd", "-apr1", o.login[1]], check=True,
                                capture_output=True, text=True).stdout.strip()
        with open(os.path.join(o.state, "htpasswd"), "w") as f:
            f.write(f"{o.login[0]}:{hashed}\n")
    faults = FaultServer(("127.0.0.1", 0), Faults)
    faults.options = o
    threading.Thread(target=faults.serve_forever, daemon=True).start()
    config = os.path.join(o.state, "nginx.conf")
    with open(config, "w") as f:
        f.write(nginx_config(o, faults.server_address[1]))
    open(os.path.join(o.state, "access.log"), "w").close()
    nginx = subprocess.Popen(["nginx", "-c", config, "-p", o.state], preexec_fn=die_with_parent)

    # nginx ends on SIGTERM at once; the wait below then returns.
    signal.signal(signal.SIGTERM, lambda *_: nginx.terminate())
    nginx.wait()


if __name__ == "__main__":
    main()
