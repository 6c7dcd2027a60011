#!/usr/bin/env python3
"""Writes an upgrade list for the files of a published release.

usage: make-release.py SERVER_ROOT LISTING

LISTING lines: SPATH <server folder> | CPATH <local folder> | MKDIR <path> |
DFILE <mask> | FILE <server-relative path>. A FILE line becomes
"FILE name size yyyy-mm-dd h:mm:ss AM" from the published file's size and
modification time (local time of this process, seconds rounded down to an even
number, as file stamps keep two-second steps). The list is written to
SERVER_ROOT/Tessaline/UpGradeList.Txt with CR LF line ends.
"""
import os
import sys
import time


def time_text(t):
    # Windows' en-US time form "h:mm:ss tt".
    hour = t.tm_hour % 12 or 12
    return "%d:%02d:%02d %s" % (hour, t.tm_min, t.tm_sec - t.tm_sec % 2, "AM" if t.tm_hour < 12 else "PM")


def main():
    root, listing = sys.argv[1], sys.argv[2]
    out = []
    for raw in open(listing, encoding="ascii"):
        line = raw.rstrip("\r\n")
        if not line:
            continue
        keyword, operand = line.split(" ", 1)
        if keyword != "FILE":
            out.append(line)
            continue
        path = os.path.join(root, operand.lstrip("/"))
        st = os.stat(path)
        t = time.localtime(st.st_mtime)
        out.append("FILE %s %d %s %s" % (os.path.basename(path), st.st_size,
                                          time.strftime("%Y-%m-%d", t), time_text(t)))
    with open(os.path.join(root, "Tessaline", "UpGradeList.Txt"), "w", newline="") as f:
        f.write("".join(l + "\r\n" for l in out))


if __name__ == "__main__":
    main()
