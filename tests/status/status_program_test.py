#!/usr/bin/env python3
"""End to end: the real program under Wine started with --status, asked by
real clients (curl, raw sockets, Python's json, promtool and a Prometheus
server) in a network namespace and Wine session of the test's own, with the
dial-up line stood in for by a tun device.

Usage: status_program_test.py BUILD_DIR [unittest arguments]"""

import html
import json
import os
import re
import selectors
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, FAST_DIALER, LINE_ENTRY, LineStandIn, SessionTestCase,  # noqa: E402
                             exchange, main, run, task_log_lines, trigger, wait_until, windows_path)
from status_crowd import (MONITOR_REQUEST, IdleCrowd, ReturningCrowd, SlowCrowd, loopback_sources,  # noqa: E402
                          monitor_latencies)
from unix_side import cpu_ms, descriptors, unix_process, wine_server  # noqa: E402

PASSWORD = "Pw-7Xq2-Zk9"
STATUS_PORT = 19731
STATUS = f"127.0.0.1:{STATUS_PORT}"
# The responder's bound on one connection's life, from its accept.
CONNECTION_LIFE_S = 5.0
# Connections the responder holds at once, and the most it takes from the
# backlog in one round.
CONNECTIONS_HELD = 4096
ACCEPTS_PER_ROUND = 1024


def trigger_from_loopback():
    """A controller's byte on the trigger port; the client's address text."""
    return f"127.0.0.1:{trigger()}"


def ask(request, host="127.0.0.1", port=STATUS_PORT):
    """Sends raw bytes, reads until the responder closes; (status code,
    headers with lower-case names, body)."""
    head, _, body = exchange(request, port, host).partition(b"\r\n\r\n")
    lines = head.decode("ascii").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split(" ")[1]), headers, body


def curl(*arguments, url_path="/status", host=STATUS):
    """curl's exit status, its output (the answer's head and body with -i)."""
    result = run("curl", "-sS", "--max-time", "10", *arguments, f"http://{host}{url_path}", check=False,
                 capture_output=True)
    return result.returncode, result.stdout


def curl_json(path="/status"):
    code, body = curl(url_path=path)
    assert code == 0, f"curl exited {code}"
    return json.loads(body.decode("utf-8"))


def listening_ports():
    """Local TCP ports in LISTEN state in this namespace."""
    ports = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as file:
            for line in file.readlines()[1:]:
                fields = line.split()
                if fields[3] == "0A":
                    ports.add(int(fields[1].split(":")[1], 16))
    return ports


def stamp_parts(text):
    """Year to second of an ISO text or of a window stamp, which leaves out
    the units that are zero at its end (2024年3月7日14时5分 for 14:05:00)."""
    numbers = [int(number) for number in re.findall(r"\d+", text)[:6]]
    return numbers + [0] * (6 - len(numbers))


