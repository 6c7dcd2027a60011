#!/usr/bin/python3
"""An FTP server whose downloads of chosen files break part-way.

usage: breaking-ftpd.py ADDRESS ROOT NAME [NAME ...]

Anonymous login (read only) on ADDRESS, port 21, serving ROOT. A download of a
file whose name is one of the NAMEs sends its first 64 KiB and then fails, the
way a connection dropped by the network does.
"""
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

CUT_AFTER = 64 * 1024


class BreakingFile:
    def __init__(self, f):
        self._f = f
        self._sent = 0
        self.name = f.name
        self.closed = False

    def read(self, size=-1):
        if self._sent >= CUT_AFTER:
            raise OSError("transfer cut by the test server")
        data = self._f.read(min(size if size > 0 else CUT_AFTER, CUT_AFTER - self._sent))
        self._sent += len(data)
        return data

    def seek(self, *args):
        return self._f.seek(*args)

    def close(self):
        self.closed = True
        self._f.close()


def main():
    address, root, names = sys.argv[1], sys.argv[2], set(sys.argv[3:])

    class FS(AbstractedFS):
        def open(self, filename, mode):
            f = super().open(filename, mode)
            return BreakingFile(f) if filename.rsplit("/", 1)[-1] in names else f

    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.abstracted_fs = FS
    handler.permit_foreign_addresses = False
    server = FTPServer((address, 21), handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
