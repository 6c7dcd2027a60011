"""signed: what checking signed releases costs: the 256 MiB download (SHA-256 as
it arrives) and the up-to-date run (one more fetch, the list's signature) by the
same updater built with a throwaway release key (TolvaneSigned, key made in the
build folder), in turns with the plain build over the same signed lists; the
connections and FTP commands of each up-to-date run (vsftpd logs them when this
section runs); and an installation of 1,000 files (256 MiB) current by size and
stamp under a signed list: the plain build, the keyed build's first run (each file
hashed once) and its second (the kept results trusted)."""
import hashlib
import os
import shutil
import time

import winenv

from .common import (BIG_LIST_ENTRY, BIG_NAME, BIG_SIZE, BIG_STAMP, INSTALLATION_RUNS,
                     INSTALLED_FILES, big_file, logged_download, mbps, median, mib, ms)


def run(bench):
    """The same runs by the build with a release key (every list signed, SHA256 lines
    for files) and by the plain build, in turns, over the same signed lists."""
    stage, args = bench.stage, bench.args
    program, key = stage.signed_program
    if not program.is_file() or not key.is_file():
        print("\n== signed releases: the signed build is missing (leave out --no-build)")
        return
    # Hashed in blocks: a 256 MiB read would stay in this process's resident size,
    # which every program it starts inherits as its starting peak (ru_maxrss).
    digest = hashlib.sha256()
    with open(big_file(stage), "rb") as big:
        for block in iter(lambda: big.read(winenv.MIB), b""):
            digest.update(block)
    digest = digest.hexdigest()
    stage.hold_desktop(True)
    local = stage.product / BIG_NAME
    log = stage.product / "Tolvane.log"
    serial = int(time.time())

    def publish(with_file, extra=""):
        nonlocal serial
        serial += 1  # each list newer than the last one accepted
        text = f"SERIAL {serial}\r\nSPATH /Tessaline\r\nCPATH C:\\Ombrix\\Tessaline\r\n"
        if with_file:
            text += f"SHA256 {digest}\r\n{BIG_LIST_ENTRY}\r\n"
        text += extra
        stage.publish_list(text.encode(), key)

    fetch = {False: [], True: []}
    refused = 0
    for _ in range(args.download_runs):
        for signed in (False, True):
            publish(True)
            local.unlink(missing_ok=True)
            log.unlink(missing_ok=True)
            stage.run_tolvane(args.limit, signed=signed)
            seconds = logged_download(log)
            if seconds is None:
                refused += 1
            else:
                fetch[signed].append(seconds)
    publish(False)
    launch = {False: [], True: []}
    sent = {}
    for signed in (False, True):
        stage.run_tolvane(args.limit, signed=signed)  # the logo, once for today
    for _ in range(args.runs):
        for signed in (False, True):
            mark = stage.server_log_mark()
            launch[signed].append(stage.run_tolvane(args.limit, signed=signed).created)
            sent[signed] = stage.sent_since(mark)
    installation = _installation(bench, publish)

    print()
    print("== signed releases: the build with a release key against the plain build,"
          " same signed lists, in turns")
    print("                                  plain build     build with a release key")
    print(f"   256 MiB download (run log)     {mbps(BIG_SIZE, median(fetch[False]))}"
          f"      {mbps(BIG_SIZE, median(fetch[True]))}"
          f"   (median of {args.download_runs})")
    print(f"   up-to-date run, to the launch  {ms(median(launch[False]))}"
          f"      {ms(median(launch[True]))}   (median of {args.runs})")
    print(f"   up-to-date run, connections    {sent[False][0]:7d}         {sent[True][0]:7d}"
          "   (from the server's log)")
    print(f"   up-to-date run, FTP commands   {sent[False][1]:7d}         {sent[True][1]:7d}")
    if refused:
        print(f"   ({refused} run(s) did not install the file)")
    files, total, rows = installation
    print()
    print(f"== signed releases: an installed release of {files} files, {total // winenv.MIB} MiB,"
          " current by size and stamp, nothing to fetch")
    print("                                  to the launch   CPU: Tolvane.exe  wineserver"
          "   peak memory (sampled)")
    for label, runs in rows:
        print(f"   {label:<31}{ms(median([r.created for r in runs]))}"
              f"      {median([r.cpu for r in runs]):6.2f} s"
              f"   {median([r.others_cpu.get('wineserver', 0.0) for r in runs]):6.2f} s"
              f"   {mib(median([r.maxrss_kib for r in runs]))}"
              f" ({mib(median([r.hwm_kib for r in runs]))})   (median of {len(runs)})")


def _installation(bench, publish):
    """An installation of INSTALLED_FILES files totalling 256 MiB, already current
    by size and stamp, under a signed list with a digest for each: the plain build
    (nothing to hash), the first run of the build with a release key (each file
    hashed once, the results kept) and its second run (the kept results trusted).
    The kept release state is removed before each first run."""
    stage, args = bench.stage, bench.args
    folder = stage.product / "inst"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    size = BIG_SIZE // INSTALLED_FILES
    lines = []
    for n in range(INSTALLED_FILES):
        name = f"f{n:04d}.bin"
        data = os.urandom(size)
        path = folder / name
        path.write_bytes(data)
        os.utime(path, (BIG_STAMP, BIG_STAMP))
        lines.append(f"SHA256 {hashlib.sha256(data).hexdigest()}\r\n"
                     f"FILE {name} {size} 2026-12-01 3:04:06 PM\r\n")
    entries = ("SPATH /Tessaline/inst\r\nCPATH C:\\Ombrix\\Tessaline\\inst\r\n"
               + "".join(lines))
    state = stage.product / "ReleaseState"
    log = stage.product / "Tolvane.log"
    plain, first, second = [], [], []
    for _ in range(INSTALLATION_RUNS):
        publish(False, entries)
        shutil.rmtree(state, ignore_errors=True)
        plain.append(stage.run_tolvane(args.limit, signed=False))
        log.unlink(missing_ok=True)
        first.append(stage.run_tolvane(args.limit, signed=True))
        checked = log.read_text(errors="replace").count("checked against its digest once")
        if checked != INSTALLED_FILES:
            print(f"   (the first keyed run checked {checked} files, not {INSTALLED_FILES})")
        second.append(stage.run_tolvane(args.limit, signed=True))
    shutil.rmtree(folder, ignore_errors=True)
    shutil.rmtree(state, ignore_errors=True)
    return INSTALLED_FILES, BIG_SIZE, [
        ("plain build", plain),
        ("key: first run (hashes each)", first),
        ("key: second run (kept results)", second)]
