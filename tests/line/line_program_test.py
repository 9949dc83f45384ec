#!/usr/bin/env python3
"""End to end: the real program under Wine, with the dial-up line stood in
for by a tun device named like the phonebook entry, in a network namespace
and Wine session of the test's own. Each task's log line ends with the
commands' exit statuses and the line's address before and after the task.

Usage: line_program_test.py BUILD_DIR [unittest arguments]"""

import os
import socket
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (LineStandIn, Program, Tun, WineSession, enter_private_network, wait_until,  # noqa: E402
                             windows_path)

ENTRY = "宽带连接"


def trigger():
    """A client's byte on the trigger port, as a controller sends it; the
    local port it came from."""
    with socket.create_connection(("127.0.0.1", 19730), timeout=10) as client:
        client.sendall(b"x")
        return client.getsockname()[1]


class LineInTheTaskLog(unittest.TestCase):
    def setUp(self):
        self.session = WineSession(BUILD_DIR)
        self.addCleanup(self.session.close)
        self.tun = Tun(ENTRY, "10.64.0.7")
        self.addCleanup(self.tun.remove)
        self.log = os.path.join(self.session.folder, "tasks.log")

    def logged(self, count):
        def lines():
            if not os.path.exists(self.log):
                return None
            with open(self.log, encoding="utf-8", newline="") as file:
                found = file.read().split("\r\n")
            return found[:-1] if len(found) > count else None
        return [line.split("\t") for line in wait_until(lines, f"{count} lines in the task log")]

    def test_each_line_ends_with_the_exit_statuses_and_the_line_around_the_task(self):
        program = Program(self.session, ["--entry", ENTRY, "--log", windows_path(self.log)])
        self.addCleanup(program.close)
        stand_in = LineStandIn(program, self.tun, ["10.64.0.9"])
        self.addCleanup(stand_in.stop)
        program.await_shown()

        # A controller's trigger: the line goes down and comes back with a
        # new address.
        port = trigger()
        [reconnect] = self.logged(1)
        shown = program.fields()
        self.assertEqual(reconnect[:4], [shown["StartTime"], shown["FinishTime"], "3", f"127.0.0.1:{port}"])
        self.assertEqual(reconnect[5:], ["0", "0,0", "10.64.0.7", "10.64.0.9"])
        self.assertEqual(stand_in.done, ["down", "up"])

        # A dial that fails leaves the line as it was.
        program.write("fail.count", "1\r\n")
        program.click("connect")
        # A hang-up leaves it down: no address after.
        program.click("disconnect")
        _, connect, disconnect = self.logged(3)
        self.assertEqual(connect[2:4], ["1", ""])
        self.assertIn("691", connect[4])
        self.assertEqual(connect[5:], ["0", "691", "10.64.0.9", "10.64.0.9"])
        self.assertEqual(disconnect[2:4], ["2", ""])
        self.assertEqual(disconnect[5:], ["0", "0", "10.64.0.9", ""])
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv[1])
    enter_private_network()
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]])
