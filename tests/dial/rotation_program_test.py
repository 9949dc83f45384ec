#!/usr/bin/env python3
"""End to end: the real program under Wine with --new-address, in a network
namespace and Wine session of the test's own, a tun device named like the
phonebook entry standing in for the line. The line's stand-in gives the
fixture dialer's dials their addresses from a script: a Reconnect that gets
an address the line held before hangs up, pauses and dials again, and a
trigger's connection is closed only once the new address is there.

Usage: rotation_program_test.py BUILD_DIR [unittest arguments]"""

import json
import os
import sys
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, LineStandIn, SessionTestCase, TRIGGER_PORT,  # noqa: E402
                             main, run, task_log_lines, trigger, wait_until, windows_path)

STATUS_PORT = 19731
STATUS = f"127.0.0.1:{STATUS_PORT}"
FIRST = "10.64.0.7"
SECOND = "10.64.0.9"
THIRD = "10.64.0.11"


def answer(path):
    with urllib.request.urlopen(f"http://{STATUS}{path}", timeout=10) as response:
        return response.read().decode("utf-8")


def status():
    return json.loads(answer("/status"))


def metric_lines():
    return [line for line in answer("/metrics").splitlines() if not line.startswith("#")]


def stamp(moment):
    """The window's time stamp of a local moment, as the task log holds it."""
    local = time.localtime(moment)
    return (f"{local.tm_year}年{local.tm_mon}月{local.tm_mday}日"
            f"{local.tm_hour}时{local.tm_min}分{local.tm_sec}秒")