class StatusAnswer(SessionTestCase):
    def start(self, arguments, files=None, answering=True):
        """The program, once its window shows and, with --status, once the
        answer's thread (started after the window) listens."""
        program = self.program(arguments, files)
        program.await_shown()
        if answering and "--status" in arguments:
            wait_until(lambda: curl()[0] == 0, "the status answer")
        return program

    def test_paths_methods_and_bounds_with_curl_and_raw_clients(self):
        program = self.start(["--status", STATUS, "--password", PASSWORD], {"rasdial.cmd": FAST_DIALER})
        self.assertEqual(listening_ports(), {19730, STATUS_PORT})

        code, answer = curl("-i")
        self.assertEqual(code, 0)
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
        self.assertIn(b"\r\nContent-Type: application/json; charset=utf-8\r\n", head)
        self.assertIn(b"\r\nConnection: close\r\n", head + b"\r\n")
        self.assertIn(b"\r\nContent-Length: %d\r\n" % len(body), head + b"\r\n")
        self.assertEqual(json.loads(body)["version"], "1.0.0")

        code, answer = curl("-i", url_path="/metrics")
        head, _, metrics = answer.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
        self.assertIn(b"\r\nContent-Type: text/plain; version=0.0.4\r\n", head)
        self.assertIn(b'\ndialserver_tasks_total{task="reconnect",result="ok"} 0\n', metrics)

        # HEAD: GET's head, no body (read to the close, not trusted to curl).
        for path, body in (("/status", None), ("/metrics", metrics)):
            status, headers, nothing = ask(f"HEAD {path} HTTP/1.1\r\nHost: x\r\n\r\n".encode())
            self.assertEqual((status, nothing), (200, b""))
            self.assertEqual(headers["connection"], "close")
            if body is not None:
                self.assertEqual(int(headers["content-length"]), len(body))
        code, answer = curl("-I", url_path="/metrics")
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer)

        # Wrong paths, methods and heads, each answered and closed.
        for arguments, path, expected in (
                ((), "/index.html", b"404 Not Found"),
                ((), "/status/x", b"404 Not Found"),
                (("-X", "POST", "-d", "x"), "/status", b"405 Method Not Allowed"),
                (("-X", "DELETE"), "/metrics", b"405 Method Not Allowed"),
                (("-H", "X-Big: " + "a" * 9000), "/status", b"431 Request Header Fields Too Large"),
        ):
            code, answer = curl("-i", *arguments, url_path=path)
            self.assertEqual(code, 0, (arguments, path))
            self.assertTrue(answer.startswith(b"HTTP/1.1 " + expected + b"\r\n"), (arguments, path, answer[:80]))
            self.assertIn(b"\r\nContent-Length: 0\r\n", answer)
        self.assertEqual(ask(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03" + bytes(200))[0], 400)
        self.assertEqual(ask(b"GET /status HTTP/2.0\r\n\r\n")[0], 505)
        self.assertEqual(ask(b"GET /status HTTP/1.10\r\n\r\n")[0], 400)
        # Served as a plain request would be: an HTTP/1.x beyond 1.1, empty
        # lines before the request line, and a whole URI for a target, as
        # curl sends it to a proxy (a host that is nowhere shows it did).
        for request in (b"GET /status HTTP/1.2\r\n\r\n", b"\r\n\nGET /status HTTP/1.1\r\n\r\n"):
            status, _, body = ask(request)
            self.assertEqual((status, json.loads(body)["version"]), (200, "1.0.0"), request)
        code, answer = curl("-i", "--proxy", f"http://{STATUS}", host="monitor.invalid")
        self.assertEqual(code, 0)
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), head)
        self.assertEqual(json.loads(body)["version"], "1.0.0")
        status, headers, _ = ask(b"PUT /status HTTP/1.1\r\n\r\n")
        self.assertEqual((status, headers["allow"]), (405, "GET, HEAD"))

        # A client that sends nothing is closed at the bound; others are
        # served meanwhile, each at once.
        silent = socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=30)
        connected = time.monotonic()
        served = []
        while time.monotonic() - connected < CONNECTION_LIFE_S - 1:
            began = time.monotonic()
            served.append(curl_json()["version"])
            self.assertLess(time.monotonic() - began, 2.0)
            time.sleep(0.2)
        self.assertGreaterEqual(len(served), 5)
        try:
            self.assertEqual(silent.recv(100), b"")
        except ConnectionResetError:
            pass
        lived = time.monotonic() - connected
        silent.close()
        self.assertGreaterEqual(lived, CONNECTION_LIFE_S - 1)
        self.assertLess(lived, CONNECTION_LIFE_S + 3)

        # 200 clients at once, each with its whole request sent before any
        # is answered: none is closed unanswered to make room.
        began = time.monotonic()
        answers = self.ask_at_once(200, b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
        for answer in answers:
            head, _, body = answer.partition(b"\r\n\r\n")
            self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:100])
            self.assertIn(b"\r\nContent-Length: %d\r\n" % len(body), head + b"\r\n")
        print(f"200 clients at once answered in {time.monotonic() - began:.2f} s", file=sys.stderr)

        # The window was not held up by any of it: a trigger runs at once.
        trigger()
        # No adapter has the entry's name here: the dial exited 0 and left
        # the line down, so the Reconnect counts as failed.
        wait_until(lambda: curl_json()["tasks"]["reconnect"] == {"ok": 0, "failed": 1},
                   "the trigger's Reconnect counted")
        for path in ("/status", "/metrics"):
            _, body = curl(url_path=path)
            self.assertNotIn(PASSWORD.encode(), body)
        self.assertEqual(program.close(), 0)

    def ask_at_once(self, count, request):
        clients = []
        for _ in range(count):
            client = socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=10)
            clients.append(client)
        for client in clients:
            client.sendall(request)
        selector = selectors.DefaultSelector()
        answers = {}
        for client in clients:
            client.setblocking(False)
            selector.register(client, selectors.EVENT_READ)
            answers[client] = b""
        deadline = time.monotonic() + BOUND_S
        open_clients = set(clients)
        while open_clients and time.monotonic() < deadline:
            for key, _ in selector.select(timeout=1):
                chunk = key.fileobj.recv(65536)
                answers[key.fileobj] += chunk
                if not chunk:
                    selector.unregister(key.fileobj)
                    open_clients.discard(key.fileobj)
                    key.fileobj.close()
        for client in open_clients:
            client.close()
        self.assertEqual(len(open_clients), 0, "clients still waiting for their answer")
        return list(answers.values())

    def test_idle_and_slow_clients_never_shut_the_monitor_out(self):
        program = self.start(["--status", STATUS])

        def slow_crowd():
            crowd = SlowCrowd(STATUS_PORT, 200)
            # A few bytes of each head in before the monitor asks.
            time.sleep(3)
            return crowd

        for name, crowd_of in (
                ("1000 idle from one address", lambda: IdleCrowd(STATUS_PORT, 1000)),
                ("1000 idle from 250 addresses", lambda: IdleCrowd(STATUS_PORT, 1000, loopback_sources(250))),
                ("200 clients sending a byte a second", slow_crowd),
        ):
            with self.subTest(name):
                crowd = crowd_of()
                try:
                    # Asked across a whole connection's life, so that some
                    # request comes as the crowd fills the table anew.
                    times, answers = monitor_latencies(STATUS_PORT, 12, CONNECTION_LIFE_S / 10)
                finally:
                    crowd.close()
                for answer in answers:
                    self.assertTrue(answer.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:100])
                print(f"{name}: the monitor answered in at most {max(times):.3f} s", file=sys.stderr)
                # A monitor that waited behind a full table of connections
                # would wait out a whole connection's life; the benchmark
                # measures the figure itself.
                self.assertLess(max(times), CONNECTION_LIFE_S - 1)
        self.assertEqual(program.close(), 0)

    def assert_whole(self, answer):
        """A right answer, every byte of its body there."""
        head, _, body = answer.partition(b"\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK\r\n"), answer[:100])
        self.assertIn(b"\r\nContent-Length: %d\r\n" % len(body), head + b"\r\n")
        self.assertEqual(json.loads(body)["version"], "1.0.0")

    def test_crowds_that_come_back_a_trickle_and_the_cap_leave_the_monitor_answered(self):
        program = self.start(["--status", STATUS])
        pid = unix_process(program.folder)
        server = wine_server(self.session.prefix)
        self.assertIsNotNone(pid)
        self.assertIsNotNone(server)
        self.assert_whole(exchange(MONITOR_REQUEST, STATUS_PORT))
        before = descriptors(pid)[0], descriptors(server)[0]

        # Idle connections from one address, each opened again as soon as
        # it is cut: the monitor is answered, whole, among them.
        for count in (1000, 4000):
            with self.subTest(count):
                crowd = ReturningCrowd(STATUS_PORT, count)
                try:
                    _, answers = monitor_latencies(STATUS_PORT, 8, 0.3)
                finally:
                    crowd.close()
                for answer in answers:
                    self.assert_whole(answer)
                self.assertEqual(crowd.failed, 0)

        # A head sent a byte at a time, each byte its own segment, is
        # answered once its last byte is in.
        with socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=30) as client:
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            head = b"GET /status HTTP/1.1\r\nHost: trickle\r\nX-Pad: " + b"p" * 600 + b"\r\n\r\n"
            for byte in range(len(head)):
                client.send(head[byte:byte + 1])
                time.sleep(0.001)
            answer = b""
            while chunk := client.recv(65536):
                answer += chunk
        self.assert_whole(answer)

        # More idle clients than are held: the program never holds more
        # than its cap (each socket it holds is a descriptor of the Wine
        # server's), closes those beyond, and the monitor is answered.
        beyond = 500
        crowd = IdleCrowd(STATUS_PORT, CONNECTIONS_HELD + beyond)
        try:
            selector = selectors.DefaultSelector()
            for client in crowd.clients:
                selector.register(client, selectors.EVENT_READ)
            closed = 0
            held = []

            def enough_closed():
                nonlocal closed
                held.append(descriptors(server)[0] - before[1])
                for key, _ in selector.select(timeout=0.1):
                    closed += 1
                    selector.unregister(key.fileobj)
                return closed >= beyond

            wait_until(enough_closed, "the clients beyond the cap closed")
            self.assert_whole(exchange(MONITOR_REQUEST, STATUS_PORT))
            selector.close()
        finally:
            crowd.close()
        print(f"at most {max(held)} sockets open at once", file=sys.stderr)
        # Besides those held, those of one round's accepts, taken before
        # those beyond the cap are closed.
        self.assertLessEqual(max(held), CONNECTIONS_HELD + ACCEPTS_PER_ROUND)

        # The crowds gone: nothing left open, no work done.
        wait_until(lambda: descriptors(pid)[0] <= before[0] and descriptors(server)[0] <= before[1],
                   "the descriptors of the crowds closed", bound_s=2 * CONNECTION_LIFE_S)
        spent = cpu_ms(pid)
        time.sleep(3)
        # A loop that spun would spend the whole 3 s.
        self.assertLessEqual(cpu_ms(pid) - spent, 30)
        self.assertEqual(program.close(), 0)

    def test_the_json_shows_what_the_window_shows(self):
        tun = self.line()
        program = self.start(["--status", STATUS, "--entry", LINE_ENTRY, "--user", "dsl-user", "--password",
                              PASSWORD])
        stand_in = LineStandIn(program, tun, ["10.64.0.9", "10.64.0.11"])
        self.addCleanup(stand_in.stop)
        status = curl_json()
        self.assertIsNone(status["last_task"])
        self.assertEqual(status["line"], {"adapter": LINE_ENTRY, "found": True, "up": True, "address": "10.64.0.7"})

        def shown_and_answered(tasks_done):
            def both():
                status = curl_json()
                done = sum(counts["ok"] + counts["failed"] for counts in status["tasks"].values())
                return status if done == tasks_done and status["running_task"] is None else None
            status = wait_until(both, f"{tasks_done} tasks in the answer")
            # Tasks are numbered from 1 in the order they ran.
            self.assertEqual(status["last_task"]["seq"], tasks_done)
            return program.fields(), status

        def check_task(shown, status, code, client, statuses, before, after):
            try:
                check_task_fields(shown, status, code, client, statuses, before, after)
            except AssertionError as error:
                raise AssertionError(f"{error}\nanswered: {json.dumps(status, ensure_ascii=False)}\n"
                                     f"shown: {json.dumps(shown, ensure_ascii=False)}") from None

        def check_task_fields(shown, status, code, client, statuses, before, after):
            self.assertEqual(status["entry"], shown["EntryName"])
            self.assertEqual(status["user"], shown["UserName"])
            task = status["last_task"]
            self.assertEqual(task["code"], code)
            self.assertEqual(str(task["code"]), shown["TaskCode"])
            self.assertEqual(task["task"], ["connect", "disconnect", "reconnect"][code - 1])
            self.assertEqual(task["start_text"], shown["StartTime"])
            self.assertEqual(task["finish_text"], shown["FinishTime"])
            self.assertEqual(task["client"], client)
            if client:
                self.assertEqual(client, shown["ClientAddress"])
            self.assertEqual(task["output"], shown["ResultText"])
            self.assertFalse(task["output_cut"])
            self.assertEqual(task["exit_statuses"], statuses)
            self.assertEqual(task["succeeded"], statuses[-1] == 0)
            self.assertEqual((task["address_before"], task["address_after"]), (before, after))
            # The ISO times are the window's stamps, to the second they
            # were each read in.
            for iso, stamp in ((task["start"], task["start_text"]), (task["finish"], task["finish_text"])):
                self.assertRegex(iso, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
                gap = time.mktime((*stamp_parts(iso), 0, 0, -1)) - time.mktime((*stamp_parts(stamp), 0, 0, -1))
                self.assertLessEqual(abs(gap), 1, (iso, stamp))
            self.assertGreaterEqual(task["duration_seconds"], 0)

        # A controller's trigger: the line goes down and comes back with a
        # new address.
        client = trigger_from_loopback()
        shown, status = shown_and_answered(1)
        check_task(shown, status, 3, client, [0, 0], "10.64.0.7", "10.64.0.9")
        self.assertEqual(status["tasks"]["reconnect"], {"ok": 1, "failed": 0})
        self.assertEqual(status["trigger"]["connections_accepted"], 1)
        wait_until(lambda: curl_json()["line"]["address"] == "10.64.0.9", "the line's new address in the answer")

        # A dial that fails (the fixture says 691) leaves the line as it was.
        program.write("fail.count", "1\r\n")
        program.click("connect")
        shown, status = shown_and_answered(2)
        check_task(shown, status, 1, None, [691], "10.64.0.9", "10.64.0.9")
        self.assertIn("691", status["last_task"]["output"])
        self.assertEqual(status["tasks"]["connect"], {"ok": 0, "failed": 1})
        self.assertEqual(status["tasks_failed"], 1)

        # A dial that works brings the line up with the next address.
        program.click("connect")
        shown, status = shown_and_answered(3)
        check_task(shown, status, 1, None, [0], "10.64.0.9", "10.64.0.11")
        self.assertEqual(status["tasks"]["connect"], {"ok": 1, "failed": 1})
        self.assertEqual(stand_in.done, ["down", "up", "up"])

        # A field the person edits is in the next answer.
        program.set_field("UserName", "other-user")
        self.assertEqual(curl_json()["user"], "other-user")
        self.assertEqual(program.fields()["UserName"], "other-user")
        for path in ("/status", "/metrics"):
            self.assertNotIn(PASSWORD.encode(), curl(url_path=path)[1])
        self.assertEqual(program.close(), 0)

    def test_the_password_the_dialer_printed_leaves_in_no_answer_and_no_log(self):
        # A dialer that prints its arguments and its command line, as a
        # wrapper script does: the password is in its output twice.
        password = "Pw-密码-7Xq2"
        with open(os.path.join(self.session.build_dir, "tests", "dial", "print_arguments.exe"), "rb") as file:
            dialer = file.read()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        log = os.path.join(folder.name, "task.log")
        program = self.start(["--status", STATUS, "--entry", "Velstrom", "--user", "dsl-user", "--password", password,
                              "--log", windows_path(log)], {"rasdial.exe": dialer})
        program.click("connect")
        # The window shows the output as it stands.
        shown = program.fields()["ResultText"]
        self.assertIn(f"[{password}]", shown)
        self.assertIn(f"dsl-user {password}", shown)

        status = wait_until(lambda: curl_json()["last_task"], "the task in the answer")
        hidden = shown.replace(password, "***")
        self.assertEqual(status["output"], hidden)
        [line] = task_log_lines(log, 1)
        escaped = hidden.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")
        self.assertEqual(line[4], escaped)
        for path in ("/status", "/metrics"):
            answer = curl(url_path=path)[1]
            for piece in (password, "密码", "7Xq2"):
                self.assertNotIn(piece.encode(), answer, path)
        with open(log, "rb") as file:
            written = file.read()
        for piece in (password, "密码", "7Xq2"):
            self.assertNotIn(piece.encode(), written)
        self.assertEqual(program.close(), 0)

    def test_the_password_as_the_shells_made_it_leaves_in_no_answer_page_or_log(self):
        # Typed into the password field as a person types them, each with
        # what rasdial receives of it after both shells. A & outside quotes
        # ends rasdial's command, and the shell runs the rest as a command
        # of its own, which it names in its complaint.
        passwords = (("Tr0ub&4dor3", "Tr0ub"), ('"p&ss|w<o>r^d"', "p&ss|w<o>r^d"), ("p^^^&ss", "p&ss"),
                     ('"Pw-s3cret!"', "Pw-s3cret!"), ("Pw^s3cret9", "Pws3cret9"))
        with open(os.path.join(self.session.build_dir, "tests", "dial", "print_arguments.exe"), "rb") as file:
            dialer = file.read()
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        log = os.path.join(folder.name, "task.log")
        program = self.start(["--status", STATUS, "--entry", "Velstrom", "--user", "dsl-user", "--log",
                              windows_path(log)], {"rasdial.exe": dialer})

        def forbidden(field, received):
            """The password's texts, and every 4 characters in a row of its
            pieces between the shells' characters."""
            texts = {field, received}
            for text in (field, received):
                for piece in re.split(r'[&|<>^" \t]', text):
                    texts.update(piece[at:at + 4] for at in range(len(piece) - 3))
            return texts

        def strings(value):
            """Every text in a JSON value, as a client reads it."""
            if isinstance(value, dict):
                return [text for item in value.values() for text in strings(item)]
            if isinstance(value, list):
                return [text for item in value for text in strings(item)]
            return [value] if isinstance(value, str) else []

        every = set()
        for seq, (field, received) in enumerate(passwords, start=1):
            program.set_field("Password", field)
            program.click("connect")
            shown = program.fields()["ResultText"]
            # The window shows what the dialer printed as it stands.
            self.assertIn(f"[{received}]", shown)
            status = wait_until(lambda: (lambda s: s if s["last_task"] and s["last_task"]["seq"] == seq else None)(
                curl_json()), f"task {seq} in the answer")
            self.assertIn("[***]", status["last_task"]["output"])
            # The entry field read by the adapter's name, too.
            program.set_field("EntryName", f'"{received} 2"')
            status = curl_json()
            self.assertEqual(status["line"]["adapter"], "*** 2")
            self.assertEqual(status["entry"], '"*** 2"')
            program.set_field("EntryName", "Velstrom")
            if field.startswith("Tr0ub"):
                self.assertIn("4dor3", shown, "the shell ran the rest as a command")
            every |= forbidden(field, received)
            page = html.unescape(curl(url_path="/")[1].decode("utf-8"))
            texts = [*strings(status), page, curl(url_path="/metrics")[1].decode("utf-8")]
            for text in texts:
                for piece in forbidden(field, received):
                    self.assertNotIn(piece, text, field)
        task_log_lines(log, len(passwords))
        with open(log, encoding="utf-8", newline="") as file:
            written = file.read()
        for piece in every:
            self.assertNotIn(piece, written)
        self.assertEqual(program.close(), 0)

    def test_the_answer_comes_at_once_while_a_task_holds_the_window(self):
        # The dial waits until the test lets it go.
        dialer = ("@echo off\r\n"
                  "if \"%2\"==\"/disconnect\" goto hangup\r\n"
                  "load_dialer_helper.exe hold release.flag\r\n"
                  "exit /b 0\r\n"
                  ":hangup\r\n"
                  "echo hung up\r\n")
        program = self.start(["--status", STATUS], {"rasdial.cmd": dialer})
        client = trigger_from_loopback()
        wait_until(lambda: curl_json()["running_task"], "the task running")
        # The task has run at least since it was first seen.
        began = time.monotonic()
        times = []
        while time.monotonic() - began < 5:
            asked = time.monotonic()
            status = curl_json()
            times.append(time.monotonic() - asked)
            running = status["running_task"]
            self.assertEqual(running["code"], 3)
            self.assertEqual(running["seq"], 1)
            self.assertEqual(running["client"], client)
            self.assertEqual(status["last_task"], None)
            _, metrics = curl(url_path="/metrics")
            self.assertIn(b"\ndialserver_task_running 1\n", metrics)
            time.sleep(0.2)
        print("answers while the task ran: %d, slowest %.3f s" % (len(times), max(times)), file=sys.stderr)
        self.assertLess(max(times), 1.0)
        program.write("release.flag", "")
        status = wait_until(lambda: (lambda s: s if s["last_task"] else None)(curl_json()), "the task finished")
        self.assertIsNone(status["running_task"])
        self.assertEqual(status["last_task"]["client"], client)
        self.assertGreaterEqual(status["last_task"]["duration_seconds"], 5)
        self.assertEqual(program.close(), 0)

    def test_prometheus_scrapes_the_metrics(self):
        program = self.start(["--status", STATUS], {"rasdial.cmd": FAST_DIALER})
        _, metrics = curl(url_path="/metrics")
        checked = run("promtool", "check", "metrics", input=metrics, capture_output=True, check=False)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout + checked.stderr, b"")

        folder = tempfile.mkdtemp(prefix="dial-prometheus-", dir=self.session.folder)
        config = os.path.join(folder, "prometheus.yml")
        with open(config, "w") as file:
            file.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                       "scrape_configs:\n  - job_name: dialserver\n"
                       f"    static_configs:\n      - targets: ['{STATUS}']\n")
        with open(os.path.join(folder, "prometheus.log"), "wb") as log:
            server = subprocess.Popen(
                ["prometheus", f"--config.file={config}", f"--storage.tsdb.path={os.path.join(folder, 'data')}",
                 "--web.listen-address=127.0.0.1:9090"],
                stdout=subprocess.DEVNULL, stderr=log)

        def stop():
            server.terminate()
            try:
                server.wait(BOUND_S)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        self.addCleanup(stop)

        def query(expression):
            url = "http://127.0.0.1:9090/api/v1/query?" + urllib.parse.urlencode({"query": expression})
            try:
                with urllib.request.urlopen(url, timeout=10) as answer:
                    return json.load(answer)["data"]["result"]
            except OSError:
                return None

        wait_until(lambda: query('up{job="dialserver"} == 1'), "Prometheus scraping the program")
        trigger()
        trigger()
        result = wait_until(
            lambda: (lambda found: found if found and found[0]["value"][1] == "2" else None)(
                query('dialserver_tasks_total{task="reconnect",result="failed"}')),
            "Prometheus seeing two Reconnects (failed: no adapter has the entry's name here)")
        self.assertEqual(len(result), 1)
        [connections] = query("dialserver_trigger_connections_total")
        self.assertEqual(connections["value"][1], "2")
        self.assertEqual(program.close(), 0)

    def test_without_the_option_nothing_more_listens(self):
        program = self.start([], {"rasdial.cmd": FAST_DIALER})
        trigger()
        wait_until(lambda: program.fields()["TaskCode"] == "3", "the trigger's Reconnect")
        self.assertEqual(listening_ports(), {19730})
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=10)
        self.assertEqual(program.close(), 0)

    def test_a_process_the_dialer_leaves_behind_holds_no_port(self):
        # Every dial command's shell inherits what the program lets it; a
        # socket of the answer's thread among that would keep the port open
        # after the program has ended, for as long as the dialer's leftover
        # lives.
        program = self.start(["--status", STATUS], {
            "rasdial.cmd": "@echo off\r\nstart /b load_dialer_helper.exe hold release >nul\r\necho ok\r\n"})
        self.addCleanup(program.write, "release", "")
        # A connection open while the dialer runs, and an answer given.
        held = socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=10)
        self.addCleanup(held.close)
        program.click("connect")
        self.assertEqual(curl()[0], 0)
        self.assertEqual(program.close(), 0)
        self.assertEqual(listening_ports() & {19730, STATUS_PORT}, set())
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=10)
        # The held connection was closed with the program.
        held.settimeout(10)
        self.assertEqual(held.recv(1), b"")

    def test_an_address_not_there_yet_is_listened_on_once_it_comes(self):
        address = "10.77.0.1"
        program = self.start(["--status", f"{address}:{STATUS_PORT}"], answering=False)
        time.sleep(1)
        self.assertEqual(listening_ports(), {19730})
        run("ip", "addr", "add", f"{address}/32", "dev", "lo")
        came = time.monotonic()
        status = wait_until(lambda: (lambda r: r[1] if r[0] == 0 else None)(curl(host=f"{address}:{STATUS_PORT}")),
                            "the answer on the address once it is there")
        waited = time.monotonic() - came
        print(f"answered {waited:.2f} s after the address came", file=sys.stderr)
        self.assertLess(waited, 3 + 3)
        self.assertEqual(json.loads(status)["trigger"]["port"], 19730)
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    main()
