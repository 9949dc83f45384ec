#!/usr/bin/env python3
"""End to end: the real program under Wine, with the dial-up line stood in
for by a tun device named like the phonebook entry, in a network namespace
and Wine session of the test's own. Each task's log line ends with the
commands' exit statuses and the line's address before and after the task.

Usage: line_program_test.py BUILD_DIR [unittest arguments]"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (LINE_ENTRY, LineStandIn, SessionTestCase, main, task_log_lines,  # noqa: E402
                             trigger, windows_path)


class LineInTheTaskLog(SessionTestCase):
    def setUp(self):
        super().setUp()
        self.tun = self.line()
        self.log = os.path.join(self.session.folder, "tasks.log")

    def test_each_line_ends_with_the_exit_statuses_and_the_line_around_the_task(self):
        program = self.program(["--entry", LINE_ENTRY, "--log", windows_path(self.log)])
        stand_in = LineStandIn(program, self.tun, ["10.64.0.9"])
        self.addCleanup(stand_in.stop)
        program.await_shown()

        # A controller's trigger: the line goes down and comes back with a
        # new address.
        port = trigger()
        [reconnect] = task_log_lines(self.log, 1)
        shown = program.fields()
        self.assertEqual(reconnect[:4], [shown["StartTime"], shown["FinishTime"], "3", f"127.0.0.1:{port}"])
        # Last, the task's number: the first of the run.
        self.assertEqual(reconnect[5:10], ["0", "0,0", "10.64.0.7", "10.64.0.9", "1"])
        # Then its start and finish with their offset from UTC.
        for moment in reconnect[10:]:
            self.assertRegex(moment, r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d$")
        self.assertEqual(len(reconnect), 12)
        self.assertEqual(stand_in.done, ["down", "up"])

        # A dial that fails leaves the line as it was.
        program.write("fail.count", "1\r\n")
        program.click("connect")
        # A hang-up leaves it down: no address after.
        program.click("disconnect")
        _, connect, disconnect = task_log_lines(self.log, 3)
        self.assertEqual(connect[2:4], ["1", ""])
        self.assertIn("691", connect[4])
        self.assertEqual(connect[5:10], ["0", "691", "10.64.0.9", "10.64.0.9", "2"])
        self.assertEqual(disconnect[2:4], ["2", ""])
        self.assertEqual(disconnect[5:10], ["0", "0", "10.64.0.9", "", "3"])
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    main()
