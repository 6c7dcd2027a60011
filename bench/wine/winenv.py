"""The stage for run-bench and profile-start: Tolvane.exe (win64) as users run it,
under Wine in a private Xvfb and prefix, against vsftpd on a loopback address.

What it sets up, and undoes in stop():
- build/winbench: a win64 build whose settings name the bench server with an
  anonymous login (bench-settings.txt), plus our helper programs;
- build/winbench/wineprefix: a prefix of its own, window management off;
- an Xvfb on the first free display from the one asked for;
- a persistent wineserver for the prefix, so that no run pays for its start;
- vsftpd on ADDRESS (tests/ftpservers/ftp-server) serving build/winbench/server.

The installation: C:\\Tolvane\\Tolvane.exe (started from that folder) and, as the
main client C:\\Ombrix\\Tessaline\\Halvenor.exe, LaunchStamp.exe, which writes the
moment it starts, and the moment its process was created, into
launch-stamp.txt beside itself.
"""
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
ADDRESS = "127.0.60.1"
# The web server of the web section: nginx with HTTPS under a host name that the
# machine resolves and whose test authority it trusts while the stage is up.
WEB_ADDRESS = "127.0.60.2"
WEB_NAME = "web-bench.tolvane.test"
# Where the servers move while the delay section runs: relays of the bench's own
# take the addresses the programs know (ADDRESS:21, WEB_ADDRESS:8443) and add the
# delay on their way to these. The kernel here has no netem, so the delay cannot
# come from the loopback device; nothing shared is touched either way.
RELAYED_ADDRESS = "127.0.61.1"
RELAYED_WEB_ADDRESS = "127.0.61.2"
RELAY = REPO / "bench" / "update" / "delay-relay.py"
# The system account of --system-account (bench-account-settings.txt names it): made
# for the bench and removed after it; its password is a bench's, not a secret.
ACCOUNT = "tolvanebench"
ACCOUNT_PASSWORD = "bench-only-password"
COMPANY = "BENCH"
MIB = 1024 * 1024
# A release signature covers a line naming the kind of file, then the file's bytes
# (update/SignedKind.h), so that one kind never passes for another.
LIST_KIND = b"Tolvane upgrade list\n"
VERSION_FILE_KIND = b"Tolvane version file\n"


def sign(key, kind, path):
    """path.sig beside path: the release key's signature of this kind over its bytes."""
    signature = path.with_name(path.name + ".sig")
    subprocess.run(["openssl", "dgst", "-sha256", "-sign", str(key), "-out", str(signature)],
                   input=kind + path.read_bytes(), check=True)
    os.chmod(signature, 0o644)


def raw_clock():
    """The clock of Wine's +timestamp traces, in seconds."""
    return time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


class RunResult:
    """One program run. Times are seconds from the moment it was started."""

    def __init__(self):
        self.launch = None  # the main client's entry (its stamp), if it came
        self.created = None  # the main client's process created: the launch call
        self.exit = None  # the process's end
        self.stopped = False  # ended by us at the time limit
        self.maxrss_kib = 0  # peak resident memory, from the kernel at exit
        self.hwm_kib = 0  # the highest VmHWM sampled while it ran
        self.cpu = 0.0  # user + system seconds
        self.code = None
        self.start_raw = 0.0  # raw_clock() at the start
        self.part_first = None  # a watched file's first byte seen
        self.part_full = None  # ... and its full length seen
        self.others_cpu = {}  # user + system seconds of Xvfb and wineserver meanwhile


