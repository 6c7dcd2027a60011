"""A native FTP client that speaks what an up-to-date run of Tolvane.exe speaks,
for the startup section's figure of the protocol's own time on loopback."""
import re
import socket
import time

import winenv


class Conversation:
    """An up-to-date run's conversation (its probe's login, then its session on the
    same connection), timed from the connect to the last reply before QUIT."""

    def __init__(self, address):
        self.address = address

    def time(self):
        start = time.monotonic()
        session = self._login()
        session.command("TYPE I", 200)
        session.command("SYST")
        session.command("CWD /Tessaline", 250)
        session.fetch("UpGradeList.Txt")
        session.command(f"CWD /Tessaline/CompanyCode/{winenv.COMPANY}", 250)
        session.command("SIZE StopCheck.txt")
        session.command("SIZE vercheck.txt", 213)
        session.fetch("vercheck.txt")
        for kind in ("jpg", "gif", "bmp", "ico", "png"):
            session.command(f"SIZE mark.{kind}")
        seconds = time.monotonic() - start
        session.command("QUIT")
        session.close()
        return seconds

    def _login(self):
        control = _Control(self.address)
        control.reply(220)
        control.command("USER anonymous", 331)
        control.command("PASS bench@example.com", 230)
        return control


class _Control:
    """The control connection: command lines out, replies (multi-line ones whole)
    in, and a passive download read to its end and discarded."""

    def __init__(self, address):
        self.socket = socket.create_connection((address, 21), timeout=10)
        self.file = self.socket.makefile("rb")

    def reply(self, expected=None):
        line = self.file.readline().decode("latin-1")
        if line[3:4] == "-":
            while not line.startswith(line[:3] + " "):
                line = self.file.readline().decode("latin-1")
        if expected is not None and int(line[:3]) != expected:
            raise RuntimeError(f"unexpected reply {line.strip()}")
        return line

    def command(self, text, expected=None):
        self.socket.sendall(text.encode("latin-1") + b"\r\n")
        return self.reply(expected)

    def fetch(self, name):
        passive = self.command("PASV", 227)
        numbers = re.search(r"\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)", passive).groups()
        data = socket.create_connection((self.socket.getpeername()[0],
                                         int(numbers[4]) * 256 + int(numbers[5])), timeout=10)
        self.command(f"RETR {name}", 150)
        while data.recv(1 << 20):
            pass
        data.close()
        self.reply(226)

    def close(self):
        self.file.close()
        self.socket.close()
