#!/usr/bin/env python3
"""Figures of a rotation (--new-address) of the real program under Wine, in a
network namespace and Wine session of the benchmark's own, a tun device
named like the entry standing in for the line: the program's own time in a
Reconnect, beyond its commands and its pauses, for a Reconnect whose first
dial gives a new address and for a rotation whose third does. The program
counts its commands' time and its pauses itself (last_task's
commands_seconds and paused_seconds, on the clock of duration_seconds); the
rest of the duration is its own. Prints figures, asserts nothing; the "@@"
rows go into scripts/bench.sh's table.

Usage: rotation_bench.py BUILD_DIR"""

import json
import os
import socket
import statistics
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from private_session import (LINE_ENTRY, TRIGGER_PORT, LineStandIn, Program, Tun, WineSession,  # noqa: E402
                             enter_private_network, wait_until)

STATUS_PORT = 19731
WARM_UP = 1
PAIRS = 5


def status():
    with urllib.request.urlopen(f"http://127.0.0.1:{STATUS_PORT}/status", timeout=10) as answer:
        return json.loads(answer.read().decode("utf-8"))


def answering():
    try:
        return status()
    except OSError:
        return None


def trigger_and_wait():
    """A controller's byte; returns once the server has closed the
    connection, that is once the whole task has run."""
    with socket.create_connection(("127.0.0.1", TRIGGER_PORT), timeout=120) as client:
        client.sendall(b"x")
        client.shutdown(socket.SHUT_WR)
        while client.recv(1024):
            pass


def main():
    session = WineSession(BUILD_DIR)
    tun = Tun(LINE_ENTRY, "10.64.0.7")
    fresh = iter(f"10.64.{n // 250 + 1}.{n % 250 + 2}" for n in range(1000))
    try:
        program = Program(session, ["--entry", LINE_ENTRY, "--status", f"127.0.0.1:{STATUS_PORT}",
                                    "--new-address", "2"], start=False)
        stand_in = LineStandIn(program, tun, [])
        program.start()
        program.await_shown()
        wait_until(answering, "the status answer")
        current = "10.64.0.7"
        own = {1: [], 3: []}
        whole = {1: []}
        seq = 0
        for run in range(WARM_UP + PAIRS):
            # Which kind goes first changes every other time.
            kinds = (1, 3) if run % 2 == 0 else (3, 1)
            for tries in kinds:
                new = next(fresh)
                stand_in.addresses += [current] * (tries - 1) + [new]
                current = new
                trigger_and_wait()
                seq += 1
                task = wait_until(lambda: (lambda t: t if t and t["seq"] == seq else None)(status()["last_task"]),
                                  "the task's answer")
                assert task["tries"] == tries and task["succeeded"], task
                rest = task["duration_seconds"] - task["commands_seconds"] - task["paused_seconds"]
                if run >= WARM_UP:
                    own[tries].append(rest * 1000)
                    if tries == 1:
                        whole[1].append(task["duration_seconds"] * 1000)
                print(f"tries {tries}: duration {task['duration_seconds']:.3f} s, commands "
                      f"{task['commands_seconds']:.3f} s, paused {task['paused_seconds']:.3f} s, "
                      f"own {rest * 1000:.1f} ms", flush=True)
        program.close()
        stand_in.stop()
    finally:
        tun.remove()
        session.close()

    one, rotation, reconnect = (statistics.median(own[1]), statistics.median(own[3]), statistics.median(whole[1]))
    print(f"own time, median of {PAIRS}: one Reconnect {one:.1f} ms (whole: {reconnect:.0f} ms); "
          f"a rotation of 3 dials {rotation:.1f} ms", flush=True)
    print(f"@@ rotation (`--new-address`, 3 dials): the program's own time beyond dials and pauses ÷ one Reconnect's "
          f"own; ÷ one whole Reconnect\t{rotation / one:.2f}; {rotation / reconnect:.3f} "
          f"({rotation:.0f} ms; {one:.0f} ms; {reconnect:.0f} ms)\t", flush=True)
    return 0


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv[1])
    enter_private_network()
    sys.exit(main())
