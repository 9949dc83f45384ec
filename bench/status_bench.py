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
from status_crowd import (MONITOR_REQUEST, IdleCrowd, ReturningCrowd, SlowCrowd, loopback_sources,  # noqa: E402
                          monitor_latencies)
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
RETURNING_PAUSE_S = 0.6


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


def returning_crowds(pid, server):
    """The monitor's wait among idle crowds from one address that come back
    as soon as they are cut, the first answer after the largest leaves, and
    the memory and descriptors with the cap held and after."""
    figures = {}
    rss_before = rss_kib(pid) if pid else 0
    fds_before = descriptors(server)[0] if server else 0
    for count in (1000, 4000, 16000):
        crowd = ReturningCrowd(STATUS_PORT, count)
        try:
            time.sleep(1)
            # Across more than a connection's life, so that the crowd is
            # cut and comes back while the monitor asks.
            times, _ = monitor_latencies(STATUS_PORT, CROWD_SAMPLES, RETURNING_PAUSE_S)
            held_rss = rss_kib(pid) if pid else 0
            held_fds = descriptors(server)[0] if server else 0
        finally:
            crowd.close()
        after_s = time.monotonic()
        first, _ = monitor_latencies(STATUS_PORT, 1, 0)
        figures[count] = (times, first[0], held_rss, held_fds, crowd.failed)
        print(f"{count} idle that come back: {crowd.closed} cut, {crowd.failed} connects failed; monitor median "
              f"{statistics.median(times):.3f} s, slowest {max(times):.3f} s; first answer after they left "
              f"{first[0]:.3f} s ({time.monotonic() - after_s:.3f} s)", flush=True)
        time.sleep(6)
    rss_after = rss_kib(pid) if pid else 0
    fds_after = descriptors(server)[0] if server else 0
    return figures, (rss_before, rss_after), (fds_before, fds_after)


def trickle_cpu(pid):
    """The program's CPU for one 8 KiB head sent whole and sent a byte at a
    time (each byte its own segment), through the sockets; ms each, the
    median of a few. The clock ticks in 10 ms, so each is the sum of a
    batch divided by its size."""
    head = b"GET /status HTTP/1.1\r\nHost: bench\r\nX-Pad: "
    head += b"p" * (8 * 1024 - len(head) - 8) + b"\r\n\r\n"

    def send(whole):
        with socket.create_connection(("127.0.0.1", STATUS_PORT), timeout=30) as client:
            client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            if whole:
                client.sendall(head)
            else:
                # Each byte its own segment, spread evenly over 3 s: well
                # within a connection's life.
                began = time.monotonic()
                for at in range(len(head)):
                    client.send(head[at:at + 1])
                    ahead = began + 3 * (at + 1) / len(head) - time.monotonic()
                    if ahead > 0:
                        time.sleep(ahead)
            while client.recv(65536):
                pass

    def batch(whole, count):
        before = cpu_ms(pid)
        for _ in range(count):
            send(whole)
        return (cpu_ms(pid) - before) / count

    whole = statistics.median(batch(True, 50) for _ in range(3))
    by_byte = statistics.median(batch(False, 1) for _ in range(3))
    return whole, by_byte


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
        returning, rss_cap, fds_cap = returning_crowds(pid, server)
        trickle = trickle_cpu(pid) if pid else None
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
    goals = {1000: "< 0.3 s", 4000: "< 0.5 s", 16000: "< 1 s"}
    for count, (times, first, held_rss, held_fds, failed) in returning.items():
        refused = f", {failed} connects refused" if failed else ""
        row(f"status answer among {count} idle from one address that come back when cut: median / slowest",
            f"{statistics.median(times):.3f} / {max(times):.3f} s (sockets held {held_fds - fds_cap[0]}{refused})",
            goals[count])
    row("  the first answer after the 4000 left", f"{returning[4000][1]:.3f} s", "< 0.1 s")
    row("VmRSS before / with the cap of idle connections held / after",
        f"{rss_cap[0] / 1024:.1f} / {returning[16000][2] / 1024:.1f} / {rss_cap[1] / 1024:.1f} MiB", "flat after")
    row("  the Wine server's descriptors before / after", f"{fds_cap[0]} / {fds_cap[1]}", "flat")
    if trickle:
        row("program CPU for an 8 KiB head sent a byte at a time / whole, through the sockets",
            f"{trickle[1]:.1f} / {trickle[0]:.2f} ms ({trickle[1] / max(trickle[0], 0.01):.0f}x)", "<= 20x")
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
