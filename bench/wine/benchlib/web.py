"""web: the same updater built with settings that also name a web server
(UpdateUrl=https://web-bench.tolvane.test:8443/, nginx on 127.0.60.2 with a test
authority trusted while the bench runs), in turns with the FTP build over the same
tree: the 256 MiB download and the up-to-date run, with the FTP commands and the
HTTPS requests, connections and full TLS handshakes each run made (nginx logs each
request's connection). In the same rounds the 256 MiB file comes through
WinHttpReadLoop.exe (a bare synchronous WinHTTP loop under the same Wine, reading
into a buffer the size of the web client's reads; once discarding, once writing each
block to a file) and through curl (native, to /dev/null, the test authority given)."""
import subprocess

import winenv

from . import turns
from .common import (BIG_LIST_ENTRY, BIG_NAME, BIG_SIZE, TWO_LINES, big_file, logged_download,
                     mbps, median, ms)

# What the web client asks WinHTTP for in each read (platform/win32/WinHttpClient.cpp):
# WinHttpReadLoop.exe reads with the same buffer.
WEB_READ_BLOCK = 1024 * 1024


def run(bench):
    """The same updater with UpdateUrl (HTTPS to nginx) and without (FTP to
    vsftpd), in turns, over the same tree: an up-to-date run and the 256 MiB file,
    the file also by WinHttpReadLoop.exe (a bare WinHTTP loop under the same Wine)
    and by curl (native), in the same rounds."""
    stage, args = bench.stage, bench.args
    if not stage.web_program.is_file():
        print("\n== web server: the web build is missing (leave out --no-build)")
        return
    stage.start_web()
    stage.hold_desktop(True)
    local = stage.product / BIG_NAME
    log = stage.product / "Tolvane.log"
    big_file(stage)  # made once
    with_file = f"SPATH /Tessaline\r\nCPATH C:\\Ombrix\\Tessaline\r\n{BIG_LIST_ENTRY}\r\n"
    kinds = turns.kinds(bench)
    fetch = {kind: [] for kind in kinds}
    loop, written, curl, failures = [], [], [], []
    for _ in range(args.download_runs):
        for kind in kinds:
            stage.publish_list(with_file.encode())
            local.unlink(missing_ok=True)
            log.unlink(missing_ok=True)
            turns.run(bench, kind)
            fetch[kind].append(logged_download(log))
        try:
            loop.append(_winhttp_loop(stage))
            written.append(_winhttp_loop(stage, "C:\\bench\\out\\web-loop.bin"))
        except RuntimeError as failure:
            failures.append(str(failure).strip())
        curl.append(_curl_https(stage))
    local.unlink(missing_ok=True)
    stage.publish_list(TWO_LINES)
    for kind in kinds:
        turns.run(bench, kind)  # the logo, once for today
    launch = {kind: [] for kind in kinds}
    sent = {}
    for _ in range(args.runs):
        for kind in kinds:
            marks = stage.server_log_mark(), stage.web_log_mark()
            launch[kind].append(turns.run(bench, kind).created)
            sent[kind] = turns.sent(bench, kind, marks)
    titles = {"ftp": "FTP", "web": "HTTPS", "before": "HTTPS, --web-before"}
    print()
    print("== web server: the same updater over FTP (vsftpd) and over HTTPS (nginx, UpdateUrl),"
          " in turns")
    print("                                  " + "".join(f"{titles[k]:<16}" for k in kinds))
    print("   256 MiB download (run log)     "
          + "".join(f"{mbps(BIG_SIZE, median(fetch[k]))}      " for k in kinds)
          + f"(median of {args.download_runs})")
    print("   up-to-date run, to the launch  "
          + "".join(f"{ms(median(launch[k]))}      " for k in kinds)
          + f"(median of {args.runs})")
    ftp_connections, ftp_commands = sent["ftp"]
    print(f"   up-to-date run, FTP: {ftp_connections} control connection(s), {ftp_commands}"
          " commands")
    for kind in kinds[1:]:
        requests, connections, handshakes, versions = sent[kind]
        print(f"   up-to-date run, {titles[kind]}: {requests} requests on {connections}"
              f" connection(s), {handshakes} full TLS handshake(s)"
              f" ({', '.join(sorted(versions))})")
    ours = median(fetch["web"])
    loop_t = median([r[0] for r in loop])
    curl_t = median([c[0] for c in curl])
    print()
    print(f"== {BIG_SIZE // winenv.MIB} MiB over HTTPS from nginx, the same rounds"
          f" (median of {args.download_runs})")
    print(f"   Tolvane.exe (web build), its run log (request to in place)   {mbps(BIG_SIZE, ours)}")
    if "before" in kinds:
        print(f"   the --web-before build, the same                             "
              f"{mbps(BIG_SIZE, median(fetch['before']))}")
    print(f"   WinHttpReadLoop.exe, {WEB_READ_BLOCK // winenv.MIB} MiB reads, discarded"
          f" (send to last read) {mbps(BIG_SIZE, loop_t)}"
          f"   whole program {mbps(BIG_SIZE, median([r[1] for r in loop]))}")
    print(f"   WinHttpReadLoop.exe, the same, each block written to a file as it comes  "
          f"{mbps(BIG_SIZE, median([r[0] for r in written]))}")
    print(f"   curl (native, to /dev/null)                                   {mbps(BIG_SIZE, curl_t)}")
    if ours and loop_t:
        print(f"   Tolvane.exe / WinHttpReadLoop.exe: {loop_t / ours:.2f} (goal >= 0.9)")
        if "before" in kinds and median(fetch["before"]):
            print(f"   the --web-before build / WinHttpReadLoop.exe:"
                  f" {loop_t / median(fetch['before']):.2f}")
    if ours and curl_t:
        print(f"   Tolvane.exe / curl: {curl_t / ours:.2f}")
    if failures:
        print(f"   ({len(failures)} WinHttpReadLoop.exe run(s) failed: {failures[0]})")
    if (any(r[2] != BIG_SIZE for r in loop + written)
            or any(c[1] != BIG_SIZE for c in curl)):
        print("   (a yardstick fetched fewer bytes than the file has)")


def _winhttp_loop(stage, local=None):
    """WinHttpReadLoop.exe over the big file, discarding it or writing it to the
    Windows path local: (send to last read, whole program, bytes)."""
    (stage.tools_dir / "out").mkdir(exist_ok=True)
    whole, output = stage.run_capture(
        ["WinHttpReadLoop.exe", winenv.WEB_NAME, "8443", f"/Tessaline/{BIG_NAME}",
         str(WEB_READ_BLOCK)] + ([local] if local else []))
    (stage.tools_dir / "out" / "web-loop.bin").unlink(missing_ok=True)
    fields = dict(item.split("=") for item in output.split())
    return float(fields["transfer_s"]), whole, int(fields["bytes"])


def _curl_https(stage):
    """curl over the big file from the web server: (request to last byte, bytes)."""
    done = subprocess.run(
        ["curl", "-sS", "-o", "/dev/null", "--cacert", str(stage.web_authority),
         "-w", "%{time_pretransfer} %{time_total} %{size_download}",
         f"https://{winenv.WEB_NAME}:8443/Tessaline/{BIG_NAME}"],
        stdout=subprocess.PIPE, check=True)
    pre, total, size = done.stdout.decode().split()
    return float(total) - float(pre), int(float(size))
