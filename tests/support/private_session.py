"""The real program in a network of its own, for tests that make network
devices or must own every port they use.

The test re-runs itself in a new network namespace (enter_private_network),
where it may make tun and veth devices: a tun named like the phonebook entry
stands in for the dial-up line, which the program finds by that name. Wine
lists the namespace's interfaces only to processes of a Wine session started
inside it, so the test starts one of its own (WineSession): a copy of the
build's prefix, its own wineserver and its own virtual display, all ended and
removed when the session closes. Nothing outside the namespace and the
session's folder is touched, and only processes of the session's own prefix
are ended.

Every wait is bounded."""

import json
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Far beyond any step of the tests; reached only when something is broken.
BOUND_S = 60

# The build under test, from the command line (main).
BUILD_DIR = None

# The phonebook entry of the line that a tun device stands in for: Chinese,
# as on the servers, and within Linux's 15 bytes for a device's name.
LINE_ENTRY = "宽带连接"
TRIGGER_PORT = 19730

# Fixture dialers: one that prints a line and succeeds at once, and one that
# logs each command line to calls.log as well.
FAST_DIALER = "@echo off\r\necho Command completed successfully.\r\nexit /b 0\r\n"
LOGGING_DIALER = "@echo off\r\n>>calls.log echo.%*\r\necho Command completed successfully.\r\nexit /b 0\r\n"


def main():
    """Runs the test module that calls it, as TEST.py BUILD_DIR [unittest
    arguments], in a network namespace of its own."""
    global BUILD_DIR
    BUILD_DIR = os.path.abspath(sys.argv[1])
    enter_private_network()
    unittest.main(module="__main__", argv=[sys.argv[0], *sys.argv[2:]])


def enter_private_network():
    """Runs this script anew in a network namespace of its own, with only its
    loopback interface, unless it already runs in the one it made."""
    here = str(os.stat("/proc/self/ns/net").st_ino)
    if os.environ.get("DIAL_PRIVATE_NETWORK_OF") == str(os.getpid()):
        if os.environ.get("DIAL_NETWORK_LEFT") == here:
            sys.exit("the private network namespace could not be made")
        run("ip", "link", "set", "lo", "up")
        return
    os.environ["DIAL_PRIVATE_NETWORK_OF"] = str(os.getpid())
    os.environ["DIAL_NETWORK_LEFT"] = here
    # unshare keeps this process (no fork), so the marker names it. As root
    # -n alone serves; otherwise root is mapped in a user namespace.
    flags = ["-n"] if os.geteuid() == 0 else ["-rn"]
    os.execvp("unshare", ["unshare", *flags, "--", sys.executable, *sys.argv])


def run(*command, check=True, timeout=BOUND_S, **kwargs):
    return subprocess.run(command, check=check, timeout=timeout, **kwargs)


def refusal(problem):
    """Whether an error is a connection refused, as a socket or Python's HTTP
    client gives it: the port does not listen (yet)."""
    if isinstance(problem, urllib.error.URLError) and isinstance(problem.reason, OSError):
        problem = problem.reason
    return isinstance(problem, ConnectionRefusedError)


def wait_until(condition, what, bound_s=BOUND_S, interval_s=0.05):
    """Polls until condition() is true; fails naming what was awaited. A
    condition that asks a port the program does not listen on yet is refused:
    that is "not yet" as well, until the bound."""
    deadline = time.monotonic() + bound_s
    refused = None
    while True:
        try:
            result = condition()
        except OSError as problem:
            if not refusal(problem):
                raise
            result, refused = None, problem
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {bound_s} s: {what}" + (f" (refused: {refused})" if refused else ""))
        time.sleep(interval_s)


def await_listening(port, what, host="127.0.0.1", bound_s=BOUND_S):
    """Waits until the port takes a connection (which is closed at once
    without a byte): refused until then. Not for the trigger port, where
    even an empty connection shows in the window."""
    def connects():
        with socket.create_connection((host, port), timeout=10):
            return True
    wait_until(connects, what, bound_s)


