"""The builds the web and delay sections run in turns, named by kind: "ftp" (the
FTP build), "web" (the same updater with UpdateUrl) and, with --web-before,
"before" (another web build): which ones, one run of a kind, and what it sent."""
import shutil
from pathlib import Path


def kinds(bench):
    """The builds the web and delay sections run in turns: the FTP build, the web
    build and, with --web-before, another web build."""
    return ["ftp", "web"] + (["before"] if bench.args.web_before else [])


def run(bench, kind):
    stage = bench.stage
    if kind == "before":
        folder = stage.drive / "TolvaneWebBefore"
        if not (folder / "Tolvane.exe").is_file():
            folder.mkdir(parents=True, exist_ok=True)
            shutil.copy2(Path(bench.args.web_before).resolve(), folder / "Tolvane.exe")
        return stage.run_tolvane(bench.args.limit, folder=folder)
    return stage.run_tolvane(bench.args.limit, web=kind == "web")


def sent(bench, kind, marks):
    """What the run of this kind sent since marks (vsftpd's, nginx's)."""
    if kind == "ftp":
        return bench.stage.sent_since(marks[0])
    return bench.stage.web_sent_since(marks[1])
