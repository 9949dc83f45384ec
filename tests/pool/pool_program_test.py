#!/usr/bin/env python3
"""End to end: the real program keeping its entry in a real pool. Debian's
redis-server (a password, database 3) on a veth address of a private
network, Debian's tinyproxy listening on the line's side, a crawler's reader
(python3-redis) reading the pool's hash every 20 ms through trigger
Reconnects with --drain 1: it must never get this server's entry from the
moment a hang-up starts until the new address is up. The line is stood in for
by a tun device, in a network namespace and Wine session of the test's own.

Usage: pool_program_test.py BUILD_DIR [unittest arguments]"""

import json
import os
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

import redis

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, LineStandIn, SessionTestCase, Veth, main,  # noqa: E402
                             trigger, wait_until, windows_path)

REDIS_ADDRESS = "10.77.0.2"
REDIS_PORT = 6379
REDIS_PASSWORD = "pool-s3cret-word"
PROXY_PORT = 3128
PROXY_LOGIN = "crawler:proxy-s3cret"
SERVER = "server-1"
STATUS = "127.0.0.1:19731"
RECONNECTS = 5


class PoolProgramTest(SessionTestCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(dir=self.session.folder)
        self.log = os.path.join(self.folder, "task.log")
        veth = Veth("pool0", "pool1")
        self.addCleanup(veth.remove)
        veth.add("10.77.0.1/24")
        veth.add(REDIS_ADDRESS + "/24", far_end=True)
        self.redis_server = subprocess.Popen(
            ["redis-server", "--port", str(REDIS_PORT), "--bind", REDIS_ADDRESS, "--requirepass", REDIS_PASSWORD,
             "--save", "", "--appendonly", "no", "--dir", self.folder], stdout=subprocess.DEVNULL)
        self.addCleanup(self.stop, self.redis_server)
        self.pool = redis.Redis(host=REDIS_ADDRESS, port=REDIS_PORT, password=REDIS_PASSWORD, db=3)
        wait_until(self.redis_ready, "redis-server answering")
        self.proxy = None

    def redis_ready(self):
        try:
            return self.pool.ping()
        except redis.exceptions.ConnectionError:
            return False

    @staticmethod
    def stop(process):
        if process.poll() is None:
            process.terminate()
            process.wait(timeout=BOUND_S)

    def start_proxy(self):
        """tinyproxy on every address of the namespace, the line's too."""
        config = os.path.join(self.folder, "tinyproxy.conf")
        with open(config, "w") as file:
            file.write(f"Port {PROXY_PORT}\nTimeout 60\nMaxClients 20\n")
        self.proxy = subprocess.Popen(["tinyproxy", "-d", "-c", config], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, self.proxy)

    def start_program(self, *extra):
        tun = self.line("10.64.0.7")
        program = self.program(
            ["--entry", LINE_ENTRY, "--user", "u", "--password", "p",
             "--redis", f"redis://:{REDIS_PASSWORD}@{REDIS_ADDRESS}:{REDIS_PORT}/3", "--proxy-port", str(PROXY_PORT),
             "--server-name", SERVER, "--log", windows_path(self.log), *extra], start=False)
        return tun, program

    def held(self):
        return self.pool.hget("adsl", SERVER)

    def test_the_entry_is_out_of_the_pool_from_every_hang_up_until_the_new_address_is_up(self):
        self.start_proxy()
        tun, program = self.start_program("--drain", "1", "--proxy-login", PROXY_LOGIN)
        # The times the stand-in took the line down and brought it up.
        line_events = []
        down, readdress = tun.down, tun.readdress

        def timed_down():
            line_events.append(("down", time.monotonic()))
            down()

        def timed_readdress(address):
            readdress(address)
            line_events.append(("up", time.monotonic()))

        tun.down, tun.readdress = timed_down, timed_readdress
        addresses = [f"10.64.0.{8 + index}" for index in range(RECONNECTS)]
        stand_in = LineStandIn(program, tun, addresses)
        self.addCleanup(stand_in.stop)
        program.start()
        wait_until(lambda: self.held() == f"{PROXY_LOGIN}@10.64.0.7:{PROXY_PORT}".encode(),
                   "the entry at start, with the proxy's login", bound_s=20)

        reads = []
        reading = threading.Event()
        reading.set()

        def read_pool():
            reader = redis.Redis(host=REDIS_ADDRESS, port=REDIS_PORT, password=REDIS_PASSWORD, db=3)
            while reading.is_set():
                entries = reader.hgetall("adsl")
                reads.append((time.monotonic(), entries.get(SERVER.encode())))
                time.sleep(0.02)

        reader = threading.Thread(target=read_pool, daemon=True)
        reader.start()
        for index, address in enumerate(addresses):
            trigger()
            wait_until(lambda: self.held() == f"{PROXY_LOGIN}@{address}:{PROXY_PORT}".encode(),
                       f"the entry back on {address} after Reconnect {index + 1}", bound_s=30)
        reading.clear()
        reader.join(BOUND_S)

        downs = [at for what, at in line_events if what == "down"]
        ups = [at for what, at in line_events if what == "up"]
        self.assertEqual(len(downs), RECONNECTS)
        self.assertEqual(len(ups), RECONNECTS)
        for start, end in zip(downs, ups):
            held_then = [(at, value) for at, value in reads if start <= at <= end and value is not None]
            self.assertEqual(held_then, [], "a crawler got the entry while the line was down")
            # The drain: out at least about a second before the hang-up.
            last_held = max(at for at, value in reads if at < start and value is not None)
            self.assertGreater(start - last_held, 0.9, "the hang-up came before the drain was over")
        # Written once more for each new address, after the one at start.
        self.assertGreaterEqual(len([1 for _, value in reads if value]), 1)

        # A clean end takes the entry out: nobody manages the line any more.
        self.assertEqual(program.close(), 0)
        self.assertIsNone(self.held())
        # The secrets are in no log line.
        with open(self.log, encoding="utf-8", errors="replace", newline="") as file:
            log = file.read()
        self.assertEqual(log.count("\r\n"), RECONNECTS)
        for secret in (REDIS_PASSWORD, "proxy-s3cret"):
            self.assertNotIn(secret, log)

    def test_nothing_is_written_while_the_proxy_does_not_answer(self):
        tun, program = self.start_program()
        program.start()
        program.await_shown()
        # Several of the proxy's checks, 5 s apart, find nothing listening.
        time.sleep(7)
        self.assertIsNone(self.held())
        self.start_proxy()
        wait_until(lambda: self.held() == f"10.64.0.7:{PROXY_PORT}".encode(), "the entry once the proxy answers",
                   bound_s=15)

    def test_the_line_found_down_takes_the_entry_out(self):
        self.start_proxy()
        tun, program = self.start_program()
        program.start()
        wait_until(lambda: self.held() == f"10.64.0.7:{PROXY_PORT}".encode(), "the entry at start", bound_s=20)
        tun.down()
        wait_until(lambda: self.held() is None, "the entry out once a look finds the line down", bound_s=10)
        # Redis restarted empty, or someone removed the field: back within 10 s.
        tun.readdress("10.64.0.9")
        wait_until(lambda: self.held() == f"10.64.0.9:{PROXY_PORT}".encode(), "the entry on the line's new address",
                   bound_s=10)
        self.pool.hdel("adsl", SERVER)
        wait_until(lambda: self.held() == f"10.64.0.9:{PROXY_PORT}".encode(), "the entry written back",
                   bound_s=10)


    def test_status_metrics_and_proxy_show_the_entry_and_never_a_secret(self):
        self.start_proxy()
        tun, program = self.start_program("--proxy-login", PROXY_LOGIN, "--status", STATUS)
        program.start()
        wait_until(lambda: self.held() == f"{PROXY_LOGIN}@10.64.0.7:{PROXY_PORT}".encode(), "the entry at start",
                   bound_s=20)
        bodies = []
        pool = wait_until(lambda: self.pool_shown(bodies, "published"), "the pool published in /status")
        self.assertEqual(pool["value"], f"crawler:***@10.64.0.7:{PROXY_PORT}")
        self.assertEqual(pool["redis"], f"redis://{REDIS_ADDRESS}:{REDIS_PORT}/3")
        self.assertEqual((pool["key"], pool["name"], pool["last_error"]), ("adsl", SERVER, None))
        self.assertGreaterEqual(pool["adds"], 1)
        metrics = get("/metrics", bodies)[1]
        self.assertIn("dialserver_pool_published 1\n", metrics)
        self.assertIn('dialserver_pool_writes_total{op="add"} ', metrics)
        self.assertEqual(get("/proxy", bodies)[:2], (200, f"10.64.0.7:{PROXY_PORT}\n"))

        tun.down()
        wait_until(lambda: self.pool_shown(bodies, "line_down"), "the pool's line_down in /status", bound_s=10)
        self.assertIn("dialserver_pool_published 0\n", get("/metrics", bodies)[1])
        code, body, headers = get("/proxy", bodies)
        self.assertEqual((code, body, headers.get("Retry-After")), (503, "", "5"))
        self.assertIn("代理池 Pool", get("/", bodies)[1])
        for body in bodies:
            for secret in (REDIS_PASSWORD, "proxy-s3cret"):
                self.assertNotIn(secret, body)

    def test_with_the_proxy_port_alone_proxy_names_the_proxy_once_it_answers(self):
        self.line("10.64.0.7")
        self.program(["--entry", LINE_ENTRY, "--proxy-port", str(PROXY_PORT), "--status", STATUS])
        bodies = []
        wait_until(lambda: answered("/status"), "the status answer")
        # Several of the proxy's checks, 5 s apart, find nothing listening.
        time.sleep(6)
        self.assertEqual(get("/proxy", bodies)[0], 503)
        self.assertIsNone(json.loads(get("/status", bodies)[1])["pool"])
        self.start_proxy()
        wait_until(lambda: get("/proxy", bodies)[:2] == (200, f"10.64.0.7:{PROXY_PORT}\n"),
                   "the proxy named once it answers", bound_s=10)
        self.assertIsNone(self.held())

    def pool_shown(self, bodies, state):
        pool = json.loads(get("/status", bodies)[1])["pool"]
        return pool if pool["state"] == state else None


def answered(path):
    try:
        get(path, [])
        return True
    except OSError:
        return False


def get(path, bodies):
    """The status port's answer: code, body, headers; each body kept to be
    searched for secrets."""
    try:
        with urllib.request.urlopen(f"http://{STATUS}{path}", timeout=BOUND_S) as answer:
            code, body, headers = answer.status, answer.read().decode("utf-8"), answer.headers
    except urllib.error.HTTPError as error:
        code, body, headers = error.code, error.read().decode("utf-8"), error.headers
    bodies.append(body)
    return code, body, headers


if __name__ == "__main__":
    main()
