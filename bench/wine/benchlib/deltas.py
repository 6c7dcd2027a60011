"""deltas: a real release history published with tolvane-publish gen twice (R1, then
R2 with its compressed files and patches against R1), served by vsftpd, and an
installation of R1 updated to R2 by Tolvane.exe under Wine in four ways, in turns:
"patch" (R1 installed: each changed file comes as its patch), "compressed" (the
changed files removed from the installation: no base, each comes as its compressed
file), "whole, forms gone" (R1 installed, the compressed files and patches removed
from the server but still listed: each patch and compressed file is asked for,
missing, and the whole file comes in the same run) and "whole, none listed" (the
list without ZSTD and PATCH lines, as every release was before: the reference).
Each on loopback, on a 100 Mbit/s line (vsftpd's own cap, anon_max_rate, at
12,500,000 bytes a second per transfer) and on that line with 20 ms of round trip
(vsftpd moved behind bench/update/delay-relay.py --handshake, as the delay section
does, FTP alone): each form asked for costs round trips. For each: the bytes
vsftpd sent of the release's files (its transfer log), the run's start to
Tolvane.exe's exit, the download step (the sum of the run log's "in N ms" of the
release's rows), the forms the run log names, the peak memory, the run's FTP
commands, and on loopback the fetched bytes' time at 100 Mbit/s (bytes x 8 / 10^8)
beside the capped line's.

The history: Tolvane.exe win64 as shipped (stripped) at two commits
(--deltas-history, a folder bench/deltas/build-history made; made there if
missing), Debian 12's grubx64.efi, gcdx64.efi and systemd-bootx64.efi of two
updates (--deltas-pairs, fetched there with apt-get download if missing, as
bench/deltas/run-bench does), and four 1 MiB files that do not change."""
import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import winenv

from .common import median, mib, ms, spread

# A line of 100 Mbit/s, in bytes a second.
LINE_RATE = 100_000_000 // 8
HISTORY_COMMITS = ["0bca25b", "6ec6ef3"]
DEBIAN_NAMES = ["grubx64.efi", "gcdx64.efi", "systemd-bootx64.efi"]
OTHER_FILES = [f"data-{n}.bin" for n in range(1, 5)]
# The releases' stamps (UTC, the prefix's zone): the files that change take R2's.
R1_STAMP = "2026-11-02 09:30:00 UTC"
R2_STAMP = "2026-12-01 15:04:06 UTC"
FOLDER = "deltas"
MODES = ["patch", "compressed", "whole, forms gone", "whole, none listed"]
# Each line: its name, vsftpd's cap in bytes a second, the relay's added round trip.
LINES = [("loopback", None, None), ("100 Mbit/s", LINE_RATE, None),
         ("100M, 20 ms", LINE_RATE, 20)]
TRANSFER = re.compile(r'(?:OK|FAIL) DOWNLOAD: Client "[^"]*", "([^"]*)", (\d+) bytes')
DOWNLOAD_LINE = re.compile(r"download (/\S+) to .*: \d+ bytes(?: after the \d+ kept)? in (\d+) ms,"
                           r" (the patch|the compressed file|the whole file)")


def run(bench):
    stage, args = bench.stage, bench.args
    changed, work = _release(bench)
    names = [name for name, _, _ in changed] + OTHER_FILES
    served = stage.server_root / "Tessaline" / FOLDER
    aside = work / "forms-aside"
    listed = (work / "staged" / "Tessaline" / "UpGradeList.Txt").read_bytes()
    unlisted = b"".join(line for line in listed.splitlines(keepends=True)
                        if not line.startswith((b"ZSTD ", b"PATCH ")))
    installed = stage.product / FOLDER
    log = stage.product / "Tolvane.log"
    stage.hold_desktop(True)

    def prepare(mode):
        shutil.rmtree(installed, ignore_errors=True)
        shutil.copytree(work / "r1", installed)
        if mode == "compressed":
            for name, _, _ in changed:
                (installed / name).unlink()
        for form in aside.iterdir():
            shutil.move(str(form), served / form.name)
        if mode == "whole, forms gone":
            for form in list(served.glob("*.zst")) + list(served.glob("*.zpatch")):
                shutil.move(str(form), aside / form.name)
        stage.publish_list(unlisted if mode == "whole, none listed" else listed)
        log.unlink(missing_ok=True)

    figures = {}
    notes = []
    try:
        for line, rate, delay_ms in LINES:
            stage.throttle_vsftpd(rate, delay_ms)
            prepare("patch")
            stage.run_tolvane(args.limit)  # warm-up; the logo once for today
            for _ in range(args.deltas_runs):
                for mode in MODES:
                    prepare(mode)
                    mark = stage.server_log_mark()
                    result = stage.run_tolvane(args.limit)
                    sent = _sent_since(stage, mark)
                    _, commands = stage.sent_since(mark)
                    text = log.read_text(errors="replace") if log.is_file() else ""
                    step, forms = _downloads(text)
                    whole = all(_same(installed / name, work / "r2" / name) for name in names)
                    if not whole or result.stopped:
                        notes.append(f"{line}, {mode}: "
                                     + ("stopped at the limit" if result.stopped
                                        else "R2 is not in place"))
                        continue
                    figures.setdefault((line, mode), []).append({
                        "bytes": sum(b for path, b in sent if _of_release(path)),
                        "exit": result.exit, "step": step, "forms": forms,
                        "peak": result.maxrss_kib, "commands": commands})
    finally:
        stage.throttle_vsftpd(None)
        for form in aside.iterdir():
            shutil.move(str(form), served / form.name)
        shutil.rmtree(installed, ignore_errors=True)
    _print(changed, names, work, figures, notes, args.deltas_runs)


