#!/usr/bin/env python3
"""End to end: who can trigger the real program under Wine. With --listen it
listens on that one address (and on an address that appears after the start
once it is there); with --allow it closes a connection from any other
address at once. A client that is not taken causes no task and no change in
the window. In a network namespace and Wine session of the test's own, with
a veth pair for the LAN's addresses.

Usage: trigger_guard_program_test.py BUILD_DIR [unittest arguments]"""

import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (LOGGING_DIALER, TRIGGER_PORT, SessionTestCase, Veth, main, trigger,  # noqa: E402
                             wait_until)
from stranger_flood import StrangerFlood  # noqa: E402

SERVER = "192.168.50.1"
CONTROLLER = "192.168.50.2"
STRANGER = "192.168.50.3"
# An address of the server's second card, not listened on.
OTHER_CARD = "192.168.60.1"
# The address the program is told to listen on before the machine has it.
LATE = "192.168.70.1"
STRANGERS_IN_A_ROW = 300


def connect(address, source=None):
    return socket.create_connection((address, TRIGGER_PORT), timeout=10,
                                    source_address=(source, 0) if source else None)


def closed_by_program(address, source):
    """Sends a byte and waits for the program to close the connection;
    whether it did (a timeout means it kept it open)."""
    with connect(address, source) as client:
        try:
            client.sendall(b"x")
            return client.recv(1) == b""
        except (ConnectionResetError, BrokenPipeError):
            return True
        except socket.timeout:
            return False


def refused(address):
    try:
        connect(address).close()
        return False
    except ConnectionRefusedError:
        return True


class OnlyTheOperatorsControllers(SessionTestCase):
    def setUp(self):
        super().setUp()
        self.lan = Veth("lan0", "lan1")
        self.addCleanup(self.lan.remove)
        self.lan.add(f"{SERVER}/24")
        self.lan.add(f"{OTHER_CARD}/24")
        self.lan.add(f"{CONTROLLER}/24", far_end=True)
        self.lan.add(f"{STRANGER}/24", far_end=True)

    def start(self, *arguments):
        program = self.program(arguments, {"rasdial.cmd": LOGGING_DIALER})
        program.await_shown()
        return program

    def test_a_stranger_or_another_address_changes_nothing_and_the_controller_reconnects(self):
        program = self.start("--entry", "Line", "--listen", SERVER, "--allow", CONTROLLER)
        before = program.fields()

        # Not listened on: loopback and the server's other card.
        self.assertTrue(refused("127.0.0.1"))
        self.assertTrue(refused(OTHER_CARD))
        # Listened on, but not from an allowed address: closed at once. Many
        # in a row, each sent as soon as the last is closed: the next one
        # then often arrives while the program still accepts, and is taken
        # before its report, which must not leave the listener deaf.
        for _ in range(STRANGERS_IN_A_ROW):
            self.assertTrue(closed_by_program(SERVER, STRANGER))
        # A window that took the client would show it by now: the close
        # above came after the program had handled the connection.
        self.assertEqual(program.fields(), before)
        self.assertEqual(program.calls(), [])

        port = trigger(SERVER, CONTROLLER)
        wait_until(lambda: len(program.calls()) >= 2, "the controller's Reconnect")
        shown = program.fields()
        self.assertEqual(shown["TaskCode"], "3")
        self.assertEqual(shown["ClientAddress"], f"{CONTROLLER}:{port}")
        # The hang-up and the dial, and nothing for the strangers.
        calls = program.calls()
        self.assertEqual(len(calls), 2)
        self.assertEqual(calls[0], "Line /disconnect")
        self.assertEqual(program.close(), 0)

    def test_each_of_the_controllers_triggers_runs_its_reconnect_through_a_strangers_flood(self):
        program = self.start("--entry", "Line", "--listen", SERVER, "--allow", CONTROLLER)
        flood = StrangerFlood(SERVER, STRANGER)
        try:
            wait_until(lambda: flood.made.value >= 100, "the stranger's flood under way")
            for round_ in range(10):
                port = trigger(SERVER, CONTROLLER)
                wait_until(lambda: len(program.calls()) >= 2 * (round_ + 1), "the controller's Reconnect")
                self.assertEqual(program.fields()["ClientAddress"], f"{CONTROLLER}:{port}")
        finally:
            made = flood.end()
        print(f"{made} connections from the stranger", file=sys.stderr)
        # Each trigger its own Reconnect, the hang-up then the dial, and
        # nothing for the strangers.
        calls = program.calls()
        self.assertEqual(len(calls), 20)
        self.assertEqual(calls[0::2], ["Line /disconnect"] * 10)
        self.assertNotIn("Line /disconnect", calls[1::2])
        self.assertEqual(program.close(), 0)

    def test_a_listen_address_that_appears_later_is_listened_on_within_seconds(self):
        started = time.monotonic()
        program = self.start("--entry", "Line", "--listen", LATE)
        # Not on every address instead.
        self.assertTrue(refused("127.0.0.1"))
        self.assertTrue(refused(SERVER))
        time.sleep(max(0.0, started + 10 - time.monotonic()))

        self.lan.add(f"{LATE}/24")
        appeared = time.monotonic()
        wait_until(lambda: not refused(LATE), "a listener on the address that appeared", bound_s=20,
                   interval_s=0.2)
        listening_after = time.monotonic() - appeared
        print(f"listened on {listening_after:.1f} s after the address appeared", file=sys.stderr)

        port = trigger(LATE, CONTROLLER)
        wait_until(lambda: len(program.calls()) >= 2, "the Reconnect on the late address")
        self.assertEqual(program.fields()["ClientAddress"], f"{CONTROLLER}:{port}")
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    main()
