#!/usr/bin/env python3
"""The connection to the pool's Redis against the real thing: Debian's
redis-server on a free loopback port, with a password, an ACL user and the
default 16 databases, started here; then the Windows test program under
Wine, told the port and the logins in its environment; then Debian's
python3-redis reads what it wrote, as a crawler would.

Usage: redis_connection_real_test.py BUILD_DIR TEST_PROGRAM.exe"""

import os
import socket
import subprocess
import sys
import tempfile
import time

import redis

SCRIPTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts")
PASSWORD = "pool-test-s3cret"
ACL_USER = "dialer"
ACL_PASSWORD = "dialer-s3cret"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_redis(client, bound_s=10):
    deadline = time.monotonic() + bound_s
    while True:
        try:
            return client.ping()
        except redis.exceptions.ConnectionError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def main():
    build_dir, program = sys.argv[1], sys.argv[2]
    port = free_port()
    with tempfile.TemporaryDirectory() as folder:
        server = subprocess.Popen(
            ["redis-server", "--port", str(port), "--bind", "127.0.0.1", "--requirepass", PASSWORD,
             "--user", ACL_USER, "on", ">" + ACL_PASSWORD, "~*", "+@all", "--save", "", "--appendonly", "no",
             "--dir", folder],
            stdout=subprocess.DEVNULL)
        try:
            reader = redis.Redis(host="127.0.0.1", port=port, password=PASSWORD, db=5)
            wait_for_redis(reader)
            env = dict(os.environ, DIAL_TEST_REDIS_PORT=str(port), DIAL_TEST_REDIS_PASSWORD=PASSWORD,
                       DIAL_TEST_ACL_USER=ACL_USER, DIAL_TEST_ACL_PASSWORD=ACL_PASSWORD)
            run = subprocess.run([os.path.join(SCRIPTS, "wine-run.sh"), build_dir, program], env=env, timeout=240)
            if run.returncode != 0:
                return run.returncode
            # What the program wrote is where a crawler of database 5 reads it,
            # and nowhere else.
            written = reader.hgetall("adsl")
            expected = {b"server-1": b"10.0.1.4:3128", b"written-by-the-test": b"10.0.1.5:3128"}
            if written != expected:
                print(f"database 5 holds {written!r}, not {expected!r}")
                return 1
            database0 = redis.Redis(host="127.0.0.1", port=port, password=PASSWORD, db=0)
            if database0.exists("adsl"):
                print("database 0 holds the pool's hash")
                return 1
            return 0
        finally:
            server.terminate()
            server.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