class Stage:
    def __init__(self, display=73, build_dir=None, address=ADDRESS, log=print,
                 log_commands=False, system_account=False):
        # With a system account the stage's vsftpd takes that account's login
        # through PAM, as a publisher's server would: the build has its own folder
        # and settings that name the account.
        self.system_account = system_account
        default = "winbench-account" if system_account else "winbench"
        self.build = Path(build_dir) if build_dir else REPO / "build" / default
        self.prefix = self.build / "wineprefix"
        self.drive = self.prefix / "drive_c"
        self.server_root = self.build / "server"
        self.state = self.build / "ftp-state"
        self.address = address
        self.first_display = display
        self.log = log
        self.env = None
        self.xvfb = None
        self.holder = None
        self.server_started = False
        self.wineserver_started = False
        self.web_started = False
        self.account_server = None
        self.relays = []
        self.moved = False
        # vsftpd logs every connection and command, for counting what a run sends.
        self.log_commands = log_commands

    # ---- paths -------------------------------------------------------------

    @property
    def tolvane_dir(self):
        return self.drive / "Tolvane"

    @property
    def product(self):
        return self.drive / "Ombrix" / "Tessaline"

    @property
    def signed_dir(self):
        return self.drive / "TolvaneSigned"

    @property
    def web_dir(self):
        return self.drive / "TolvaneWeb"

    @property
    def tools_dir(self):
        return self.drive / "bench"

    @property
    def customer(self):
        return self.server_root / "Tessaline" / "CompanyCode" / COMPANY

    # ---- build -------------------------------------------------------------

    def build_programs(self):
        settings = HERE / ("bench-account-settings.txt" if self.system_account
                           else "bench-settings.txt")
        passphrase = HERE / "bench-passphrase.txt"
        self.log(f"== building the win64 programs in {self.build}")
        subprocess.run(
            ["cmake", "--preset", "win64", "-B", str(self.build),
             f"-DTOLVANE_SETTINGS_FILE={settings}", f"-DTOLVANE_PASSPHRASE_FILE={passphrase}"],
            cwd=REPO, check=True, stdout=subprocess.DEVNULL)
        extra = [] if self.system_account else ["TolvaneSigned", "TolvaneWeb"]
        subprocess.run(
            ["cmake", "--build", str(self.build), "-j2", "--target", "Tolvane", *extra,
             "WineReadLoop", "WinHttpReadLoop", "ReadSizes", "LaunchStamp", "HoldDesktop"],
            cwd=REPO, check=True, stdout=subprocess.DEVNULL)

    @property
    def signed_program(self):
        """The same updater with the benchmark's release key, and that key's private half."""
        folder = self.build / "bench" / "wine"
        return folder / "signed" / "Tolvane.exe", folder / "bench-release-key.pem"

    @property
    def web_program(self):
        """The same updater with settings that also name the web server (UpdateUrl)."""
        return self.build / "bench" / "wine" / "web" / "Tolvane.exe"

    def program(self, name):
        path = self.build / name if name == "Tolvane.exe" else self.build / "bench" / "wine" / name
        if not path.is_file():
            raise SystemExit(f"{path} is missing: build first (leave out --no-build)")
        return path

    # ---- start and stop ----------------------------------------------------

    def start(self):
        if os.geteuid() != 0:
            raise SystemExit("run as root: vsftpd takes port 21")
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all", TZ="UTC")
        self.env.pop("WINELOADER", None)
        self._start_xvfb()
        self.log(f"== Wine prefix {self.prefix}, display {self.env['DISPLAY']}")
        subprocess.run([str(REPO / "scripts" / "wine-prefix")], env=self.env, check=True)
        subprocess.run(["wineserver", "-p"], env=self.env, check=True)
        self.wineserver_started = True
        self._install()
        self._publish_customer_folder()
        if self.system_account:
            self.log(f"== vsftpd on {self.address}, logins as the system account {ACCOUNT}")
            self._start_account_server()
            return
        self.log(f"== vsftpd on {self.address}")
        self._start_vsftpd(self.address)
        self.server_started = True

    def _start_account_server(self):
        """The account (the server's tree as its home, where vsftpd shuts it in; its
        password through chpasswd, hashed as the system hashes passwords) and vsftpd
        taking it through PAM."""
        subprocess.run(["userdel", ACCOUNT], stderr=subprocess.DEVNULL)
        subprocess.run(["useradd", "-M", "-d", str(self.server_root), "-s", "/bin/bash", ACCOUNT],
                       check=True)
        subprocess.run(["chpasswd"], input=f"{ACCOUNT}:{ACCOUNT_PASSWORD}\n".encode(), check=True)
        self.state.mkdir(parents=True, exist_ok=True)
        (self.state / "empty").mkdir(exist_ok=True)
        conf = self.state / "vsftpd-account.conf"
        conf.write_text(
            f"listen=YES\nlisten_address={self.address}\nlisten_port=21\nbackground=NO\n"
            "anonymous_enable=NO\nlocal_enable=YES\npam_service_name=vsftpd\n"
            "chroot_local_user=YES\nwrite_enable=NO\n"
            f"secure_chroot_dir={self.state / 'empty'}\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
            "max_per_ip=0\nmax_clients=0\n")
        os.chmod(self.server_root, 0o755)
        self.account_server = subprocess.Popen(["/usr/sbin/vsftpd", str(conf)],
                                               stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline:
            try:
                with socket.create_connection((self.address, 21), timeout=1) as s:
                    if s.recv(64).startswith(b"220"):
                        return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("vsftpd with the system account did not start")

    def server_cpu(self):
        """CPU seconds of the account's vsftpd and every session it has reaped."""
        if self.account_server is None:
            return 0.0
        try:
            fields = Path(f"/proc/{self.account_server.pid}/stat").read_text().rsplit(")", 1)[1]
        except OSError:
            return 0.0
        values = fields.split()
        return sum(int(v) for v in values[11:15]) / os.sysconf("SC_CLK_TCK")

    def start_web(self):
        """nginx serving the server's tree over HTTPS at WEB_NAME:8443, its test
        authority trusted and the name resolved until stop()."""
        if self.web_started:
            return
        tls = self.build / "web-tls"
        shutil.rmtree(tls, ignore_errors=True)
        tls.mkdir(parents=True)
        script = REPO / "tests" / "httpservers" / "test-authority.sh"
        subprocess.run(["bash", "-c", f'. "{script}" && authority ca && '
                        f'server_certificate server ca {WEB_NAME} && '
                        f'trust_test_authority {WEB_ADDRESS} ca.crt {WEB_NAME}'],
                       cwd=tls, check=True)
        self.web_started = True
        self._start_nginx(WEB_ADDRESS)

    @property
    def web_authority(self):
        """The test authority's certificate while the web server is up."""
        return self.build / "web-tls" / "ca.crt"

    def _start_nginx(self, address):
        tls = self.build / "web-tls"
        subprocess.run([str(REPO / "tests" / "httpservers" / "http-server"), "start", address,
                        str(self.server_root), str(self.build / "web-state"),
                        str(tls / "server.crt"), str(tls / "server.key")],
                       check=True, stdout=subprocess.DEVNULL)

    def _stop_nginx(self):
        subprocess.run([str(REPO / "tests" / "httpservers" / "http-server"), "stop",
                        str(self.build / "web-state")], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def throttle_vsftpd(self, bytes_per_second, delay_ms=None):
        """vsftpd again with each transfer capped at bytes_per_second (its
        anon_max_rate; None: uncapped) and, with delay_ms, moved to RELAYED_ADDRESS
        behind a relay on its own address that adds that round trip (as
        start_relays does, FTP alone). Its log goes on in the same file."""
        self.stop_relays()
        self._stop_vsftpd()
        if delay_ms is None:
            self._start_vsftpd(self.address, bytes_per_second)
            return
        self._start_vsftpd(RELAYED_ADDRESS, bytes_per_second)
        self._start_relay("ftp", self.address, RELAYED_ADDRESS, delay_ms, [])

    def _start_vsftpd(self, address, max_rate=None):
        server_env = dict(os.environ, FTP_SERVER_LOG_COMMANDS="1" if self.log_commands else "",
                          FTP_SERVER_MAX_RATE=str(max_rate) if max_rate else "")
        subprocess.run([str(REPO / "tests" / "ftpservers" / "ftp-server"), "start", "vsftpd",
                        address, str(self.server_root), str(self.state)],
                       check=True, stdout=subprocess.DEVNULL, env=server_env)

    def _stop_vsftpd(self):
        subprocess.run([str(REPO / "tests" / "ftpservers" / "ftp-server"), "stop",
                        str(self.state)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    # ---- added delay ---------------------------------------------------------

    def move_behind_relays(self, moved):
        """vsftpd and nginx to RELAYED_ADDRESS and RELAYED_WEB_ADDRESS (moved) or back
        to the addresses the programs know. Their logs go on in the same files."""
        if moved == self.moved:
            return
        self.stop_relays()
        self._stop_vsftpd()
        self._stop_nginx()
        self._start_vsftpd(RELAYED_ADDRESS if moved else self.address)
        self._start_nginx(RELAYED_WEB_ADDRESS if moved else WEB_ADDRESS)
        self.moved = moved

    def start_relays(self, delay_ms):
        """Relays on ADDRESS:21 (FTP, passive connections followed) and WEB_ADDRESS:8443
        to the moved servers, each adding delay_ms of round trip and a TCP
        handshake's cost to each new connection."""
        self.stop_relays()
        for name, listen, server, extra in (
                ("ftp", self.address, RELAYED_ADDRESS, []),
                ("web", WEB_ADDRESS, RELAYED_WEB_ADDRESS, ["--port", "8443", "--raw"])):
            self._start_relay(name, listen, server, delay_ms, extra)

    def _start_relay(self, name, listen, server, delay_ms, extra):
        log = self.build / f"relay-{name}.log"
        log.write_text("")
        relay = subprocess.Popen(
            ["/usr/bin/python3", str(RELAY), listen, server, str(delay_ms), str(log),
             "--handshake", *extra], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.relays.append((relay, log))
        if relay.stdout.readline().strip() != b"ready":
            raise SystemExit(f"the {name} relay did not start")

    def stop_relays(self):
        for relay, _ in self.relays:
            relay.terminate()
            relay.wait()
        self.relays = []

    def relay_accepts(self):
        """Wall-clock times of every connection the relays accepted so far."""
        times = []
        for _, log in self.relays:
            for line in log.read_text().splitlines():
                fields = line.split()
                if len(fields) == 3 and fields[1] == "accept":
                    times.append(float(fields[0]))
        return sorted(times)

    def web_requests(self):
        """The requests nginx has logged so far."""
        try:
            return (self.build / "web-state" / "access.log").read_text().count("\n")
        except OSError:
            return 0

    def web_log_mark(self):
        """Where nginx's log ends now: count what follows with web_sent_since()."""
        try:
            return (self.build / "web-state" / "access.log").stat().st_size
        except OSError:
            return 0

    def web_sent_since(self, mark):
        """(requests, connections, full TLS handshakes, TLS versions) nginx logged after
        mark: a connection's first request shows its handshake, "reused=r" a resumed one."""
        try:
            with open(self.build / "web-state" / "access.log", "rb") as log:
                log.seek(mark)
                lines = log.read().decode(errors="replace").splitlines()
        except OSError:
            return 0, 0, 0, set()
        connections = {}
        for line in lines:
            fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
            connections.setdefault(fields.get("conn"), fields)
        full = sum(1 for f in connections.values() if f.get("reused") == ".")
        versions = {f.get("tls", "-") for f in connections.values()}
        return len(lines), len(connections), full, versions

    def stop(self):
        self.hold_desktop(False)
        if self.account_server is not None:
            self.account_server.terminate()
            self.account_server.wait()
            self.account_server = None
            subprocess.run(["userdel", ACCOUNT], stderr=subprocess.DEVNULL)
        self.stop_relays()
        if self.web_started:
            self._stop_nginx()
            script = REPO / "tests" / "httpservers" / "test-authority.sh"
            subprocess.run(["bash", "-c", f'. "{script}" && untrust_test_authority {WEB_ADDRESS}'])
            self.web_started = False
        if self.server_started:
            self._stop_vsftpd()
            self.server_started = False
        if self.wineserver_started:
            subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL)
            self.wineserver_started = False
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait()
            self.xvfb = None

    def _start_xvfb(self):
        for n in range(self.first_display, self.first_display + 50):
            if Path(f"/tmp/.X11-unix/X{n}").exists() or Path(f"/tmp/.X{n}-lock").exists():
                continue
            xvfb = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", "1024x768x24", "-nolisten",
                                     "tcp"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for _ in range(50):
                if Path(f"/tmp/.X11-unix/X{n}").exists() or xvfb.poll() is not None:
                    break
                time.sleep(0.1)
            if xvfb.poll() is None and Path(f"/tmp/.X11-unix/X{n}").exists():
                self.xvfb = xvfb
                self.env["DISPLAY"] = f":{n}"
                return
            xvfb.kill()
            xvfb.wait()
        raise SystemExit("could not start Xvfb")

    def _install(self):
        for folder in (self.tolvane_dir, self.product, self.tools_dir):
            folder.mkdir(parents=True, exist_ok=True)
        shutil.copy2(self.program("Tolvane.exe"), self.tolvane_dir / "Tolvane.exe")
        signed, _ = self.signed_program
        if signed.is_file():
            self.signed_dir.mkdir(parents=True, exist_ok=True)
            shutil.copy2(signed, self.signed_dir / "Tolvane.exe")
        if self.web_program.is_file():
            self.web_dir.mkdir(parents=True, exist_ok=True)
            shutil.copy2(self.web_program, self.web_dir / "Tolvane.exe")
        shutil.copy2(self.program("LaunchStamp.exe"), self.product / "Halvenor.exe")
        for name in ("LaunchStamp.exe", "WineReadLoop.exe", "ReadSizes.exe", "HoldDesktop.exe"):
            shutil.copy2(self.program(name), self.tools_dir / name)
        web_loop = self.build / "bench" / "wine" / "WinHttpReadLoop.exe"
        if web_loop.is_file():
            shutil.copy2(web_loop, self.tools_dir / web_loop.name)

    def _publish_customer_folder(self):
        # Nothing newer to fetch, no stop flag; the logo is fetched once and is then
        # today's, so later runs ask only after the other kinds. The version file
        # vouches for the logo and, with the benchmark's key there, is signed, so
        # that the build with a release key takes the same customer folder.
        self.customer.mkdir(parents=True, exist_ok=True)
        logo = b"logo"
        (self.customer / "mark.png").write_bytes(logo)
        version = self.customer / "vercheck.txt"
        version.write_bytes(
            b"Tolvane=1.3\r\nLogo=mark.png\r\nLogoSize=%d\r\nLogoSha256=%s\r\nStopFlag=0\r\n"
            % (len(logo), hashlib.sha256(logo).hexdigest().encode()))
        _, key = self.signed_program
        if key.is_file():
            sign(key, VERSION_FILE_KIND, version)
        os.chmod(self.server_root, 0o755)

    # ---- the server's list -------------------------------------------------

    def publish_list(self, text, key=None):
        """The list on the server; with a private key, its signature beside it too."""
        path = self.server_root / "Tessaline" / "UpGradeList.Txt"
        signature = path.with_name(path.name + ".sig")
        signature.unlink(missing_ok=True)
        path.write_bytes(text)
        os.chmod(path, 0o644)
        if key is not None:
            sign(key, LIST_KIND, path)
        return len(text)

    # ---- what the server was sent ----------------------------------------------

    def server_log_mark(self):
        """Where the server's log ends now: count what follows with sent_since()."""
        try:
            return (self.state / "vsftpd.log").stat().st_size
        except OSError:
            return 0

    def sent_since(self, mark):
        """(connections, commands) the server logged after mark (log_commands only)."""
        try:
            with open(self.state / "vsftpd.log", "rb") as log:
                log.seek(mark)
                text = log.read().decode(errors="replace")
        except OSError:
            return 0, 0
        return text.count("CONNECT: Client"), text.count("FTP command: Client")

    # ---- Wine's desktop ------------------------------------------------------

    def hold_desktop(self, hold):
        """Keeps Wine's desktop process up (hold) or lets it go and waits until it is gone."""
        if hold and self.holder is None:
            self.holder = subprocess.Popen(["wine", str(self.tools_dir / "HoldDesktop.exe")],
                                           env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 20
            while not self.desktop_pids() and time.monotonic() < deadline:
                time.sleep(0.05)
        elif not hold:
            if self.holder is not None:
                self.holder.terminate()
                self.holder.wait()
                self.holder = None
            deadline = time.monotonic() + 20
            while self.desktop_pids() and time.monotonic() < deadline:
                time.sleep(0.05)

    def desktop_pids(self):
        pids = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if b"explorer.exe" not in (entry / "cmdline").read_bytes():
                    continue
                environ = (entry / "environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if f"WINEPREFIX={self.prefix}".encode() in environ:
                pids.append(int(entry.name))
        return pids

    def helper_pids(self):
        """The X server and the wineserver that serve every run: their CPU is part of
        what a run costs."""
        pids = {}
        if self.xvfb is not None:
            pids["Xvfb"] = self.xvfb.pid
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if not (entry / "comm").read_text().startswith("wineserver"):
                    continue
                environ = (entry / "environ").read_bytes().split(b"\0")
            except OSError:
                continue
            if f"WINEPREFIX={self.prefix}".encode() in environ:
                pids["wineserver"] = int(entry.name)
        return pids

    # ---- runs --------------------------------------------------------------

    def run_tolvane(self, limit, watch=None, watch_size=None, debug=None, trace_file=None,
                    signed=False, web=False, folder=None):
        """Tolvane.exe from C:\\Tolvane with no argument, as a user starts it (signed: the
        build with the benchmark's release key, from C:\\TolvaneSigned)."""
        stamp = self.product / "launch-stamp.txt"
        stamp.unlink(missing_ok=True)
        if folder is None:
            folder = self.signed_dir if signed else self.web_dir if web else self.tolvane_dir
        result = self._run(["wine", "Tolvane.exe"], folder, limit, watch, watch_size,
                           debug, trace_file)
        if not result.stopped:
            result.launch = self._read_stamp(stamp, result)
        return result

    def run_bare(self, debug=None, trace_file=None):
        """LaunchStamp.exe on its own: a bare program's start, entry and exit."""
        stamp = self.tools_dir / "launch-stamp.txt"
        stamp.unlink(missing_ok=True)
        result = self._run(["wine", str(self.tools_dir / "LaunchStamp.exe")], self.tools_dir, 30,
                           debug=debug, trace_file=trace_file)
        result.launch = self._read_stamp(stamp, result)
        return result

    def run_capture(self, args, cwd=None):
        """A program under Wine whose output we need; returns (seconds, stdout)."""
        start = time.monotonic()
        done = subprocess.run(["wine"] + args, cwd=cwd or self.tools_dir, env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
        seconds = time.monotonic() - start
        if done.returncode != 0:
            raise RuntimeError(f"{args[0]} failed ({done.returncode}): {done.stderr.decode()}")
        return seconds, done.stdout.decode()

    def _read_stamp(self, stamp, result):
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                text = stamp.read_text()
                if text.endswith("\n"):
                    fields = text.split()
                    if len(fields) > 1 and int(fields[1]) > 0:
                        result.created = int(fields[1]) / 1e9 - result.start_wall
                    return int(fields[0]) / 1e9 - result.start_wall
            except (OSError, ValueError):
                pass
            time.sleep(0.005)
        return None

    def _run(self, args, cwd, limit, watch=None, watch_size=None, debug=None, trace_file=None):
        env = dict(self.env)
        if debug:
            env["WINEDEBUG"] = debug
        err = open(trace_file, "wb") if trace_file else subprocess.DEVNULL
        result = RunResult()
        helpers = self.helper_pids()
        helpers_before = {name: cpu_seconds(pid) for name, pid in helpers.items()}
        result.start_raw = raw_clock()
        result.start_wall = time.time()
        start = time.monotonic()
        process = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=err)
        pid = process.pid
        ended = {}

        # The exit, to the moment, and the kernel's account of the process.
        def reap():
            _, status, usage = os.wait4(pid, 0)
            ended["at"] = time.monotonic()
            ended["status"] = status
            ended["usage"] = usage

        reaper = threading.Thread(target=reap)
        reaper.start()
        status_path = f"/proc/{pid}/status"
        interval = 0.005 if watch else 0.01
        while reaper.is_alive():
            now = time.monotonic()
            try:
                with open(status_path) as status:
                    for line in status:
                        if line.startswith("VmHWM:"):
                            result.hwm_kib = max(result.hwm_kib, int(line.split()[1]))
                            break
            except (OSError, ValueError):
                pass
            if watch is not None:
                size = 0
                # A pattern: the part file's name is chosen by the program.
                for candidate in (watch.parent.glob(watch.name) if "*" in watch.name
                                  else [watch]):
                    try:
                        size = max(size, os.stat(candidate).st_size)
                    except OSError:
                        pass
                if size > 0 and result.part_first is None:
                    result.part_first = now - start
                if watch_size and size >= watch_size and result.part_full is None:
                    result.part_full = now - start
            if limit is not None and now - start > limit and not result.stopped:
                result.stopped = True
                os.kill(pid, signal.SIGKILL)
            reaper.join(interval)
        process.returncode = os.waitstatus_to_exitcode(ended["status"])
        if trace_file:
            err.close()
        usage = ended["usage"]
        result.exit = ended["at"] - start
        result.code = process.returncode
        result.maxrss_kib = usage.ru_maxrss
        result.cpu = usage.ru_utime + usage.ru_stime
        for name, pid in helpers.items():
            result.others_cpu[name] = cpu_seconds(pid) - helpers_before[name]
        return result


def cpu_seconds(pid):
    """User + system time of a running process."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
