"""Crowds of clients on the status port that never finish a request, and a
monitor's request timed among them: for the status test and the status
benchmark alike.

Every client talks to loopback only; each crowd closes every socket it
opened."""

import selectors
import socket
import threading
import time

from private_session import exchange

# A request head that is never finished: its header goes on and on.
ENDLESS_HEAD = b"GET /status HTTP/1.1\r\nHost: crowd\r\nX-Slow: " + b"a" * 100000
MONITOR_REQUEST = b"GET /status HTTP/1.1\r\nHost: monitor\r\n\r\n"


def loopback_sources(count):
    """count client addresses of loopback's /8 to connect from: 127.0.0.2
    onwards, none of them the program's own 127.0.0.1."""
    return [f"127.0.{(index + 2) // 256}.{(index + 2) % 256}" for index in range(count)]


class IdleCrowd:
    """count connections opened one after another, spread over the sources,
    then held open without a byte sent until close()."""

    def __init__(self, port, count, sources=("127.0.0.1",)):
        self.clients = []
        try:
            for index in range(count):
                source = sources[index % len(sources)]
                self.clients.append(socket.create_connection(("127.0.0.1", port), timeout=10,
                                                             source_address=(source, 0)))
        except BaseException:
            self.close()
            raise

    def close(self):
        for client in self.clients:
            client.close()
        self.clients = []


class SlowCrowd:
    """count clients, each sending one byte of a head that never ends every
    second; one that the program closes connects again and starts over."""

    def __init__(self, port, count):
        self.port = port
        self.stop = threading.Event()
        self.reconnects = 0
        self.clients = [self.connect() for _ in range(count)]
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def connect(self):
        return [socket.create_connection(("127.0.0.1", self.port), timeout=10), 0]

    def run(self):
        while not self.stop.wait(1.0):
            for client in self.clients:
                try:
                    client[0].send(ENDLESS_HEAD[client[1]:client[1] + 1])
                    client[1] += 1
                except OSError:
                    client[0].close()
                    try:
                        client[:] = self.connect()
                        self.reconnects += 1
                    except OSError:
                        client[:] = [socket.socket(), 0]

    def close(self):
        self.stop.set()
        self.thread.join(30)
        for client in self.clients:
            client[0].close()
        self.clients = []


def monitor_latencies(port, count, pause_s):
    """count monitor requests, one after another with a pause between them;
    the seconds each took to its whole answer, and the answers."""
    times = []
    answers = []
    for _ in range(count):
        began = time.monotonic()
        answers.append(exchange(MONITOR_REQUEST, port, timeout_s=30))
        times.append(time.monotonic() - began)
        time.sleep(pause_s)
    return times, answers


class ReturningCrowd:
    """count idle connections from one address, each opened again as soon as
    the program closes it, on a thread of their own until close(). Counts
    the closes it saw, and the connects that failed."""

    def __init__(self, port, count):
        self.port = port
        self.stop = threading.Event()
        self.closed = 0
        self.failed = 0
        self.selector = selectors.DefaultSelector()
        for _ in range(count):
            self.connect()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def connect(self):
        try:
            client = socket.create_connection(("127.0.0.1", self.port), timeout=10)
        except OSError:
            self.failed += 1
            return
        client.setblocking(False)
        self.selector.register(client, selectors.EVENT_READ)

    def run(self):
        while not self.stop.is_set():
            for key, _ in self.selector.select(timeout=0.1):
                client = key.fileobj
                try:
                    if client.recv(4096):
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                self.selector.unregister(client)
                client.close()
                self.closed += 1
                if not self.stop.is_set():
                    self.connect()

    def close(self):
        self.stop.set()
        self.thread.join(30)
        for key in list(self.selector.get_map().values()):
            key.fileobj.close()
        self.selector.close()