class Tun:
    """A point-to-point tun device: the dial-up line's stand-in. Up with an
    address, down, or given a new address, as a provider's line would be."""

    def __init__(self, name, address, peer="10.64.0.1"):
        self.name, self.peer = name, peer
        run("ip", "tuntap", "add", "mode", "tun", "name", name)
        self.readdress(address)

    def readdress(self, address):
        run("ip", "addr", "flush", "dev", self.name)
        run("ip", "addr", "add", address, "peer", self.peer, "dev", self.name)
        run("ip", "link", "set", self.name, "up")

    def down(self):
        run("ip", "link", "set", self.name, "down")

    def remove(self):
        run("ip", "link", "del", self.name, check=False)


class Veth:
    """A veth pair: a LAN or VPN card of the machine and the far end of its
    cable, both in the namespace. Each side may carry addresses that clients
    connect to or send from."""

    def __init__(self, name, peer):
        self.name, self.peer = name, peer
        run("ip", "link", "add", name, "type", "veth", "peer", "name", peer)
        run("ip", "link", "set", name, "up")
        run("ip", "link", "set", peer, "up")

    def add(self, address, far_end=False):
        """Gives this side (or the far end) one more address, "A.B.C.D/BITS"."""
        run("ip", "addr", "add", address, "dev", self.peer if far_end else self.name)

    def remove(self):
        run("ip", "link", "del", self.name, check=False)


def start_display():
    """A virtual display of its own: the server picks a free number itself
    (-displayfd) and says which, so that sessions started at the same time
    never pick the same one. The server and its number."""
    read_end, write_end = os.pipe()
    try:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                                   "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
    finally:
        os.close(write_end)
    with os.fdopen(read_end) as said:
        # The server writes the number once it listens, or closes the pipe
        # when it gives up.
        ready = select.select([said], [], [], BOUND_S)[0]
        number = said.readline().strip() if ready else ""
    if not number.isdigit():
        server.kill()
        server.wait()
        raise AssertionError("no virtual display could be started")
    return server, number


def copy_prefix(source, target):
    """A copy of a prefix that other tests use meanwhile. The programs they
    start there make and remove folders in the prefix's temporary folder
    while the copy is being made: those are left out, so that none vanishes
    between being listed and being copied."""
    def temporary(folder, names):
        parts = os.path.relpath(folder, source).split(os.sep)
        return names if len(parts) == 4 and parts[0] == "drive_c" and parts[1] == "users" and parts[3] == "Temp" else []
    shutil.copytree(source, target, symlinks=True, ignore=temporary)


