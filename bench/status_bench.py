#!/usr/bin/env python3
"""Figures of the status answer of the real program under Wine, asked from
outside Wine over loopback as a monitor asks it, in a network namespace and
Wine session of the benchmark's own: the answer's latency (median and 99th
percentile) idle and during a flood of triggers, the program's CPU time
over ten idle seconds with --status, its open descriptors and resident
memory before and after 10 000 answers, and a monitor's wait for its answer
among crowds of clients that never finish a request. Prints figures, asserts nothing;
the "@@" rows go into scripts/bench.sh's table.

Written in Python rather than as a Windows program like the others: the
client is then outside Wine, as every monitor is, and the program's
descriptors and memory are read from /proc directly.

Usage: status_bench.py BUILD_DIR"""

import os
import socket
import statistics
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from private_session import (FAST_DIALER, Program, WineSession, enter_private_network, exchange,  # noqa: E402
                             wait_until)
from status_crowd import IdleCrowd, SlowCrowd, loopback_sources, monitor_latencies  # noqa: E402
from unix_side import cpu_ms, descriptors, rss_kib, unix_process, wine_server  # noqa: E402

STATUS_PORT = 19731
WARM_UP = 20
SAMPLES = 400
MANY = 10000
IDLE_S = 10
PAUSE_S = 0.02
# Monitor requests asked among each crowd, each after a pause.
CROWD_SAMPLES = 10
CROWD_PAUSE_S = 0.2


def ask(path="/status"):
    """One whole answer, read to the close; its size."""
    return len(exchange(f"GET {path} HTTP/1.1\r\nHost: bench\r\n\r\n".encode(), STATUS_PORT, timeout_s=30))


def answering():
    """Whether the answer's thread, started once the window shows, answers."""
    try:
        return ask() > 0
    except ConnectionRefusedError:
        return False


def latencies(count):
    """Each request after a pause, as a monitor's come: the series spans
    about ten seconds, several Reconnects of the flood."""
    for _ in range(WARM_UP):
        ask()
    times = []
    for _ in range(count):
        time.sleep(PAUSE_S)
        began = time.perf_counter()
        ask()
        times.append((time.perf_counter() - began) * 1000)
    return times


def percentile(samples, share):
    ordered = sorted(samples)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


class TriggerFlood:
    """One client that sends a byte every few milliseconds: Reconnects back
    to back, each a fast fixture dialer's two commands."""

    def __init__(self):
        self.stop = threading.Event()
        self.client = socket.create_connection(("127.0.0.1", 19730), timeout=30)
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.005):
            self.client.sendall(b"x")

    def end(self):
        self.stop.set()
        self.thread.join(30)
        self.client.close()


def among_crowds():
    """The monitor's wait (median / slowest, in s) among each crowd, the
    crowd made anew for each and closed after."""
    def slow_crowd():
        crowd = SlowCrowd(STATUS_PORT, 200)
        time.sleep(3)
        return crowd

    figures = {}
    for name, crowd_of in (
            ("1000 idle connections from one address", lambda: IdleCrowd(STATUS_PORT, 1000)),
            ("1000 idle connections from 250 addresses",
             lambda: IdleCrowd(STATUS_PORT, 1000, loopback_sources(250))),
            ("200 clients sending one header byte a second", slow_crowd),
    ):
        crowd = crowd_of()
        try:
            times, _ = monitor_latencies(STATUS_PORT, CROWD_SAMPLES, CROWD_PAUSE_S)
        finally:
            crowd.close()
        figures[name] = f"{statistics.median(times):.3f} / {max(times):.3f} s"
        # The crowd's connections end before the next is made.
        time.sleep(6)
    return figures


def row(figure, value, goal):
    print(f"@@ {figure}\t{value}\t{goal}", flush=True)


