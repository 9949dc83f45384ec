#!/usr/bin/env python3
"""End to end: a person's close and a shutdown during a rotation's pause,
given to the real program under Wine as a person and the system give them
(real keys and clicks; the shutdown's messages sent as the system sends
them), in a network namespace and Wine session of the test's own, a tun
device standing in for the line.

Usage: close_during_pause_program_test.py BUILD_DIR [unittest arguments]"""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, LineStandIn, SessionTestCase, main, task_log_lines,  # noqa: E402
                             trigger, wait_until, windows_path)

ADDRESS = "10.64.0.7"
# Every dial gets the address back: the rotation pauses 2, 4 and 8 s between
# its tries, each pause after a hang-up. Seven requests of the line's
# stand-in (four hang-ups, three dials) come before the 8 s pause.
TRIES = 4
REQUESTS_BEFORE_LONGEST_PAUSE = 7
LONGEST_PAUSE_S = 8
# A close taken in a pause ends the program well within this; one that
# waited for the rest of the rotation would take more than the pause.
PROMPT_S = 2.5


class CloseDuringPause(SessionTestCase):

    def start(self, log=None):
        """The program rotating on a line that always gets its address back,
        in the longest pause of its rotation when this returns."""
        tun = self.line(ADDRESS)
        self.log = log or os.path.join(self.session.folder, "dial.log")
        program = self.program(["--entry", LINE_ENTRY, "--new-address", str(TRIES), "--log", windows_path(self.log)],
                               start=False)
        stand_in = LineStandIn(program, tun, [ADDRESS] * (TRIES + 1))
        self.addCleanup(stand_in.stop)
        program.start()
        program.await_shown()
        trigger()
        wait_until(lambda: len(stand_in.done) >= REQUESTS_BEFORE_LONGEST_PAUSE, "the rotation's third try")
        # The last request's command ends, then the pause starts.
        time.sleep(0.5)
        self.stand_in = stand_in
        return program

    def assert_ends_at_once(self, program, given_at):
        self.assertEqual(program.process.wait(timeout=BOUND_S), 0)
        ended_in = time.monotonic() - given_at
        self.assertLess(ended_in, PROMPT_S, "the close waited for the rest of the rotation")
        self.assertEqual(len(self.stand_in.done), REQUESTS_BEFORE_LONGEST_PAUSE, self.stand_in.done)

    def test_alt_f4_ends_the_program_although_alt_comes_first(self):
        program = self.start()
        # Alt goes down before F4: two keys in the queue, the close second.
        program.probe("alt-f4")
        self.assert_ends_at_once(program, time.monotonic())

    def test_a_click_on_the_close_box_after_one_on_the_caption_ends_it(self):
        program = self.start()
        program.probe("caption-then-close")
        self.assert_ends_at_once(program, time.monotonic())

    def test_a_shutdown_is_held_until_the_tasks_line_is_handed_to_the_log(self):
        program = self.start()
        # The system's question: the answer holds the shutdown (0), and the
        # task ends at once, its line and addresses written.
        answer = program.probe("query-end-session").stdout.decode().strip()
        asked_at = time.monotonic()
        self.assertEqual(answer, "0")
        self.assert_ends_at_once(program, asked_at)
        [line] = task_log_lines(self.log, 1)
        self.assertEqual(line[2], "3")
        # The address before, which the next start reads back; none after,
        # as the pause came after a hang-up.
        self.assertEqual(line[7:9], [ADDRESS, ""])


class EndOfSession(SessionTestCase):

    def test_the_end_of_the_session_waits_for_the_lines_that_wait(self):
        # The log is a FIFO that takes nothing until the test reads it: the
        # lines of the tasks wait in the program.
        fifo = os.path.join(self.session.folder, "held.log")
        os.mkfifo(fifo)
        held = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, held)
        long_dialer = "@echo off\r\nfor /l %%i in (1,1,20) do echo.%1 " + "x" * 1000 + "\r\n"
        program = self.program(["--entry", "Velstrom", "--log", windows_path(fifo)], {"rasdial.cmd": long_dialer})
        program.await_shown()
        # About 20 KB a line: the FIFO's 64 KiB hold three, the rest wait.
        tasks = 5
        for _ in range(tasks):
            program.click("connect")
        stop_reading = threading.Event()

        def read_later():
            # The end of the session is sent meanwhile, while the lines wait.
            if stop_reading.wait(2):
                return
            while not stop_reading.wait(0.01):
                drain()
        read = bytearray()
        read_lock = threading.Lock()

        def drain():
            with read_lock:
                while True:
                    try:
                        chunk = os.read(held, 65536)
                    except BlockingIOError:
                        return
                    if not chunk:
                        return
                    read.extend(chunk)
        reader = threading.Thread(target=read_later, daemon=True)
        reader.start()
        waited_ms = program.probe("end-session").stdout.decode().strip()
        # The system may end the process as soon as it has the answer.
        program.process.kill()
        program.process.wait()
        stop_reading.set()
        reader.join(BOUND_S)
        drain()
        print(f"the end of the session was answered after {waited_ms} ms")
        self.assertEqual(read.count(b"\r\n"), tasks, "lines that waited were lost at the end of the session")

if __name__ == "__main__":
    main()
