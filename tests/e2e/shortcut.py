#!/usr/bin/python3
"""Prints a Windows shortcut's (.lnk) target and working folder, one a line:

    target=C:\\users\\...\\Tolvane.exe
    folder=C:\\users\\...

read from the file as the shell reads it (Shell Link Binary File Format,
[MS-SHLLINK]): the header's flags, the item list skipped, the target from the
link information's local base path and common path suffix, the working folder
from the string data. Exits 1 naming what the file lacks."""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR = 0x1, 0x2, 0x4, 0x8, 0x10
IS_UNICODE = 0x80
LINK_CLSID = bytes.fromhex("0114020000000000c000000000000046")


def c_string(data, at, wide):
    if wide:
        end = at
        while data[end:end + 2] != b"\0\0":
            end += 2
        return data[at:end].decode("utf-16-le")
    return data[at:data.index(b"\0", at)].decode("cp1252")


def main(path):
    data = open(path, "rb").read()
    if len(data) < 76 or struct.unpack_from("<I", data, 0)[0] != 76 or data[4:20] != LINK_CLSID:
        sys.exit(f"{path}: not a shell link")
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & HAS_ID_LIST:
        at += 2 + struct.unpack_from("<H", data, at)[0]
    target = None
    if flags & HAS_LINK_INFO:
        info = at
        size, header, info_flags = struct.unpack_from("<III", data, info)
        base_at, suffix_at = struct.unpack_from("<I", data, info + 16)[0], struct.unpack_from("<I", data, info + 24)[0]
        if info_flags & 1:  # VolumeIDAndLocalBasePath
            wide = header >= 0x24
            if wide:
                base_at = struct.unpack_from("<I", data, info + 28)[0]
                suffix_at = struct.unpack_from("<I", data, info + 32)[0]
            target = c_string(data, info + base_at, wide) + c_string(data, info + suffix_at, wide)
        at += size
    wide = bool(flags & IS_UNICODE)
    strings = {}
    for flag, name in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative"), (HAS_WORKING_DIR, "folder")):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            width = 2 if wide else 1
            raw = data[at + 2:at + 2 + count * width]
            # Some writers count the terminating null too.
            strings[name] = raw.decode("utf-16-le" if wide else "cp1252").rstrip("\0")
            at += 2 + count * width
    if target is None:
        sys.exit(f"{path}: no local target path (link information)")
    if "folder" not in strings:
        sys.exit(f"{path}: no working folder")
    print(f"target={target}")
    print(f"folder={strings['folder']}")


if __name__ == "__main__":
    main(sys.argv[1])
