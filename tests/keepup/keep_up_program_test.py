#!/usr/bin/env python3
"""End to end: the real program under Wine keeps the line up by itself with
--keep-up. The line is stood in for by a tun device named like the
phonebook entry, in a network namespace and Wine sessions of the test's own:
a dropped line comes back with one Connect; a dialer that fails is dialed
again after waits that grow; a dialer that the account is refused to stops
the dials after three, until a click; a line that stays up is never
dialed.

Usage: keep_up_program_test.py BUILD_DIR [unittest arguments]"""

import os
import sys
import json
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, LOGGING_DIALER, LineStandIn, Program, SessionTestCase,  # noqa: E402
                             Tun, WineSession, main, task_log_lines, trigger, wait_until, windows_path)

# The line of the program that is left alone for a minute.
IDLE_ENTRY = "宽带连接2"
IDLE_SECONDS = 60

# A dialer whose account is refused: every dial exits 691; a hang-up works.
REFUSED_DIALER = ("@echo off\r\n"
                  ">>calls.log echo.%*\r\n"
                  "if \"%2\"==\"/disconnect\" exit /b 0\r\n"
                  "echo Remote Access error 691 - Access was denied.\r\n"
                  "exit /b 691\r\n")
STATUS_PORT = 19731


def keep_up_status():
    """The keep_up object of the program's status answer, asked with
    Python's own HTTP client."""
    with urllib.request.urlopen(f"http://127.0.0.1:{STATUS_PORT}/status", timeout=10) as answer:
        return json.loads(answer.read().decode("utf-8"))["keep_up"]


class Idle:
    """A program left alone with its line up from the module's start, in a
    Wine session of its own (so that the other tests' windows are not
    mistaken for its own), until the last test looks at it."""

    def __init__(self):
        self.session = WineSession()
        self.tun = Tun(IDLE_ENTRY, "10.65.0.7", peer="10.65.0.1")
        self.log = os.path.join(self.session.folder, "idle.log")
        self.program = Program(self.session, ["--entry", IDLE_ENTRY, "--keep-up", "5", "--listen", "127.0.0.2",
                                              "--log", windows_path(self.log)], {"rasdial.cmd": LOGGING_DIALER})
        self.program.await_shown()
        self.shown_at = time.monotonic()

    def close(self):
        try:
            self.program.close()
        finally:
            self.tun.remove()
            self.session.close()


IDLE = None


def setUpModule():
    global IDLE
    IDLE = Idle()


def tearDownModule():
    if IDLE:
        IDLE.close()


