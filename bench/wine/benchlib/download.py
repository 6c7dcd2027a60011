"""download: one 256 MiB file: a run whose list names it (not present locally)
minus an up-to-date run with the same list and the file present, and the time from
the part file's first byte to its full length; against curl (native, same server,
same disk) and WineReadLoop.exe (a bare Winsock loop under the same Wine) for each
--blocks size and for Tolvane.exe's own read size and receive buffer (which
ReadSizes.exe, built from the updater's net/FtpDataConnection.h, prints)."""
import subprocess
import time

import winenv

from .common import (BIG_LIST_ENTRY, BIG_NAME, BIG_SIZE, big_file, cpu, logged_download,
                     mbps, median, ms)


def tolvane_read_sizes(stage):
    """The read size of Tolvane.exe's downloads and the data socket's receive buffer
    it asks for, as ReadSizes.exe (built from the same header) prints them."""
    _, output = stage.run_capture(["ReadSizes.exe"])
    fields = dict(item.split("=") for item in output.split())
    return int(fields["block"]), int(fields["receive_buffer"])


def run(bench):
    stage, args = bench.stage, bench.args
    big = big_file(stage)
    stage.publish_list(
        f"SPATH /Tessaline\r\nCPATH C:\\Ombrix\\Tessaline\r\n{BIG_LIST_ENTRY}\r\n".encode())
    stage.hold_desktop(True)
    local = stage.product / BIG_NAME
    part = stage.product / "~tv*.tmp"  # the part file, under a name of the program's choosing

    fetches, current, logged = [], [], []
    log = stage.product / "Tolvane.log"
    for _ in range(args.download_runs):
        local.unlink(missing_ok=True)
        log.unlink(missing_ok=True)
        fetch = stage.run_tolvane(args.limit, watch=part, watch_size=BIG_SIZE)
        fetch.fetched = local.is_file() and local.stat().st_size == BIG_SIZE
        fetches.append(fetch)
        # The program's own account: PASV to the file in place, by its monotonic clock.
        seconds = logged_download(log)
        if seconds is not None:
            logged.append(seconds)
        current.append(stage.run_tolvane(args.limit))
    if not all(f.fetched for f in fetches):
        print("   (a run did not leave the complete file in place)")
    if fetches[-1].fetched and subprocess.run(["cmp", "-s", str(big), str(local)]).returncode:
        print("   (the fetched file differs from the server's)")
    local.unlink(missing_ok=True)

    out_dir = stage.tools_dir / "out"
    out_dir.mkdir(exist_ok=True)
    curl = []
    for _ in range(args.download_runs):
        target = out_dir / "curl.bin"
        start = time.monotonic()
        done = subprocess.run(
            ["curl", "-sS", "-o", str(target), "-w",
             "%{time_pretransfer} %{time_total} %{size_download}",
             f"ftp://{stage.address}/Tessaline/{BIG_NAME}"],
            stdout=subprocess.PIPE, check=True)
        whole = time.monotonic() - start
        pre, total, size = done.stdout.decode().split()
        curl.append((float(total) - float(pre), whole, int(float(size))))
        target.unlink()
    # Each block size with the system's default socket buffer, Tolvane.exe's own
    # block among them, and its own block with its own receive buffer.
    own = tolvane_read_sizes(stage)
    blocks = args.blocks if own[0] in args.blocks else [own[0]] + args.blocks
    shapes = [(block, 0) for block in blocks] + [own]
    loops = {}
    loop_failures = []
    for shape in shapes:
        loops[shape] = []
        for _ in range(args.download_runs):
            command = ["WineReadLoop.exe", stage.address, f"/Tessaline/{BIG_NAME}",
                       "C:\\bench\\out\\loop.bin", str(shape[0])]
            if shape[1]:
                command.append(str(shape[1]))
            try:
                whole, output = stage.run_capture(command)
            except RuntimeError as failure:
                loop_failures.append(str(failure).strip())
                continue
            fields = dict(item.split("=") for item in output.split())
            loops[shape].append((float(fields["transfer_s"]), whole, int(fields["bytes"]),
                                 float(fields["fetch_s"])))
            (out_dir / "loop.bin").unlink()

    print()
    print(f"== download of one {BIG_SIZE // winenv.MIB} MiB file from vsftpd on loopback"
          f" (median of {args.download_runs})")
    print("                                               transfer only      whole command")
    fetch_t = median([f.launch for f in fetches])
    current_t = median([c.launch for c in current])
    if fetch_t is not None and current_t is not None:
        transfer = mbps(BIG_SIZE, fetch_t - current_t)
        print(f"   Tolvane.exe, fetch run - up-to-date run    {transfer}"
              f"       ({ms(fetch_t)} - {ms(current_t)})")
    windows = [f.part_full - f.part_first for f in fetches
               if f.part_first is not None and f.part_full is not None]
    if windows:
        window = mbps(BIG_SIZE, median(windows))
        print(f"   Tolvane.exe, part file first to last byte  {window}")
    ours = median(logged)
    if ours is not None:
        print(f"   Tolvane.exe, its run log (PASV to in place) {mbps(BIG_SIZE, ours)}"
              f"       (runs: {', '.join(f'{BIG_SIZE / t / 1e6:.0f}' for t in sorted(logged))})")
    print(f"   cpu of the fetch (fetch run - up-to-date run): {cpu(fetches, current)}")
    curl_t = median([c[0] for c in curl])
    print(f"   curl (native)                              "
          f"{mbps(BIG_SIZE, curl_t)}"
          f"       {mbps(BIG_SIZE, median([c[1] for c in curl]))}")
    for (block, buffer), runs in loops.items():
        size = f"{block // 1024} KiB" if block % 1024 == 0 else f"{block} B"
        label = f"WineReadLoop.exe, {size} reads"
        if buffer:
            label += f", {buffer // winenv.MIB} MiB buffer"
        if (block, buffer) == own:
            label += " (Tolvane's)"
        print(f"   {label:<42} {mbps(BIG_SIZE, median([r[0] for r in runs]))}"
              f"       {mbps(BIG_SIZE, median([r[1] for r in runs]))}"
              f"   PASV to in place {mbps(BIG_SIZE, median([r[3] for r in runs]))}")
    if ours is not None and curl_t:
        print(f"   Tolvane.exe / curl: {curl_t / ours:.2f} (goal >= 1.0)")
        for (block, buffer), runs in loops.items():
            if block == own[0]:
                loop_t = median([r[3] for r in runs])  # the span of Tolvane's log figure
                if loop_t is None:
                    continue
                what = f"{buffer // winenv.MIB} MiB buffer" if buffer else "default buffer"
                print(f"   Tolvane.exe / WineReadLoop.exe, same block, {what}:"
                      f" {loop_t / ours:.2f} (goal >= 0.9)")
    if loop_failures:
        print(f"   ({len(loop_failures)} WineReadLoop.exe run(s) failed: {loop_failures[0]})")
    short = [r for runs in loops.values() for r in runs if r[2] != BIG_SIZE]
    short += [c for c in curl if c[2] != BIG_SIZE]
    if short:
        print("   (a yardstick fetched fewer bytes than the file has)")
