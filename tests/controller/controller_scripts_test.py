#!/usr/bin/env python3
"""End to end: the controller scripts shipped with the program (bash with nc,
curl and jq; Python) run against the real program under Wine started with
--status, in a network namespace and Wine session of the test's own, the
dial-up line stood in for by a tun device whose address the fixture dialer
moves.

Usage: controller_scripts_test.py BUILD_DIR [unittest arguments]"""

import contextlib
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, SOURCE_DIR, LineStandIn, Program, SessionTestCase, Tun,  # noqa: E402
                             main, run, trigger, wait_until)

STATUS_PORT = 19731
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


if __name__ == "__main__":
    main()