class KeepsTheLineUp(SessionTestCase):
    """Numbered: the last one looks at the program that was left alone
    meanwhile."""

    def setUp(self):
        super().setUp()
        self.tun = self.line()
        self.log = os.path.join(self.session.folder, "tasks.log")

    def start(self, arguments, addresses, files=None):
        """The program with the line's stand-in and the given fixture files
        in place before it starts (its first dial may come at once)."""
        program = self.program(["--entry", LINE_ENTRY, "--log", windows_path(self.log), *arguments], files,
                               start=False)
        stand_in = LineStandIn(program, self.tun, addresses)
        self.addCleanup(stand_in.stop)
        program.start()
        return program, stand_in

    def test_1_a_dropped_line_comes_back_with_one_connect(self):
        program, stand_in = self.start(["--keep-up", "2"], ["10.64.0.9"])
        program.await_shown()
        # Well past the first look, which finds the line up.
        time.sleep(3)
        self.assertEqual(program.calls(), [])

        self.tun.down()
        dropped = time.monotonic()
        [connect] = task_log_lines(self.log, 1)
        # The look is due every 2 s; the dial itself takes a moment.
        self.assertLess(time.monotonic() - dropped, 2 + 15)
        self.assertEqual(connect[2:4], ["1", ""])
        # The keep-up's Connect is the run's first task.
        self.assertEqual(connect[6:10], ["0", "", "10.64.0.9", "1"])
        self.assertEqual(stand_in.done, ["up"])
        shown = program.fields()
        self.assertEqual([shown["StartTime"], shown["FinishTime"], shown["TaskCode"]], connect[:3])

        # The line is up again: the looks that follow dial no more.
        time.sleep(3 * 2)
        self.assertEqual(len(task_log_lines(self.log, 1)), 1)
        self.assertEqual(len(program.calls()), 1)
        self.assertEqual(program.close(), 0)

    def test_2_a_failing_dial_is_tried_again_after_waits_that_grow(self):
        # At logon the line is down and the first dials fail: --connect and
        # --keep-up go on dialing until it is up. 678 (no answer) is no
        # refusal of the account, which would stop the dials after three.
        self.tun.down()
        program, _ = self.start(["--keep-up", "2", "--connect"], ["10.64.0.9"],
                                {"fail.count": "3\r\n", "fail.status": "678\r\n"})
        dialed_at = []
        for count in range(1, 5):
            wait_until(lambda: len(program.calls()) >= count, f"dial {count}", interval_s=0.02)
            dialed_at.append(time.monotonic())
        waits = [later - earlier for earlier, later in zip(dialed_at, dialed_at[1:])]
        print("seconds between dials: " + ", ".join(f"{wait:.1f}" for wait in waits), file=sys.stderr)

        # From the end of each failed dial: 4, 8 and 16 s (the period of 2 s
        # doubled each time), each start-to-start gap a little longer.
        for wait, least in zip(waits, [4, 8, 16]):
            self.assertGreater(wait, least - 0.5)
            self.assertLess(wait, least + 10)
        self.assertLess(waits[0], waits[1])
        self.assertLess(waits[1], waits[2])

        lines = task_log_lines(self.log, 4)
        self.assertEqual([line[2] for line in lines], ["1"] * 4)
        self.assertEqual([line[6] for line in lines], ["678", "678", "678", "0"])
        self.assertEqual(lines[3][8], "10.64.0.9")

        # Up now: the looks every 2 s find it so.
        time.sleep(3 * 2)
        self.assertEqual(len(program.calls()), 4)
        self.assertEqual(len(task_log_lines(self.log, 4)), 4)
        self.assertEqual(program.close(), 0)

    def test_3_a_trigger_waiting_when_a_look_is_due_goes_first(self):
        # The line is up; a Disconnect is held while the line goes down, a
        # look falls due and a client's trigger arrives. Both wait for the
        # thread: the trigger's Reconnect runs first and brings the line up,
        # so the look that follows finds it up and dials nothing.
        # On loopback's own address: the program left alone in the other
        # session holds the port on 127.0.0.2.
        program, stand_in = self.start(["--keep-up", "1", "--listen", "127.0.0.1"], ["10.64.0.9"])
        program.await_shown()
        time.sleep(2)
        self.assertEqual(program.calls(), [])
        stand_in.hold()
        clicker = threading.Thread(target=program.click, args=("disconnect",))
        clicker.start()
        try:
            wait_until(lambda: len(program.calls()) == 1, "the held hang-up")
            time.sleep(2)
            trigger()
            time.sleep(0.5)
        finally:
            stand_in.release()
            clicker.join(BOUND_S)

        lines = task_log_lines(self.log, 2)
        # Several looks later, still the same two tasks and three commands.
        time.sleep(3)
        self.assertEqual([line[2] for line in task_log_lines(self.log, 2)], ["2", "3"])
        self.assertEqual(len(task_log_lines(self.log, 2)), 2)
        made = program.calls()
        self.assertEqual(len(made), 3, made)
        self.assertTrue(made[1].endswith("/disconnect") and not made[2].endswith("/disconnect"), made)
        self.assertEqual(lines[1][7:10], ["", "10.64.0.9", "2"])
        self.assertEqual(stand_in.done, ["down", "down", "up"])
        self.assertEqual(program.close(), 0)

    def test_3b_three_refusals_of_the_account_stop_the_dials_until_a_click(self):
        self.tun.down()
        program = self.program(["--entry", LINE_ENTRY, "--log", windows_path(self.log), "--keep-up", "1", "--listen",
                                "127.0.0.1", "--status", f"127.0.0.1:{STATUS_PORT}"], {"rasdial.cmd": REFUSED_DIALER})
        program.await_shown()
        # Dials 1 s, 2 s and 4 s apart (from each end): then no more.
        task_log_lines(self.log, 3)
        # Twice the 8 s a fourth look would have waited.
        time.sleep(16)
        self.assertEqual(len(program.calls()), 3, program.calls())
        self.assertEqual([line[6] for line in task_log_lines(self.log, 3)], ["691"] * 3)
        stopped = keep_up_status()
        self.assertEqual([stopped["on"], stopped["stopped"], stopped["stop_exit_status"]], [True, True, 691], stopped)
        # Stopped, it looks again in an hour.
        self.assertIsNotNone(stopped["next_look"])
        self.assertEqual(stopped["authentication_failures"], 3)
        self.assertIn("691", stopped["stop_reason"])

        # A click (here a hang-up, which dials nothing) starts the looks
        # again: the next one finds the line down and dials.
        program.click("disconnect")
        # Its next look may have dialed already, and been refused once.
        started = keep_up_status()
        self.assertEqual([started["stopped"], started["stop_reason"]], [False, None], started)
        self.assertIsNotNone(started["next_look"])
        wait_until(lambda: len(program.calls()) >= 5, "a dial after the click")
        made = program.calls()
        self.assertTrue(made[3].endswith("/disconnect") and not made[4].endswith("/disconnect"), made)
        wait_until(lambda: keep_up_status()["authentication_failures"] == 1, "the new dial's refusal counted")
        self.assertFalse(keep_up_status()["stopped"])
        self.assertEqual(program.close(), 0)

    def test_4_a_line_that_stays_up_is_never_dialed(self):
        time.sleep(max(0.0, IDLE.shown_at + IDLE_SECONDS - time.monotonic()))
        self.assertGreaterEqual(time.monotonic() - IDLE.shown_at, IDLE_SECONDS)
        self.assertEqual(IDLE.program.calls(), [])
        # The log is made at the start, and stays empty.
        with open(IDLE.log, "rb") as log:
            self.assertEqual(log.read(), b"")
        # The window is still served, and untouched.
        self.assertEqual(IDLE.program.fields()["TaskCode"], "")
        self.assertEqual(IDLE.program.close(), 0)


if __name__ == "__main__":
    main()