def _print(changed, names, work, figures, notes, runs):
    whole_changed = sum((work / "r2" / name).stat().st_size for name, _, _ in changed)
    release = sum((work / "r2" / name).stat().st_size for name in names)
    print()
    print(f"== deltas: an installation of R1 updated to R2 ({len(names)} files, {release:,}"
          f" bytes; {len(changed)} changed, {whole_changed:,} bytes), four ways in turns,"
          f" median of {runs}")
    for name, old, new in changed:
        print(f"   {name:<20} {old.stat().st_size:>10,} -> {new.stat().st_size:>10,}"
              f"   ({old.name} -> {new.name})")
    print("   fetched: bytes vsftpd sent of the release's files (its transfer log); run: start"
          " to Tolvane.exe's exit;")
    print("   download: the run log's rows' \"in N ms\" summed; at 100 Mbit/s: fetched x 8 /"
          " 10^8; peak: ru_maxrss;")
    print("   commands: FTP commands of the whole run (vsftpd's log)")
    print(f"   {'line':<11} {'way':<19} {'forms (run log)':<22} {'fetched':>11} {'of whole':>8}"
          f" {'run':>10} {'download (range)':>25} {'at 100 Mbit/s':>13} {'peak':>10}"
          f" {'commands':>8}")
    for line, _, _ in LINES:
        for mode in MODES:
            rows = figures.get((line, mode), [])
            if not rows:
                print(f"   {line:<11} {mode:<19} (no complete run)")
                continue
            fetched = int(median([r["bytes"] for r in rows]))
            forms = rows[-1]["forms"]
            said = ", ".join(f"{count} {form}" for form, count in sorted(forms.items()))
            computed = f"{fetched * 8 / 1e8 * 1000:10.0f} ms" if line == "loopback" else ""
            print(f"   {line:<11} {mode:<19} {said:<22} {fetched:>11,}"
                  f" {fetched / whole_changed:>8.1%} {ms(median([r['exit'] for r in rows]))}"
                  f" {ms(median([r['step'] for r in rows]))}"
                  f" {'(' + spread([r['step'] for r in rows]) + ')':>15} {computed:>13}"
                  f" {mib(max(r['peak'] for r in rows))}"
                  f" {int(median([r['commands'] for r in rows])):>8}")
    for note in notes:
        print(f"   ({note})")