class Rotation(SessionTestCase):

    def start(self, tries, addresses, log=None, seed=None):
        """The program with --new-address TRIES (none: without it), --status
        and --log, the line up at FIRST and its stand-in giving the dials
        the given addresses; seed is written into the log first."""
        self.tun = getattr(self, "tun", None) or self.line(FIRST)
        arguments = ["--entry", LINE_ENTRY, "--status", STATUS]
        if tries is not None:
            arguments += ["--new-address", str(tries)]
        program = self.program(arguments, start=False)
        self.log = log or os.path.join(program.folder, "dial.log")
        if seed:
            with open(self.log, "w", encoding="utf-8", newline="") as file:
                file.write(seed)
        program.arguments += ["--log", windows_path(self.log)]
        stand_in = LineStandIn(program, self.tun, addresses)
        self.addCleanup(stand_in.stop)
        program.start()
        program.await_shown()
        wait_until(lambda: self.answers(), "the status answer")
        return program, stand_in

    @staticmethod
    def answers():
        try:
            return status()
        except OSError:
            return None

    @staticmethod
    def dials(program):
        return [call for call in program.calls() if "/disconnect" not in call]

    def test_one_trigger_dials_until_the_address_is_new_and_nc_returns_after(self):
        program, stand_in = self.start(3, [FIRST, FIRST, SECOND])
        # What README tells a controller to run: returns once the server has
        # closed the connection.
        began = time.monotonic()
        run("nc", "-N", "127.0.0.1", str(TRIGGER_PORT), input=b"x", capture_output=True)
        took = time.monotonic() - began
        # The whole rotation was over when nc returned: three dials, the
        # line on its new address.
        self.assertEqual(len(self.dials(program)), 3)
        self.assertEqual(stand_in.done, ["down", "up"] * 3)
        self.assertGreaterEqual(took, 2 + 4, "nc returned before the pauses were over")
        found = status()
        task = found["last_task"]
        self.assertEqual((task["seq"], task["tries"], task["succeeded"], task["failure"]), (1, 3, True, None))
        self.assertEqual((task["address_before"], task["address_after"]), (FIRST, SECOND))
        self.assertEqual(task["exit_statuses"], [0] * 6)
        self.assertEqual(found["recent_tasks"][0]["seq"], 1)
        self.assertEqual(found["recent_tasks"][0]["tries"], 3)
        self.assertEqual([held["address"] for held in found["addresses"]], [SECOND, FIRST])
        lines = metric_lines()
        self.assertIn(f'dialserver_line_info{{address="{SECOND}"}} 1', lines)
        self.assertIn("dialserver_dial_repeats_total 2", lines)
        self.assertIn('dialserver_tasks_total{task="reconnect",result="ok"} 1', lines)
        # Every try's output, in order, a line naming each further try.
        shown = program.fields()["ResultText"]
        self.assertEqual(shown.count("Connected to "), 3)
        second, third = shown.find("(try 2 of 4)"), shown.find("(try 3 of 4)")
        self.assertTrue(0 < second < third, shown)
        [line] = task_log_lines(self.log, 1)
        self.assertEqual((line[6], line[7], line[8], line[9]), (",".join(["0"] * 6), FIRST, SECOND, "1"))
        self.assertIn("(try 3 of 4)", line[4])
        self.assertEqual(program.close(), 0)

    def test_when_the_tries_run_out_the_task_fails_and_says_why(self):
        program, stand_in = self.start(1, [FIRST, FIRST])
        trigger()
        found = wait_until(lambda: (lambda s: s if s["last_task"] else None)(status()), "the task finished")
        task = found["last_task"]
        self.assertEqual((task["tries"], task["succeeded"], task["failure"]), (2, False, "same_address"))
        self.assertEqual(found["tasks"]["reconnect"], {"ok": 0, "failed": 1})
        self.assertIn('dialserver_tasks_total{task="reconnect",result="same_address"} 1', metric_lines())
        self.assertIn("dialserver_last_task_succeeded 0", metric_lines())
        [line] = task_log_lines(self.log, 1)
        self.assertIn(f"没有换到新地址 (no new address): 地址 {FIRST} 已用过 (address used)", line[4])
        self.assertEqual(len(self.dials(program)), 2)
        self.assertEqual(program.close(), 0)

    def test_an_address_held_an_hour_ago_counts_as_used(self):
        hour_ago = time.time() - 3600
        seed = (f"{stamp(hour_ago - 5)}\t{stamp(hour_ago)}\t3\t\tout\t0\t0,0\t10.64.0.5\t{SECOND}\t7\r\n")
        program, stand_in = self.start(2, [SECOND, THIRD], seed=seed)
        found = status()
        self.assertTrue(found["address_memory"]["from_log"])
        self.assertIn(SECOND, [held["address"] for held in found["addresses"]])
        trigger()
        task = wait_until(lambda: status()["last_task"], "the task finished")
        self.assertEqual((task["tries"], task["succeeded"], task["address_after"]), (2, True, THIRD))
        # Tasks are numbered from 1 in each run, whatever the log holds.
        self.assertEqual(task["seq"], 1)
        self.assertEqual(program.close(), 0)

    def test_a_restart_with_the_log_remembers_the_addresses(self):
        first, stand_in = self.start(2, [SECOND])
        trigger()
        task = wait_until(lambda: status()["last_task"], "the first run's task")
        self.assertEqual((task["tries"], task["address_after"]), (1, SECOND))
        self.assertEqual(first.close(), 0)
        stand_in.stop()
        # The line is on SECOND now; FIRST was held before it. The next run
        # gets FIRST back from its first dial and dials again.
        second, _ = self.start(2, [FIRST, THIRD], log=self.log)
        found = status()
        self.assertEqual({held["address"] for held in found["addresses"]}, {FIRST, SECOND})
        trigger()
        task = wait_until(lambda: status()["last_task"], "the second run's task")
        self.assertEqual((task["tries"], task["address_after"], task["succeeded"]), (2, THIRD, True))
        self.assertEqual(second.close(), 0)

    def test_without_the_option_one_dial_as_today(self):
        program, stand_in = self.start(None, [FIRST])
        run("nc", "-N", "127.0.0.1", str(TRIGGER_PORT), input=b"x", capture_output=True)
        task = wait_until(lambda: status()["last_task"], "the task finished")
        self.assertEqual((task["tries"], task["succeeded"], task["address_after"]), (1, True, FIRST))
        self.assertEqual(len(self.dials(program)), 1)
        self.assertEqual(stand_in.done, ["down", "up"])
        self.assertNotIn("(try", program.fields()["ResultText"])
        self.assertEqual(program.close(), 0)

    def test_a_trigger_during_a_rotation_runs_one_more_after_it(self):
        program, stand_in = self.start(2, [FIRST, SECOND, THIRD])
        trigger()
        # The first dial got the old address back: the rotation pauses, and
        # a second controller's byte comes meanwhile.
        wait_until(lambda: len(stand_in.done) >= 2, "the first dial")
        trigger()
        found = wait_until(lambda: (lambda s: s if len(s["recent_tasks"]) == 2 else None)(status()),
                           "both tasks finished")
        second, first = found["recent_tasks"]
        self.assertEqual((first["seq"], first["tries"], first["address_after"]), (1, 2, SECOND))
        self.assertEqual((second["seq"], second["tries"], second["address_after"]), (2, 1, THIRD))
        self.assertLessEqual(first["finish"], second["start"])
        self.assertEqual(stand_in.done, ["down", "up"] * 3)
        self.assertEqual(program.close(), 0)

    def test_the_pause_lies_between_a_hang_up_and_the_next_dial(self):
        program, stand_in = self.start(2, [FIRST, FIRST, SECOND])
        # The dialer stamps its own start and end on the clock the program
        # pauses by.
        program.write("line-dialer.cmd", program.read("rasdial.cmd"))
        program.write("rasdial.cmd", "@echo off\r\n"
                                     "load_dialer_helper.exe clock start %2 >nul\r\n"
                                     "call line-dialer.cmd %*\r\n"
                                     "set status=%errorlevel%\r\n"
                                     "load_dialer_helper.exe clock end %2 >nul\r\n"
                                     "exit /b %status%\r\n")
        trigger()
        task = wait_until(lambda: status()["last_task"], "the task finished")
        self.assertEqual((task["tries"], task["succeeded"], task["address_after"]), (3, True, SECOND))
        # start/end, the command (a hang-up or a dial), the clock.
        steps = [line.split(" ") for line in program.read("clock.log").splitlines()]
        commands = [("hang-up" if what == "/disconnect" else "dial", int(start), int(end))
                    for (_, what, start), (_, _, end) in zip(steps[::2], steps[1::2])]
        self.assertEqual([command for command, _, _ in commands], ["hang-up", "dial"] * 3, steps)
        gaps = [later[1] - earlier[2] for earlier, later in zip(commands, commands[1:])]
        # Each further try: its hang-up, the pause (2 s, then 4 s) with the
        # line down, its dial.
        self.assertGreaterEqual(gaps[2], 2000, commands)
        self.assertGreaterEqual(gaps[4], 4000, commands)
        self.assertEqual(program.close(), 0)

    def test_the_line_reads_up_with_the_end_of_a_task_that_left_it_up(self):
        program, stand_in = self.start(1, [SECOND])
        trigger()
        # Asked every 50 ms from the trigger until a second after the task's
        # end: once the task has ended, the line is up in every answer.
        samples, ended_at = [], None
        deadline = time.monotonic() + BOUND_S
        while time.monotonic() < deadline and (ended_at is None or time.monotonic() < ended_at + 1.0):
            values = dict(line.rsplit(" ", 1) for line in metric_lines() if " " in line and "{" not in line)
            samples.append((values["dialserver_task_running"], values["dialserver_line_up"],
                            "dialserver_last_task_finish_time_seconds" in values))
            if ended_at is None and samples[-1][2]:
                ended_at = time.monotonic()
            time.sleep(0.05)
        self.assertIsNotNone(ended_at, "the task did not end")
        after = [sample for sample in samples if sample[2]]
        self.assertTrue(after)
        self.assertEqual({(running, up) for running, up, _ in after}, {("0", "1")}, samples)
        self.assertEqual(program.close(), 0)

    def close_in_the_second_pause(self, close):
        """Closes the window by close() while the rotation pauses for 4 s
        before its third dial, the line hung up: the program ends at once,
        with the line left down and the log saying so."""
        program, stand_in = self.start(3, [FIRST, FIRST, FIRST, FIRST])
        trigger()
        # Down, up (the old address), down, up (again), down: the pause.
        wait_until(lambda: len(stand_in.done) >= 5, "the second try's hang-up")
        closing = time.monotonic()
        close(program)
        self.assertEqual(program.process.wait(timeout=BOUND_S), 0)
        took = time.monotonic() - closing
        # Within the next pause (8 s), which a rotation that went on would
        # have begun after one more dial.
        self.assertLess(took, 8, "the program went on with the rotation")
        self.assertEqual(len(self.dials(program)), 2)
        self.assertEqual(stand_in.done, ["down", "up", "down", "up", "down"])
        [line] = task_log_lines(self.log, 1)
        self.assertIn("(try 3 of 4)", line[4])
        self.assertTrue(line[4].endswith(
            "--- 窗口已关闭, 线路已挂断, 未再拨号 (window closed: the line was hung up and is left down) ---\\r\\n"),
            line[4])
        # The hang-up was the last command; the line was found down after it.
        self.assertEqual((line[6], line[7], line[8]), ("0,0,0,0,0", FIRST, ""))

    def test_closing_the_window_ends_the_rotation_at_its_pause(self):
        self.close_in_the_second_pause(lambda program: program.probe("close"))

    def test_a_click_on_the_close_box_ends_the_rotation_at_its_pause(self):
        # A person's click, not a close request: it must not wait in the
        # queue behind the rest of the rotation.
        self.close_in_the_second_pause(lambda program: program.probe("click-close"))


if __name__ == "__main__":
    main()
