#!/usr/bin/env python3
"""End to end: a task log that stops taking lines (a network share whose
server has gone away) delays no task and does not keep the program from
ending. The log is a FIFO that the test holds open and does not read: its
writes block once 64 KiB wait in it, as writes to a dead share do. Once the
test reads it, the lines that waited follow in order. In a Wine session of
the test's own.

Usage: task_log_stuck_test.py BUILD_DIR [unittest arguments]"""

import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import BOUND_S, SessionTestCase, main, wait_until, windows_path  # noqa: E402

# About 20 KB a task: the FIFO holds three lines, the fourth write blocks.
LONG_DIALER = "@echo off\r\nfor /l %%i in (1,1,20) do echo.%1 " + "x" * 1000 + "\r\n"
TASKS_BEFORE_READER = 8


class HeldFifo:
    """Holds the FIFO open, so that what the program writes stays in it
    between its appends (each opens and closes the file), and reads it on a
    thread of its own once told to, until stopped. Open for writing as well,
    so that it never reads an end between two appends."""

    def __init__(self, path):
        self.data = bytearray()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._fd = os.open(path, os.O_RDWR | os.O_NONBLOCK)
        self._thread = threading.Thread(target=self._read, daemon=True)

    def start_reading(self):
        self._thread.start()

    def _read(self):
        while not self._stop.wait(0.01):
            try:
                while chunk := os.read(self._fd, 65536):
                    with self._lock:
                        self.data += chunk
            except BlockingIOError:
                pass

    def stop(self):
        self._stop.set()
        if self._thread.is_alive():
            self._thread.join(BOUND_S)
        os.close(self._fd)

    def lines(self):
        with self._lock:
            return [line.split("\t") for line in bytes(self.data).decode("utf-8").split("\r\n")[:-1]]


class StuckLog(SessionTestCase):
    def setUp(self):
        super().setUp()
        self.fifo = os.path.join(self.session.folder, "stuck.log")
        os.mkfifo(self.fifo)
        self.held = HeldFifo(self.fifo)
        self.addCleanup(self.held.stop)
        self.started = self.program(["--entry", "Velstrom", "--log", windows_path(self.fifo)],
                                    {"rasdial.cmd": LONG_DIALER})
        self.started.await_shown()

    def click_connects(self, numbers):
        """A Connect for each number, each with the entry T<number>."""
        for number in numbers:
            self.started.set_field("EntryName", f"T{number}")
            started = time.monotonic()
            self.started.click("connect")
            # Generous: a task takes well under a second here; one that
            # waited for the log would not end at all.
            self.assertLess(time.monotonic() - started, BOUND_S / 2, "a task waited for the log")
            shown = self.started.fields()
            self.assertEqual(shown["TaskCode"], "1")
            self.assertTrue(shown["ResultText"].startswith(f"T{number} xxx"))

    def test_no_task_waits_and_the_lines_follow_in_order_once_the_file_takes_them(self):
        self.click_connects(range(1, TASKS_BEFORE_READER + 1))
        self.held.start_reading()
        self.click_connects([TASKS_BEFORE_READER + 1])
        count = TASKS_BEFORE_READER + 1
        lines = wait_until(lambda: len(found := self.held.lines()) >= count and found,
                           "every task's line once the log is read")
        # Every task's line, whole and in the order the tasks ran, none lost.
        self.assertEqual([fields[4].split(" ")[0] for fields in lines], [f"T{n}" for n in range(1, count + 1)])
        # The last field numbers the tasks from 1, in the order they ran.
        self.assertEqual([fields[9] for fields in lines], [str(n) for n in range(1, count + 1)])
        for fields in lines:
            self.assertEqual(len(fields), 12)
            self.assertEqual(fields[2], "1")
            self.assertEqual(fields[5], "0", "a line was lost")
        self.assertEqual(self.started.close(), 0)

    def test_the_program_ends_while_a_write_is_stuck(self):
        self.click_connects(range(1, TASKS_BEFORE_READER + 1))
        started = time.monotonic()
        self.assertEqual(self.started.close(), 0)
        # Generous: the end waits three seconds for the lines that wait.
        self.assertLess(time.monotonic() - started, BOUND_S / 2)


if __name__ == "__main__":
    main()