class WineSession:
    """A Wine session of the test's own: a copy of the build's prefix, its own
    wineserver and its own virtual display, so that its windows take no focus
    from tests on the common display. The build is the one main() was given
    unless named."""

    def __init__(self, build_dir=None):
        self.build_dir = os.path.abspath(build_dir or BUILD_DIR)
        self.folder = tempfile.mkdtemp(prefix="dial-private-", dir="/tmp")
        self.xvfb = None
        self.env = None
        self.keeper = None
        try:
            self._start()
        except BaseException:
            self.close()
            raise

    def _start(self):
        # The build's prefix, made once by the project's own set-up, and the
        # environment that set-up gives Wine; a copy of the prefix in use.
        made = run("bash", "-c", 'source "$0/scripts/wine-env.sh" "$1" && dial_ensure_prefix && env -0',
                   SOURCE_DIR, self.build_dir, timeout=600, stdout=subprocess.PIPE)
        env = dict(item.split("=", 1) for item in made.stdout.decode().split("\0") if "=" in item)
        self.prefix = os.path.join(self.folder, "prefix")
        copy_prefix(env["WINEPREFIX"], self.prefix)
        env["WINEPREFIX"] = self.prefix
        self.xvfb, number = start_display()
        env["DISPLAY"] = f":{number}"
        self.env = env
        wait_until(lambda: run("xdpyinfo", check=False, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL).returncode == 0, "the virtual display")
        run("wineserver", "-p", env=env)
        # Wine's helper processes start with the first program of a session.
        # The desktop's process among them ends a second after the last
        # program on the desktop does, and a program that wants a window
        # while it ends, or while a busy machine starts it again, gets none
        # ("The explorer process failed to start"). A program that waits for
        # input that never comes keeps it up until the session ends.
        self.keeper = subprocess.Popen(["wine", "cmd", "/c", "pause"], env=env, stdin=subprocess.PIPE,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wine("rundll32.exe", "user32.dll,GetDesktopWindow")

    def wine(self, *arguments, check=True, timeout=BOUND_S, **kwargs):
        kwargs.setdefault("stdout", subprocess.DEVNULL)
        kwargs.setdefault("stderr", subprocess.DEVNULL)
        return run("wine", *arguments, check=check, timeout=timeout, env=self.env, stdin=subprocess.DEVNULL,
                   **kwargs)

    def close(self):
        if self.env:
            # Every process of this prefix, and no other.
            run("wineserver", "-k", check=False, env=self.env)
            run("wineserver", "-w", check=False, env=self.env)
        if self.keeper:
            self.keeper.stdin.close()
            self.keeper.wait(timeout=BOUND_S)
        if self.xvfb:
            # Asked to end, the server removes its lock and socket; killed,
            # it would leave them behind and hold the number.
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class SessionTestCase(unittest.TestCase):
    """A test with a Wine session of its own, ended with the test, and what
    it starts in it ended first."""

    def setUp(self):
        self.session = WineSession()
        self.addCleanup(self.session.close)

    def line(self, address="10.64.0.7", entry=LINE_ENTRY, **kwargs):
        """A tun device standing in for the entry's line, removed after the test."""
        tun = Tun(entry, address, **kwargs)
        self.addCleanup(tun.remove)
        return tun

    def program(self, arguments=(), files=None, start=True):
        """The program in the session, closed after the test."""
        program = Program(self.session, arguments, files, start=start)
        self.addCleanup(program.close)
        return program


def trigger(address="127.0.0.1", source=None):
    """A controller's byte on the trigger port, as README's commands send it;
    the local port it came from."""
    with socket.create_connection((address, TRIGGER_PORT), timeout=10,
                                  source_address=(source, 0) if source else None) as client:
        client.sendall(b"x")
        return client.getsockname()[1]


def exchange(request, port, host="127.0.0.1", timeout_s=10):
    """Sends the request on a connection of its own and reads until the other
    side closes; all it sent."""
    with socket.create_connection((host, port), timeout=timeout_s) as client:
        client.sendall(request)
        answer = b""
        while chunk := client.recv(65536):
            answer += chunk
        return answer


def task_log_lines(path, count):
    """The task log's lines, each split into its fields, once it has at least
    count of them."""
    def lines():
        if not os.path.exists(path):
            return None
        with open(path, encoding="utf-8", newline="") as file:
            found = file.read().split("\r\n")[:-1]
        return found if len(found) >= count else None
    return [line.split("\t") for line in wait_until(lines, f"{count} lines in the task log")]


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Program:
    """A copy of the program in a folder of its own in the session, with
    fixture files beside it (a rasdial.cmd stands in for the dialer), started
    with the given arguments (at once, or with start() once more fixtures
    are in place); its window looked at and driven through program_probe."""

    _serial = 0

    def __init__(self, session, arguments=(), files=None, start=True):
        Program._serial += 1
        self.session = session
        self.folder = os.path.join(session.folder, f"program-{Program._serial}")
        os.makedirs(self.folder)
        shutil.copy(os.path.join(session.build_dir, "app", "DialServer.exe"), self.folder)
        # What the fixture dialers call to wait for a file.
        shutil.copy(os.path.join(session.build_dir, "tests", "load", "load_dialer_helper.exe"), self.folder)
        for name, contents in (files or {}).items():
            self.write(name, contents)
        self.arguments = list(arguments)
        self.process = None
        if start:
            self.start()

    def start(self):
        self.process = subprocess.Popen(
            ["wine", os.path.join(self.folder, "DialServer.exe"), *self.arguments], env=self.session.env,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def write(self, name, contents):
        mode = "wb" if isinstance(contents, bytes) else "w"
        with open(os.path.join(self.folder, name), mode, **({} if mode == "wb" else {"newline": ""})) as file:
            file.write(contents)

    def read(self, name):
        path = os.path.join(self.folder, name)
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace", newline="") as file:
            return file.read()

    def calls(self):
        """The command lines a logging dialer was called with, in order."""
        return self.read("calls.log").splitlines()

    def probe(self, *arguments, check=True):
        probe = os.path.join(self.session.build_dir, "tests", "support", "program_probe.exe")
        return self.session.wine(probe, *arguments, check=check, stdout=subprocess.PIPE, timeout=150)

    def await_shown(self):
        self.probe("shown", str(BOUND_S * 1000))

    def fields(self):
        return json.loads(self.probe("fields").stdout.decode("utf-8"))

    def click(self, button):
        """Clicks connect, disconnect or reconnect; returns once its task has run."""
        self.probe("click", button)

    def set_field(self, field, text):
        self.probe("set", field, text)

    def close(self):
        """Closes the window as a person does; the exit status (none for a
        program that was never started)."""
        if self.process is None:
            return None
        if self.process.poll() is None:
            self.probe("close", check=False)
        try:
            return self.process.wait(timeout=BOUND_S)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise AssertionError("the program did not end once its window was closed")


LINE_REQUESTS = "line-requests"


def line_dialer():
    """A rasdial.cmd for the line's stand-in (see LineStandIn): it logs its
    arguments to calls.log, asks for the line to be taken down on /disconnect
    and brought up with a new address on a dial, and waits until that is
    done. While the file fail.count holds a number above 0, a dial fails with
    691 (or the status in the file fail.status) instead, leaving the line as
    it is, and counts it down."""
    return ("@echo off\r\n"
            ">>calls.log echo.%*\r\n"
            "if \"%2\"==\"/disconnect\" goto hangup\r\n"
            "set fails=0\r\n"
            "if exist fail.count set /p fails=<fail.count\r\n"
            "if %fails% gtr 0 goto fail\r\n"
            f"echo up>{LINE_REQUESTS}\\request\r\n"
            f"load_dialer_helper.exe hold {LINE_REQUESTS}\\done >nul\r\n"
            f"del {LINE_REQUESTS}\\done\r\n"
            "echo Connected to %1.\r\n"
            "exit /b 0\r\n"
            ":fail\r\n"
            "set /a fails=%fails%-1\r\n"
            ">fail.count echo %fails%\r\n"
            "set status=691\r\n"
            "if exist fail.status set /p status=<fail.status\r\n"
            "echo Remote Access error %status%.\r\n"
            "exit /b %status%\r\n"
            ":hangup\r\n"
            f"echo down>{LINE_REQUESTS}\\request\r\n"
            f"load_dialer_helper.exe hold {LINE_REQUESTS}\\done >nul\r\n"
            f"del {LINE_REQUESTS}\\done\r\n"
            "echo %1 was disconnected.\r\n"
            "exit /b 0\r\n")


class LineStandIn:
    """Does what line_dialer asks of the line, on a thread of its own: takes
    the tun down, or brings it up with the next of the given addresses."""

    def __init__(self, program, tun, addresses):
        self.tun, self.addresses = tun, list(addresses)
        self.requests = os.path.join(program.folder, LINE_REQUESTS)
        os.makedirs(self.requests, exist_ok=True)
        program.write("rasdial.cmd", line_dialer())
        self.done = []
        # When each request was done, on the test's monotonic clock.
        self.done_at = []
        # Requests done after which it holds, as hold() does; none: it
        # never holds by itself.
        self._hold_after = None
        self._serving = threading.Event()
        self._serving.set()
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        request = os.path.join(self.requests, "request")
        while not self._stop.wait(0.02):
            if not self._serving.is_set() or not os.path.exists(request):
                continue
            with open(request) as file:
                asked = file.read().strip()
            # The dialer's shell makes the file, then writes it: until the
            # word is there, it is not a request yet.
            if asked not in ("down", "up"):
                continue
            if asked == "down":
                self.tun.down()
            elif asked == "up":
                self.tun.readdress(self.addresses.pop(0))
            os.remove(request)
            self.done.append(asked)
            self.done_at.append(time.monotonic())
            if self._hold_after is not None and len(self.done) >= self._hold_after:
                self._serving.clear()
            open(os.path.join(self.requests, "done"), "w").close()

    def hold(self):
        """Lets the dialer's requests wait, and so its task, until release()."""
        self._serving.clear()

    def hold_after(self, count):
        """Holds, as hold() does, once count requests have been done in all."""
        self._hold_after = count

    def release(self):
        self._hold_after = None
        self._serving.set()

    def stop(self):
        self._serving.set()
        self._stop.set()
        self._thread.join(BOUND_S)
