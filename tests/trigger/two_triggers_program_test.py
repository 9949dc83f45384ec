#!/usr/bin/env python3
"""End to end: two controllers that send their byte and end their sending
side in the same instant, against the real program under Wine, in a network
namespace and Wine session of the test's own, a tun device standing in for
the line. Each connection is closed once its own Reconnect has ended: the
first while the second's still runs.

Usage: two_triggers_program_test.py BUILD_DIR [unittest arguments]"""

import json
import os
import socket
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, LineStandIn, SessionTestCase, TRIGGER_PORT, main,  # noqa: E402
                             wait_until)

STATUS_PORT = 19731


def status():
    with urllib.request.urlopen(f"http://127.0.0.1:{STATUS_PORT}/status", timeout=10) as answer:
        return json.loads(answer.read().decode("utf-8"))


class Controller:
    """A connection that sent its byte and ended its sending side, as
    `nc -N` does; when the program closed it, on the test's monotonic clock."""

    def __init__(self):
        self.socket = socket.create_connection(("127.0.0.1", TRIGGER_PORT), timeout=10)
        self.client = "127.0.0.1:%d" % self.socket.getsockname()[1]
        self.closed_at = None

    def send(self):
        self.socket.sendall(b"x")
        self.socket.shutdown(socket.SHUT_WR)
        self._thread = threading.Thread(target=self._await_close, daemon=True)
        self._thread.start()

    def _await_close(self):
        self.socket.settimeout(BOUND_S * 2)
        try:
            while self.socket.recv(4096):
                pass
        except OSError:
            pass
        self.closed_at = time.monotonic()

    def end(self):
        self.socket.close()
        self._thread.join(BOUND_S)


class TwoTriggers(SessionTestCase):

    def test_each_connection_is_closed_when_its_own_reconnect_has_ended(self):
        tun = self.line("10.64.0.7")
        program = self.program(["--entry", LINE_ENTRY, "--status", f"127.0.0.1:{STATUS_PORT}"], start=False)
        stand_in = LineStandIn(program, tun, ["10.64.0.8", "10.64.0.9"])
        self.addCleanup(stand_in.stop)
        program.start()
        program.await_shown()
        wait_until(status, "the status answer")

        # The first Reconnect's hang-up and dial are served, then the line's
        # stand-in holds the second's hang-up.
        stand_in.hold_after(2)
        first, second = Controller(), Controller()
        self.addCleanup(first.end)
        self.addCleanup(second.end)
        first.send()
        second.send()
        wait_until(lambda: first.closed_at or second.closed_at, "a connection closed after its Reconnect")
        # The second Reconnect has begun and is held: its connection stays.
        wait_until(lambda: len(program.calls()) >= 3, "the second Reconnect's hang-up")
        time.sleep(1)
        closed, waiting = (first, second) if first.closed_at else (second, first)
        self.assertIsNone(waiting.closed_at, "both connections were held until both Reconnects had ended")
        self.assertGreater(closed.closed_at, stand_in.done_at[1])

        stand_in.release()
        wait_until(lambda: waiting.closed_at, "the second connection closed after its Reconnect")
        self.assertEqual(len(stand_in.done), 4)
        self.assertGreater(waiting.closed_at, stand_in.done_at[3])

        # Each connection's task is its own: the first closed is the first
        # task's client, and each got its own address.
        tasks = wait_until(lambda: (lambda s: s if len(s["recent_tasks"]) == 2 else None)(status()),
                           "both tasks in the status answer")["recent_tasks"]
        newest, oldest = tasks
        self.assertEqual((oldest["seq"], oldest["client"], oldest["address_after"]), (1, closed.client, "10.64.0.8"))
        self.assertEqual((newest["seq"], newest["client"], newest["address_after"]),
                         (2, waiting.client, "10.64.0.9"))
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    main()