def main():
    session = WineSession(BUILD_DIR)
    try:
        program = Program(session, ["--status", f"127.0.0.1:{STATUS_PORT}"], {"rasdial.cmd": FAST_DIALER})
        program.await_shown()
        wait_until(answering, "the status answer")
        pid = unix_process(program.folder)
        time.sleep(2)

        before = cpu_ms(pid) if pid else None
        time.sleep(IDLE_S)
        idle_cpu = cpu_ms(pid) - before if pid else None

        idle = latencies(SAMPLES)
        flood = TriggerFlood()
        time.sleep(1)
        flooded = latencies(SAMPLES)
        flood.end()
        # The flood's Reconnects run on until the bytes sent are used up.
        wait_until(lambda: b"\ndialserver_task_running 0\n" in metrics(), "the end of the flood", 120)
        reconnects = reconnect_count()

        server = wine_server(session.prefix)
        fds_before = descriptors(pid) if pid else (0, 0)
        server_before = descriptors(server) if server else (0, 0)
        rss_before = rss_kib(pid) if pid else 0
        began = time.perf_counter()
        for _ in range(MANY):
            ask()
        many_s = time.perf_counter() - began
        time.sleep(1)
        fds_after = descriptors(pid) if pid else (0, 0)
        server_after = descriptors(server) if server else (0, 0)
        rss_after = rss_kib(pid) if pid else 0
        crowds = among_crowds()
        closed = program.close()
    finally:
        session.close()

    def ms(samples):
        return f"{statistics.median(samples):.2f} / {percentile(samples, 0.99):.2f} ms"

    print(f"status answer, {SAMPLES} requests after {WARM_UP} of warm-up, one at a time:")
    print(f"  idle                   median / 99th percentile {ms(idle)}")
    print(f"  during a trigger flood median / 99th percentile {ms(flooded)} ({reconnects} Reconnects in all)")
    print(f"program's Unix process {pid}: idle CPU {idle_cpu} ms in {IDLE_S} s with --status")
    print(f"  {MANY} answers in {many_s:.1f} s; descriptors (sockets) {fds_before[0]} ({fds_before[1]}) before, "
          f"{fds_after[0]} ({fds_after[1]}) after; VmRSS {rss_before} KiB before, {rss_after} KiB after")
    print(f"  Wine server {server}: descriptors (sockets) {server_before[0]} ({server_before[1]}) before, "
          f"{server_after[0]} ({server_after[1]}) after")
    for name, figure in crowds.items():
        print(f"monitor's answer among {name}: median / slowest of {CROWD_SAMPLES} {figure}")
    print(f"closed with status 0: {closed == 0}")

    row("status answer latency, idle: median / 99th pct", ms(idle), "-")
    row("status answer latency, trigger flood: median / 99th pct", ms(flooded), "< 1 s")
    row("idle: CPU time of the program over 10 s with --status",
        "not measured" if idle_cpu is None else f"{idle_cpu:.0f} ms (counted in 10 ms ticks)", "~0")
    row("descriptors (sockets) before / after 10 000 status answers",
        f"{fds_before[0]} ({fds_before[1]}) / {fds_after[0]} ({fds_after[1]})", "no growth")
    row("  the Wine server's descriptors (sockets), the same",
        f"{server_before[0]} ({server_before[1]}) / {server_after[0]} ({server_after[1]})", "no growth")
    row("VmRSS before / after 10 000 status answers",
        f"{rss_before / 1024:.1f} / {rss_after / 1024:.1f} MiB", "no growth")
    for name, figure in crowds.items():
        row(f"status answer among {name}: median / slowest", figure, "< 1 s")
    return 0 if closed == 0 else 1


def metrics():
    return exchange(b"GET /metrics HTTP/1.1\r\n\r\n", STATUS_PORT, timeout_s=30)


def reconnect_count():
    for line in metrics().decode().splitlines():
        if line.startswith('dialserver_tasks_total{task="reconnect",result="ok"}'):
            return int(line.split()[-1])
    return 0


if __name__ == "__main__":
    BUILD_DIR = os.path.abspath(sys.argv[1])
    enter_private_network()
    sys.exit(main())