def _release(bench):
    """The two releases written by gen in the stage's build folder (R1's files,
    stamped as listed, in r1/; R2's in r2/), staged, and R2 with its forms on the
    server under /Tessaline/deltas/ beside the customer folder. Returns the
    changed files as (name, R1 file, R2 file) and the work folder."""
    stage, args = bench.stage, bench.args
    history = sorted((_tolvane_history(args) / "stripped").glob("*.exe"))[-2:]
    changed = [("Tolvane.exe", history[0], history[1])]
    for name in DEBIAN_NAMES:
        versions = sorted((_debian_pairs(args) / "histories" / name).iterdir())[-2:]
        changed.append((name, versions[0], versions[1]))
    work = stage.build / "deltas-release"
    shutil.rmtree(work, ignore_errors=True)
    files = work / "release" / "Tessaline" / FOLDER
    files.mkdir(parents=True)
    (work / "forms-aside").mkdir()
    (work / "mapping.txt").write_text(f"/Tessaline/{FOLDER}/ = C:\\Ombrix\\Tessaline\\{FOLDER}\\\n")
    for name in OTHER_FILES:
        (files / name).write_bytes(os.urandom(winenv.MIB))
    publish = _publisher(args)

    def gen(number, which):
        for name, old, new in changed:
            shutil.copyfile(old if which == 0 else new, files / name)
            _touch(files / name, R1_STAMP if which == 0 else R2_STAMP)
        if which == 0:
            for name in OTHER_FILES:
                _touch(files / name, R1_STAMP)
        _quiet([str(publish), "gen", str(work / "release"), str(work / "mapping.txt"),
                "--tz", "UTC", "--time-format", "en-US"])
        shutil.copytree(files, work / f"r{number}", copy_function=shutil.copy2)

    gen(1, 0)
    gen(2, 1)
    _quiet([str(publish), "stage", str(work / "release"), str(work / "staged")])
    served = stage.server_root / "Tessaline" / FOLDER
    shutil.rmtree(served, ignore_errors=True)
    shutil.copytree(work / "staged" / "Tessaline" / FOLDER, served, copy_function=shutil.copy2)
    # Runs whose last fetch is from this folder look for the customer folder under it.
    shutil.copytree(stage.customer, served / "CompanyCode" / winenv.COMPANY)
    for path in [served, *served.rglob("*")]:
        os.chmod(path, 0o755 if path.is_dir() else 0o644)
    return changed, work


def _quiet(command):
    """A publisher's command whose output is shown only when it fails (its notes
    on the release, which has no customer folder of its own, say nothing here)."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if done.returncode != 0:
        raise SystemExit(f"{' '.join(command[:2])} failed:\n{done.stdout.decode()}")


def _touch(path, stamp):
    subprocess.run(["touch", "-d", stamp, str(path)], check=True)


def _publisher(args):
    """tolvane-publish, natively built in build/native (built there if missing)."""
    tool = winenv.REPO / "build" / "native" / "tools" / "tolvane-publish"
    if not tool.is_file():
        print("== building tolvane-publish in build/native")
        subprocess.run(["cmake", "--preset", "native"], cwd=winenv.REPO, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "build/native", "-j2", "--target", "tolvane-publish"],
                       cwd=winenv.REPO, check=True, stdout=subprocess.DEVNULL)
    return tool


def _tolvane_history(args):
    folder = Path(args.deltas_history).resolve()
    if len(list((folder / "stripped").glob("*.exe"))) < 2:
        print(f"== building Tolvane.exe at {', '.join(HISTORY_COMMITS)} in {folder}")
        subprocess.run([str(winenv.REPO / "bench" / "deltas" / "build-history"), str(folder),
                        *HISTORY_COMMITS], check=True, stdout=subprocess.DEVNULL)
    return folder


def _debian_pairs(args):
    folder = Path(args.deltas_pairs).resolve()
    if not all((folder / "histories" / name).is_dir() for name in DEBIAN_NAMES):
        # bench/deltas/run-bench fetches and unpacks them; its code, not a copy.
        path = str(winenv.REPO / "bench" / "deltas" / "run-bench")
        loader = importlib.machinery.SourceFileLoader("deltas_run_bench", path)
        module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name,
                                                                                 loader))
        loader.exec_module(module)
        module.fetch_debian_pairs(str(folder))
    return folder


def _sent_since(stage, mark):
    """(path, bytes) of each transfer vsftpd logged after mark, once its log has
    settled: a session logs its transfer as it ends, which may be after the run."""
    path = stage.state / "vsftpd.log"
    size, steady = -1, time.monotonic()
    while time.monotonic() - steady < 0.3:
        now = path.stat().st_size if path.is_file() else 0
        if now != size:
            size, steady = now, time.monotonic()
        time.sleep(0.05)
    with open(path, "rb") as f:
        f.seek(mark)
        text = f.read().decode(errors="replace")
    return [(m.group(1), int(m.group(2))) for m in TRANSFER.finditer(text)]


def _of_release(path):
    return path.startswith(f"/Tessaline/{FOLDER}/") and "/CompanyCode/" not in path


def _downloads(text):
    """The download step's milliseconds summed over the release's rows, in seconds,
    and how many came in each form, by the run log."""
    total, forms = 0, {}
    for m in DOWNLOAD_LINE.finditer(text):
        if not _of_release(m.group(1)):
            continue
        total += int(m.group(2))
        form = {"the patch": "patch", "the compressed file": "compressed"}.get(m.group(3), "whole")
        forms[form] = forms.get(form, 0) + 1
    return total / 1000.0, forms


def _same(a, b):
    try:
        return a.stat().st_size == b.stat().st_size and a.read_bytes() == b.read_bytes()
    except OSError:
        return False
