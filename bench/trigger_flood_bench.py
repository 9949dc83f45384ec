#!/usr/bin/env python3
"""How long an allowed controller's trigger waits for its Reconnect to start
while a stranger floods the trigger port, against the real program under
Wine started with --allow, side by side with the same trigger without the
flood. Clients outside Wine on loopback (the stranger on 127.0.0.3, the
controller on 127.0.0.2), in a network namespace and Wine session of the
benchmark's own. Prints figures, asserts nothing; the "@@" rows go into
scripts/bench.sh's table.

The start of a Reconnect is the dialer's first call, the hang-up, seen in
the logging fixture's calls.log: both series include the shell's start, so
their difference is what the flood adds.

Usage: trigger_flood_bench.py BUILD_DIR"""

import os
import socket
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from private_session import (LOGGING_DIALER, TRIGGER_PORT, Program, WineSession, enter_private_network,  # noqa: E402
                             exchange, wait_until)
from stranger_flood import StrangerFlood  # noqa: E402

CONTROLLER = "127.0.0.2"
STRANGER = "127.0.0.3"
# Triggers in each series, the two series taken in turns.
ROUNDS = 10
# A trigger that waits longer is counted as lost for the figures.
GIVE_UP_S = 30


STATUS_PORT = 19731


def refused_count():
    """Strangers the program refused so far, as its metrics tell."""
    metrics = exchange(b"GET /metrics HTTP/1.1\r\n\r\n", STATUS_PORT, timeout_s=30).decode()
    for line in metrics.splitlines():
        if line.startswith("dialserver_trigger_connections_refused_total "):
            return int(line.split()[-1])
    return 0


def start_delay_s(program):
    """Sends the controller's byte; seconds until the dialer's first call of
    the Reconnect it asks for, or None when it did not come within
    GIVE_UP_S. Returns once the whole Reconnect has run."""
    calls = len(program.calls())
    # From before the connect: in a full backlog the connect itself waits.
    sent = time.perf_counter()
    try:
        with socket.create_connection(("127.0.0.1", TRIGGER_PORT), timeout=GIVE_UP_S,
                                      source_address=(CONTROLLER, 0)) as client:
            client.sendall(b"x")
            wait_until(lambda: len(program.calls()) > calls, "the Reconnect's hang-up", bound_s=GIVE_UP_S,
                       interval_s=0.002)
    except (AssertionError, OSError):
        return None
    started = time.perf_counter() - sent
    wait_until(lambda: len(program.calls()) >= calls + 2, "the Reconnect's dial")
    return started


def settle(program):
    """Waits until a trigger that was lost in the flood has had its late
    Reconnect, if it comes, so that it is not counted for the next one."""
    seen = None
    deadline = time.monotonic() + GIVE_UP_S
    while time.monotonic() < deadline:
        calls = len(program.calls())
        if calls == seen and calls % 2 == 0:
            return
        seen = calls
        time.sleep(2)


def row(figure, value, goal):
    print(f"@@ {figure}\t{value}\t{goal}", flush=True)


def main(build_dir):
    session = WineSession(build_dir)
    try:
        program = Program(session, ["--allow", CONTROLLER, "--status", f"127.0.0.1:{STATUS_PORT}"],
                          {"rasdial.cmd": LOGGING_DIALER})
        program.await_shown()
        start_delay_s(program)  # warm-up: the first shell's start
        quiet, flooded = [], []
        flood_s = 0.0
        connections = 0
        refused = 0
        for _ in range(ROUNDS):
            quiet.append(start_delay_s(program))
            before = refused_count()
            began = time.perf_counter()
            flood = StrangerFlood("127.0.0.1", STRANGER)
            time.sleep(1)
            flooded.append(start_delay_s(program))
            connections += flood.end()
            flood_s += time.perf_counter() - began
            # The count reaches the answer within a quarter of a second.
            time.sleep(0.5)
            refused += refused_count() - before
            settle(program)
        closed = program.close()
    finally:
        session.close()

    def ms(samples):
        taken = [each for each in samples if each is not None]
        lost = len(samples) - len(taken)
        if not taken:
            return f"none within {GIVE_UP_S} s"
        text = f"{statistics.median(taken) * 1000:.0f} / {max(taken) * 1000:.0f} ms"
        return text + (f" ({lost} of {len(samples)} not within {GIVE_UP_S} s)" if lost else "")
    rate = connections / flood_s if flood_s else 0
    print(f"--allow {CONTROLLER}: a trigger's Reconnect starts, median / longest of {ROUNDS}:")
    print(f"  no flood              {ms(quiet)}")
    print(f"  stranger's flood      {ms(flooded)} ({rate:.0f} connections a second from {STRANGER})")
    print(f"closed with status 0: {closed == 0}")
    row("allowed trigger to its Reconnect's start, no flood: median / longest", ms(quiet), "-")
    row(f"  the same, a stranger opening {rate:.0f} connections a second", ms(flooded), "< 0.1 / < 0.3 s")
    row("strangers refused a second / connections the stranger made a second",
        f"{refused / flood_s:.0f} / {rate:.0f}" if flood_s else "-", ">= 5000, or all the clients make")
    return 0 if closed == 0 else 1


if __name__ == "__main__":
    build = os.path.abspath(sys.argv[1])
    enter_private_network()
    sys.exit(main(build))
