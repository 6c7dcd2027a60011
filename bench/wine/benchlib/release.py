"""release: a release of 1,000 files (256 MiB) over an installed old release of the
same names, the list with a SERIAL line: the time from the run log's last download
line to its line for the main client's start, which holds what the run does once
every file is fetched (with this program's commit, the journal and the renames), by
this build and, in turns, by the --before build; and the up-to-date run of the same
release once it is in (nothing to fetch), to the launch, by both builds.
--release-runs rounds; the old release is copied back before each commit run."""
import calendar
import os
import re
import shutil
import time
from pathlib import Path

import winenv

from .common import BIG_SIZE, BIG_STAMP, INSTALLED_FILES, median, ms, spread


def run(bench):
    """A release of INSTALLED_FILES files (BIG_SIZE in all) over an old release of
    the same names: what a run takes from its last download to the main client's
    start (by the run log's stamps), this build and the --before build in turns;
    then the up-to-date run of the installed release by both."""
    stage, args = bench.stage, bench.args
    stage.hold_desktop(True)
    names, new_folder, old_folder = _release_sets(stage)
    size = BIG_SIZE // INSTALLED_FILES
    listed = "".join(f"FILE {name} {size} 2026-12-01 3:04:06 PM\r\n" for name in names)
    stage.publish_list((
        "SERIAL 1\r\nSPATH /Tessaline/release\r\nCPATH C:\\Ombrix\\Tessaline\\release\r\n"
        + listed).encode())
    builds = [("this build", None)]
    if args.before:
        folder = stage.drive / "TolvaneBefore"
        folder.mkdir(parents=True, exist_ok=True)
        shutil.copy2(Path(args.before).resolve(), folder / "Tolvane.exe")
        builds.append(("the --before build", folder))
    installed = stage.product / "release"
    state = stage.product / "ReleaseState"
    log = stage.product / "Tolvane.log"
    commit = {label: [] for label, _ in builds}
    fetch = {label: [] for label, _ in builds}
    before = {label: [] for label, _ in builds}
    renames = {label: [] for label, _ in builds}
    launch = {label: [] for label, _ in builds}
    notes = []
    for round_ in range(args.release_runs):
        for label, folder in builds:
            shutil.rmtree(installed, ignore_errors=True)
            shutil.rmtree(state, ignore_errors=True)
            shutil.copytree(old_folder, installed)
            log.unlink(missing_ok=True)
            result = stage.run_tolvane(args.limit, folder=folder)
            text = log.read_text(errors="replace") if log.is_file() else ""
            marks = _release_marks(text)
            whole = _same_files(names, new_folder, installed)
            if "last" in marks and "started" in marks and whole:
                commit[label].append(marks["started"] - marks["last"])
                fetch[label].append(marks["last"] - marks["first"])
                before[label].append(marks["first"] - marks["begin"])
                if "committing" in marks and "committed" in marks:
                    renames[label].append(marks["committed"] - marks["committing"])
                launch[label].append(result.created)
            else:
                notes.append(f"{label}, round {round_ + 1}: "
                             + ("the new release is not in place" if not whole
                                else "no download or start line in the run log"))
    current = {label: [] for label, _ in builds}
    for label, folder in builds:
        stage.run_tolvane(args.limit, folder=folder)  # warm-up, the logo once for today
    for _ in range(args.runs):
        for label, folder in builds:
            current[label].append(stage.run_tolvane(args.limit, folder=folder).created)
    shutil.rmtree(installed, ignore_errors=True)
    shutil.rmtree(state, ignore_errors=True)

    print()
    print(f"== a release of {INSTALLED_FILES} files ({BIG_SIZE // winenv.MIB} MiB) over an old"
          " release of the same names, list with SERIAL, in turns")
    print("                                      " + "".join(f"{label:<22}" for label, _ in builds))
    print("   last download to the main client's start (run log), median of"
          f" {args.release_runs} (range)")
    print("                                      "
          + "".join(f"{ms(median(commit[label]))} ({spread(commit[label]):>11}) "
                    for label, _ in builds))
    print("   of which the commit (its \"committing\" line to \"committed\")")
    print("                                      "
          + "".join((f"{ms(median(renames[label]))} ({spread(renames[label]):>11}) "
                     if renames[label] else f"{'-':>10}{'':12}")
                    for label, _ in builds))
    print("   first download to the last (the fetch, each file in place or staged)")
    print("                                      "
          + "".join(f"{ms(median(fetch[label]))} ({spread(fetch[label]):>11}) "
                    for label, _ in builds))
    print("   the run log's first line to the first download (login, list, each row checked)")
    print("                                      "
          + "".join(f"{ms(median(before[label]))} ({spread(before[label]):>11}) "
                    for label, _ in builds))
    print("   start to the launch of the commit run"
          + "".join(f"{ms(median(launch[label]))}               " for label, _ in builds))
    print(f"   up-to-date run of the release, start to the launch, median of {args.runs} (range)")
    print("                                      "
          + "".join(f"{ms(median(current[label]))} ({spread(current[label]):>11}) "
                    for label, _ in builds))
    for note in notes:
        print(f"   ({note})")


def _release_sets(stage):
    """The release's names, the new files on the server and the old ones in a
    folder of the stage (made once): each file its own bytes, the old ones older."""
    size = BIG_SIZE // INSTALLED_FILES
    names = [f"r{n:04d}.bin" for n in range(INSTALLED_FILES)]
    new_folder = stage.server_root / "Tessaline" / "release"
    old_folder = stage.build / "release-old"
    for folder, stamp in ((new_folder, BIG_STAMP), (old_folder, BIG_STAMP - 30 * 86400)):
        folder.mkdir(parents=True, exist_ok=True)
        for name in names:
            path = folder / name
            if not path.is_file() or path.stat().st_size != size:
                path.write_bytes(os.urandom(size))
            os.utime(path, (stamp, stamp))
            os.chmod(path, 0o644)
    os.chmod(new_folder, 0o755)
    return names, new_folder, old_folder


def _same_files(names, expected, installed):
    """Whether every installed file holds the expected bytes (sizes for all, bytes
    for a sample: the first, the middle and the last)."""
    try:
        if any((installed / n).stat().st_size != (expected / n).stat().st_size for n in names):
            return False
        for name in (names[0], names[len(names) // 2], names[-1]):
            if (installed / name).read_bytes() != (expected / name).read_bytes():
                return False
    except OSError:
        return False
    return True


def _release_marks(text):
    """Seconds (by the run log's stamps) of its first line, its first and last
    download lines, its line for the main client's start and, from a build that
    commits releases, the commit's start and end lines."""
    def at(line):
        stamp = time.strptime(line[:19], "%Y-%m-%d %H:%M:%S")
        return calendar.timegm(stamp) + int(line[20:23]) / 1000.0
    marks = {}
    for line in text.splitlines():
        if not re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ", line):
            continue
        event = line[24:]
        marks.setdefault("begin", at(line))
        if event.startswith("download /"):
            marks.setdefault("first", at(line))
            marks["last"] = at(line)
        elif event.startswith("release: ") and event.endswith("committing"):
            marks["committing"] = at(line)
        elif event.startswith("release committed"):
            marks["committed"] = at(line)
        elif event.startswith("started "):
            marks["started"] = at(line)
    return marks
