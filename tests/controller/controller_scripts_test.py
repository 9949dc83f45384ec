#!/usr/bin/env python3
"""End to end: the controller scripts shipped with the program (bash with nc,
curl and jq; Python) run against the real program under Wine started with
--status, in a network namespace and Wine session of the test's own, the
dial-up line stood in for by a tun device whose address the fixture dialer
moves.

Usage: controller_scripts_test.py BUILD_DIR [unittest arguments]"""

import contextlib
import http.server
import json
import os
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, SOURCE_DIR, TRIGGER_PORT, LineStandIn, Program,  # noqa: E402
                             SessionTestCase, Tun, main, run, trigger, wait_until)

STATUS_PORT = 19731
# The port of the answers made up by the test (AnswersOfAMoment).
MADE_UP_STATUS_PORT = 19732
SCRIPTS = {
    "bash": ["bash", os.path.join(SOURCE_DIR, "controller", "new-address.sh")],
    "python": [sys.executable, os.path.join(SOURCE_DIR, "controller", "new-address.py")],
}


def status_answers():
    return run("curl", "-fsS", "--max-time", "10", f"http://127.0.0.1:{STATUS_PORT}/status", check=False,
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


class ControllerScripts(SessionTestCase):
    @contextlib.contextmanager
    def started(self, addresses, files=None):
        """The program on the tun's line, answering on the status port; the
        line's stand-in gives it the addresses in turn. Closed, with its
        line, when the block ends."""
        tun = Tun(LINE_ENTRY, "10.64.0.7")
        try:
            program = Program(self.session, ["--entry", LINE_ENTRY, "--status", f"127.0.0.1:{STATUS_PORT}"],
                              files)
            stand_in = LineStandIn(program, tun, addresses)
            try:
                program.await_shown()
                wait_until(status_answers, "the status answer")
                yield program, stand_in
                self.assertEqual(program.close(), 0)
            finally:
                stand_in.stop()
                program.close()
        finally:
            tun.remove()

    def script(self, name, *arguments):
        """The script's exit status, its output and its error output."""
        done = run(*SCRIPTS[name], "127.0.0.1", *arguments, check=False, capture_output=True, text=True,
                   timeout=BOUND_S * 2)
        return done.returncode, done.stdout, done.stderr

    def test_a_new_address_is_printed(self):
        for name in SCRIPTS:
            with self.subTest(name), self.started(["10.64.0.8", "10.64.0.9"]) as (program, _):
                # A task of the window's before the script's: the script
                # counts from it.
                program.click("connect")
                self.assertEqual(self.script(name), (0, "10.64.0.9\n", ""))
                calls = program.calls()
                self.assertEqual(len(calls), 3, calls)
                self.assertTrue(calls[1].endswith(" /disconnect"), calls)

    def test_failures_are_told_with_a_status_of_their_own(self):
        cases = [
            # The provider gave the same address back.
            ("same address", ["10.64.0.7"], {}, (), 1, "task 1 kept the same address 10.64.0.7"),
            # The server's own reason comes first.
            ("refused dial", ["10.64.0.8"], {"fail.count": "1\r\n"}, (), 1,
             "task 1 failed: dial_failed; exit statuses 0,691, address before 10.64.0.7, after none"),
            ("no status answer", ["10.64.0.8"], {}, ("19799",), 3, "no status answer at http://127.0.0.1:19799"),
            ("usage", ["10.64.0.8"], {}, ("19731", "0"), 2, "WAIT_SECONDS"),
        ]
        for name in SCRIPTS:
            for what, addresses, files, arguments, status, told in cases:
                with self.subTest(f"{name}: {what}"), self.started(addresses, files):
                    code, output, error = self.script(name, *arguments)
                    self.assertEqual((code, output), (status, ""), error)
                    self.assertIn(told, error)

    def test_a_rotation_that_takes_too_long_is_given_up(self):
        for name in SCRIPTS:
            with self.subTest(name), self.started(["10.64.0.8"]) as (_, stand_in):
                stand_in.hold()
                code, output, error = self.script(name, "19731", "2")
                self.assertEqual((code, output), (4, ""), error)
                self.assertIn("did not close the trigger connection within 2 s", error)
                stand_in.release()

    def test_scripts_started_together_each_report_their_own_task(self):
        with self.started(["10.64.0.8", "10.64.0.9"]) as (program, _):
            scripts = [subprocess.Popen([*SCRIPTS[name], "127.0.0.1"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True) for name in SCRIPTS]
            results = []
            for script in scripts:
                try:
                    output, error = script.communicate(timeout=BOUND_S * 2)
                finally:
                    script.kill()
                    script.wait()
                results.append((script.returncode, output, error))
            for code, output, error in results:
                self.assertEqual(code, 0, error)
            # Each its own task, and so each its own new address.
            self.assertEqual(sorted(output for _, output, _ in results), ["10.64.0.8\n", "10.64.0.9\n"])
            self.assertEqual(len(program.calls()), 4, program.calls())

    def test_a_reconnect_running_when_the_script_asks_runs_first(self):
        for name in SCRIPTS:
            with self.subTest(name), self.started(["10.64.0.8", "10.64.0.9"]) as (program, stand_in):
                # Another client's Reconnect runs when the script asks: the
                # script's own comes after it, and the script waits for it.
                stand_in.hold()
                trigger()
                wait_until(lambda: program.calls(), "the other controller's Reconnect")
                script = subprocess.Popen([*SCRIPTS[name], "127.0.0.1"], stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True)
                try:
                    stand_in.release()
                    output, error = script.communicate(timeout=BOUND_S * 2)
                finally:
                    script.kill()
                    script.wait()
                self.assertEqual((script.returncode, output), (0, "10.64.0.9\n"), error)
                self.assertEqual(len(program.calls()), 4, program.calls())


class AnswersOfAMoment:
    """The server's side at moments the real program cannot be held at: a
    restart between the script's first look and its trigger, a click that
    ran between the end of the script's task and its second look. The
    trigger port takes the script's byte and closes once the script has
    ended its sending side; the status port answers `before` first, then
    what after(client) makes of the client the trigger saw."""

    def __init__(self, before, after):
        self.client = None
        self.trigger = socket.create_server(("127.0.0.1", TRIGGER_PORT))
        self.threads = [threading.Thread(target=self._take_trigger, daemon=True)]
        answers = [before]
        made_up = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                answer = answers.pop(0) if answers else after(made_up.client)
                body = json.dumps(answer).encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *arguments):
                pass
        self.status = http.server.ThreadingHTTPServer(("127.0.0.1", MADE_UP_STATUS_PORT), Handler)
        self.threads.append(threading.Thread(target=self.status.serve_forever, daemon=True))
        for thread in self.threads:
            thread.start()

    def _take_trigger(self):
        try:
            connection, peer = self.trigger.accept()
        except OSError:
            # Closed without a trigger: the script gave up before it.
            return
        with connection:
            self.client = "%s:%d" % peer
            while connection.recv(4096):
                pass

    def close(self):
        self.status.shutdown()
        self.status.server_close()
        # Wakes an accept still waiting for a trigger that never came.
        try:
            self.trigger.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        for thread in self.threads:
            thread.join(BOUND_S)
        self.trigger.close()


def task(seq, client, before, after):
    return {"seq": seq, "task": "reconnect", "client": client, "exit_statuses": [0, 0], "address_before": before,
            "address_after": after, "tries": 1, "succeeded": True, "failure": None}


def status(started, tasks):
    return {"started": started, "running_task": None, "last_task": tasks[0] if tasks else None,
            "recent_tasks": tasks}


class ScriptsPickTheirOwnTask(unittest.TestCase):
    """The scripts against answers of such moments, each a case of the
    table; and against answers that are no status answer."""

    def run_script(self, name, before, after):
        made_up = AnswersOfAMoment(before, after)
        try:
            done = run(*SCRIPTS[name], "127.0.0.1", str(MADE_UP_STATUS_PORT), "30", check=False,
                       capture_output=True, text=True, timeout=BOUND_S)
        finally:
            made_up.close()
        return done.returncode, done.stdout, done.stderr

    def test_each_script_takes_the_task_of_its_own_trigger(self):
        started, restarted = "2024-03-07T14:05:09+08:00", "2024-03-07T14:06:00+08:00"
        cases = [
            # The server started again: its tasks are numbered from 1 again,
            # below the number the script noted.
            ("a restart between the look and the trigger", status(started, [task(12, None, "a", "b")]),
             lambda me: status(restarted, [task(2, "127.0.0.9:5000", "10.64.0.8", "10.64.0.9"),
                                           task(1, me, "10.64.0.7", "10.64.0.8")]), "10.64.0.8"),
            # A click's task ran after the script's own, before its look.
            ("a click that ran after its task", status(started, [task(4, None, "a", "b")]),
             lambda me: status(started, [task(6, None, "10.64.0.8", "10.64.0.9"),
                                         task(5, me, "10.64.0.7", "10.64.0.8")]), "10.64.0.8"),
            # Another controller's, and one numbered before the look with
            # this client's port by chance.
            ("another controller's task after its own", status(started, [task(4, None, "a", "b")]),
             lambda me: status(started, [task(6, "127.0.0.9:5000", "10.64.0.8", "10.64.0.9"),
                                         task(5, me, "10.64.0.7", "10.64.0.8"),
                                         task(4, me, "10.64.0.6", "10.64.0.7")]), "10.64.0.8"),
        ]
        for name in SCRIPTS:
            for what, before, after, address in cases:
                with self.subTest(f"{name}: {what}"):
                    self.assertEqual(self.run_script(name, before, after)[:2], (0, f"{address}\n"))

    def test_an_answer_without_task_numbers_is_told_as_such(self):
        odd = [("a list", []), ("a text", "ok"), ("a null seq", {"running_task": None, "last_task": {"seq": None}}),
               ("a seq that is no number", {"running_task": {"seq": True}, "last_task": None})]
        for name in SCRIPTS:
            for what, answer in odd:
                with self.subTest(f"{name}: {what}"):
                    code, output, error = self.run_script(name, answer, lambda me: answer)
                    self.assertEqual((code, output), (3, ""), error)
                    self.assertIn("has no task numbers", error)


if __name__ == "__main__":
    main()
