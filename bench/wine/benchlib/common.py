"""What more than one section of run-bench uses: the 256 MiB file and the 2-line
list, the figures' formats, the run log's download time and the CPU line, and the
Bench every section is given."""
import calendar
import os
import re
import statistics

import winenv

BIG_NAME = "big256.bin"
BIG_SIZE = 256 * winenv.MIB
# The big file's stamp on the server and in the list (UTC, the prefix's zone).
BIG_STAMP = calendar.timegm((2026, 12, 1, 15, 4, 6))
BIG_LIST_ENTRY = f"FILE {BIG_NAME} {BIG_SIZE} 2026-12-01 3:04:06 PM"
# The signed and release sections' installations: this many files totalling
# BIG_SIZE, the signed one run this many times.
INSTALLED_FILES = 1000
INSTALLATION_RUNS = 3
TWO_LINES = b"SPATH /Tessaline/bin\r\nCPATH C:\\Ombrix\\Tessaline\\bin\r\n"


class Bench:
    """What every section is given: the stage, the command line's options, and what
    one section leaves for a later one (the startup section's up-to-date runs, which
    the long lists measure against)."""

    def __init__(self, stage, args):
        self.stage = stage
        self.args = args
        self.two_line_runs = []


def mbps(size, seconds):
    return f"{size / seconds / 1e6:7.0f} MB/s" if seconds and seconds > 0 else "      -"


def ms(seconds):
    return f"{seconds * 1000:7.0f} ms" if seconds is not None else "      -"


def mib(kib):
    return f"{kib / 1024:6.1f} MiB"


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{min(values) * 1000:.0f}-{max(values) * 1000:.0f} ms"


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def big_file(stage):
    """The 256 MiB file on the server, made once."""
    big = stage.server_root / "Tessaline" / BIG_NAME
    if not big.is_file() or big.stat().st_size != BIG_SIZE:
        with open(big, "wb") as out:
            for _ in range(BIG_SIZE // winenv.MIB):
                out.write(os.urandom(winenv.MIB))
    os.utime(big, (BIG_STAMP, BIG_STAMP))
    os.chmod(big, 0o644)
    return big


def logged_download(log):
    """Seconds of the big file's download by Tolvane.exe's run log, if it was installed."""
    text = log.read_text(errors="replace") if log.is_file() else ""
    found = re.findall(rf"{BIG_NAME}: {BIG_SIZE} bytes in (\d+) ms, installed", text)
    return int(found[-1]) / 1000.0 if found else None


def cpu(runs, baseline=None):
    """Median CPU seconds of Tolvane.exe, Xvfb and the wineserver over runs, less
    the baseline runs' (paired)."""
    def of(run, name):
        return run.cpu if name == "Tolvane.exe" else run.others_cpu.get(name, 0.0)
    parts = []
    for name in ("Tolvane.exe", "Xvfb", "wineserver"):
        values = [of(r, name) - (of(b, name) if baseline else 0.0)
                  for r, b in zip(runs, baseline or runs)]
        parts.append(f"{name} {median(values):.2f} s")
    return ", ".join(parts)
