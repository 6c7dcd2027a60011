#!/usr/bin/python3
"""An FTP server (pyftpdlib) for the update run's tests, with chosen faults.

usage: fault-ftpd.py ADDRESS ROOT USER PASSWORD LOG [--break PATH:BYTES]...
                     [--truncate PATH:BYTES]... [--drop-after PATH]... [--throttle BYTES]
                     [--endless PATH]... [--fault KIND:COMMAND]... [--unsupported VERB]...

Serves ROOT read-only on ADDRESS, port 21, to USER with PASSWORD. Every command it
receives is written to LOG, one a line (the password as asterisks).
  --break PATH:BYTES   a download of server path PATH sends BYTES bytes, then the
                       transfer fails and the server drops the session, as a
                       connection lost in the network does
  --truncate PATH:BYTES  a download of PATH sends BYTES bytes, closes the data
                       connection and answers 426, then 226 (SIZE still gives
                       the whole file's size)
  --hang PATH:BYTES    a download of PATH sends BYTES bytes, then the server
                       falls silent with every connection left open
  --drop-after PATH    once PATH has been sent whole, the server drops the session
  --throttle BYTES     every download goes at most BYTES bytes a second
  --endless PATH       SIZE of PATH answers 1 TiB and its download never ends: the
                       file's bytes, then again, for as long as the client reads
  --unsupported VERB   every command VERB (for example REST) is answered 502, as
                       by a server without it
  --fault KIND:COMMAND the first command line equal to COMMAND (for example
                       "RETR a.txt") is met with a fault instead of its answer:
                       drop    the session is closed
                       stall   nothing is answered any more on that session
                       refuse  421, then the session is closed
                       cut426, cut451  (RETR) half the file, the data connection
                               closed, then 426 or 451
"""
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


class CutFile:
    """A file that gives only `limit` bytes. After them a read fails (the transfer
    breaks and `on_cut` runs) or, without `on_cut`, the file just ends early."""

    def __init__(self, f, limit, on_cut=None):
        self._f = f
        self._left = limit
        self._on_cut = on_cut
        self.name = f.name
        self.closed = False

    def read(self, size=-1):
        if self._left <= 0:
            if self._on_cut is None:
                return b""
            self._on_cut()
            raise OSError("transfer cut by the test server")
        want = self._left if size is None or size < 0 else min(size, self._left)
        data = self._f.read(want)
        self._left -= len(data)
        return data

    def seek(self, *args):
        return self._f.seek(*args)

    def close(self):
        self.closed = True
        self._f.close()


class EndlessFile:
    """A file that never ends: its bytes, then its bytes again, for ever."""

    def __init__(self, f):
        self._data = f.read() or b"x"
        f.close()
        self._at = 0
        self.name = f.name
        self.closed = False

    def read(self, size=-1):
        size = 65536 if size is None or size < 0 else size
        out = bytearray()
        while len(out) < size:
            take = self._data[self._at:self._at + size - len(out)]
            out += take
            self._at = (self._at + len(take)) % len(self._data)
        return bytes(out)

    def seek(self, *args):
        return 0

    def close(self):
        self.closed = True


ENDLESS_SIZE = 1 << 40


def main():
    address, root, user, password, log_path = sys.argv[1:6]
    breaks, truncates, hangs, drops, endless, throttle = {}, {}, {}, set(), set(), None
    faults = {}
    unsupported = set()
    rest = sys.argv[6:]
    while rest:
        option, value = rest[0], rest[1]
        rest = rest[2:]
        if option == "--break":
            path, count = value.rsplit(":", 1)
            breaks[path] = int(count)
        elif option == "--truncate":
            path, count = value.rsplit(":", 1)
            truncates[path] = int(count)
        elif option == "--hang":
            path, count = value.rsplit(":", 1)
            hangs[path] = int(count)
        elif option == "--drop-after":
            drops.add(value)
        elif option == "--endless":
            endless.add(value)
        elif option == "--throttle":
            throttle = int(value)
        elif option == "--unsupported":
            unsupported.add(value.upper())
        elif option == "--fault":
            kind, command = value.split(":", 1)
            if kind not in ("drop", "stall", "refuse", "cut426", "cut451"):
                sys.exit("unknown fault " + kind)
            faults[command] = kind
        else:
            sys.exit("unknown option " + option)

    log = open(log_path, "a", buffering=1)

    cut_replies = {"cut426": "426 Connection closed; transfer aborted.",
                   "cut451": "451 Requested action aborted: local error in processing."}

    class FS(AbstractedFS):
        def getsize(self, path):
            if self.fs2ftp(path) in endless:
                return ENDLESS_SIZE
            return super().getsize(path)

        def open(self, filename, mode):
            f = super().open(filename, mode)
            if self.fs2ftp(filename) in endless:
                return EndlessFile(f)
            if self.cmd_channel.cut_reply is not None:
                return CutFile(f, os.fstat(f.fileno()).st_size // 2)
            short = truncates.get(self.fs2ftp(filename))
            if short is not None:
                self.cmd_channel.truncated = True
                return CutFile(f, short)
            hang = hangs.get(self.fs2ftp(filename))
            if hang is not None:
                # The whole server falls silent: both connections stay open and
                # nothing moves on either until the test ends it.
                return CutFile(f, hang, lambda: time.sleep(3600))
            limit = breaks.get(self.fs2ftp(filename))
            if limit is None:
                return f
            handler = self.cmd_channel
            return CutFile(f, limit, lambda: handler.ioloop.call_later(0, handler.close))

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            log.write("PASS ******\n" if cmd == "PASS" else line + "\n")
            if self.stalled:
                return None
            fault = faults.pop(line, None)
            if fault == "drop":
                self.close()
                return None
            if fault == "stall":
                self.stalled = True
                return None
            if fault == "refuse":
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return None
            if fault in cut_replies:
                self.cut_reply = cut_replies[fault]
            if cmd.upper() in unsupported:
                self.respond("502 Command not implemented.")
                return None
            return super().pre_process_command(line, cmd, arg)

        truncated = False
        stalled = False
        cut_reply = None

        def respond(self, resp, *args, **kwargs):
            # A cut transfer ends with the fault's answer in place of its 226.
            if self.cut_reply is not None and resp.startswith("226"):
                resp, self.cut_reply = self.cut_reply, None
                return super().respond(resp, *args, **kwargs)
            # A truncated file's end is reported the way some servers report an
            # aborted transfer that still completed: 426, then 226.
            if self.truncated and resp.startswith("226"):
                self.truncated = False
                super().respond("426 Connection closed; transfer aborted.", *args, **kwargs)
            return super().respond(resp, *args, **kwargs)

        def on_file_sent(self, file):
            if self.fs.fs2ftp(file) in drops:
                self.close_when_done()

    authorizer = DummyAuthorizer()
    authorizer.add_user(user, password, root, perm="elr")
    Handler.authorizer = authorizer
    Handler.abstracted_fs = FS
    if throttle is not None:
        class Throttled(ThrottledDTPHandler):
            write_limit = throttle
        Handler.dtp_handler = Throttled
    Handler.banner = "tolvane test server ready."
    Handler.auth_failed_timeout = 0.1
    logging.basicConfig(level=logging.WARNING)
    server = FTPServer((address, 21), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
