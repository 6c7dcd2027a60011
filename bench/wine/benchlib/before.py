"""--before EXE: up-to-date runs by this build and by another Tolvane.exe built with
the same settings, in turns, for before and after figures; with --system-account,
vsftpd's CPU per run too."""
import shutil
import time
from pathlib import Path

from .common import TWO_LINES, median, ms


def run(bench):
    """Up-to-date runs by this build and by the --before build (the same settings),
    in turns: the launch and, with --system-account, vsftpd's CPU per run."""
    stage, args = bench.stage, bench.args
    other = Path(args.before).resolve()
    folder = stage.drive / "TolvaneBefore"
    folder.mkdir(parents=True, exist_ok=True)
    shutil.copy2(other, folder / "Tolvane.exe")
    stage.publish_list(TWO_LINES)
    stage.hold_desktop(True)
    for before in (False, True):
        stage.run_tolvane(args.limit, folder=folder if before else None)  # warm-up, logo
    launch = {False: [], True: []}
    cpu = {False: [], True: []}
    for _ in range(args.runs):
        for before in (False, True):
            used = stage.server_cpu()
            launch[before].append(
                stage.run_tolvane(args.limit, folder=folder if before else None).created)
            time.sleep(0.3)  # the session's process ends and is reaped
            cpu[before].append(stage.server_cpu() - used)
    print()
    login = "a system account" if stage.system_account else "anonymous"
    print(f"== up-to-date run against {other} (same settings, login {login}), in turns,"
          f" median of {args.runs}")
    print("                                  this build      the --before build")
    print(f"   start to the launch            {ms(median(launch[False]))}"
          f"      {ms(median(launch[True]))}")
    if stage.system_account:
        print(f"   vsftpd CPU per run             {ms(median(cpu[False]))}"
              f"      {ms(median(cpu[True]))}")
