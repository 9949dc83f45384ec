#!/usr/bin/env python3
"""Asks a DialServer for a new address: triggers a Reconnect, waits until the
server closes the connection (after the whole rotation), finds its own task
in /status and prints the line's new address, or exits non-zero with the
reason.

Usage: new-address.py HOST [STATUS_PORT [WAIT_SECONDS]]
  HOST          the server, as its trigger port (19730) and --status answer it
  STATUS_PORT   the port of the server's --status (default 19731)
  WAIT_SECONDS  how long to wait for the rotation (default 600)
Python 3.6 or later, standard library only.

Exit status: 0 new address printed; 1 the task failed or the address did not
change; 2 usage; 3 the server could not be reached, answered oddly or ran no
task for this trigger; 4 no answer within WAIT_SECONDS."""

import json
import socket
import sys
import time
import urllib.request

TRIGGER_PORT = 19730


class Failure(Exception):
    def __init__(self, status, reason):
        super().__init__(reason)
        self.status = status


def read_status(url):
    """The status answer: an object whose running and last task are each
    null or an object numbered by an integer seq."""
    try:
        with urllib.request.urlopen(url, timeout=10) as answer:
            status = json.loads(answer.read().decode("utf-8"))
    except (OSError, ValueError) as problem:
        raise Failure(3, f"no status answer at {url}: {problem}")
    if not isinstance(status, dict) or not all(
            task is None or (isinstance(task, dict) and numbered(task))
            for task in (status.get("running_task"), status.get("last_task"))):
        raise Failure(3, f"{url} has no task numbers (seq): the server is too old, or not a DialServer")
    return status


def numbered(task):
    # bool is an int to Python, not a number to JSON.
    return isinstance(task.get("seq"), int) and not isinstance(task.get("seq"), bool)


def trigger(host, wait_seconds):
    """Sends one byte, then waits until the server closes the connection;
    the connection's local address and port, as the server names its
    client."""
    try:
        client = socket.create_connection((host, TRIGGER_PORT), timeout=10)
    except OSError as problem:
        raise Failure(3, f"could not trigger {host}:{TRIGGER_PORT}: {problem}")
    with client:
        me = "%s:%d" % client.getsockname()[:2]
        deadline = time.monotonic() + wait_seconds
        try:
            client.sendall(b"x")
            client.shutdown(socket.SHUT_WR)
            while True:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise socket.timeout()
                client.settimeout(left)
                if not client.recv(4096):
                    return me
        except socket.timeout:
            raise Failure(4, f"the server did not close the trigger connection within {wait_seconds} s")
        except ConnectionResetError:
            # A reset is a close all the same.
            return me
        except OSError as problem:
            raise Failure(3, f"the trigger connection to {host}:{TRIGGER_PORT} failed: {problem}")


def own_task(status, me, started, seq_before, anyone):
    """This trigger's task: the one whose client is this connection, after
    the task numbered before it (any, when the server has restarted since
    and numbers from 1 again). With anyone, for a controller whose address
    a router translates, the newest trigger's task after it."""
    tasks = status.get("recent_tasks")
    if not isinstance(tasks, list):
        tasks = [status.get("last_task")]
    restarted = status.get("started") != started
    after = [task for task in tasks if isinstance(task, dict) and numbered(task) and task.get("client") is not None
             and (restarted or task["seq"] > seq_before)]
    mine = [task for task in after if task.get("client") == me]
    if mine:
        return mine[0]
    return after[0] if anyone and after else None


def new_address(host, status_port, wait_seconds):
    url = f"http://{host}:{status_port}/status"
    before = read_status(url)
    # The last task numbered before the trigger: one running now counts, as
    # the server runs ours only after it.
    seq_before = ((before.get("running_task") or {}).get("seq") or (before.get("last_task") or {}).get("seq") or 0)

    me = trigger(host, wait_seconds)

    # The answer is published as the task ends; give it a moment all the same.
    for look in range(50):
        task = own_task(read_status(url), me, before.get("started"), seq_before, look >= 10)
        if task:
            break
        time.sleep(0.2)
    else:
        raise Failure(3, f"the trigger ran no task: no task of client {me} after number {seq_before}")

    seq = task["seq"]
    if task.get("succeeded") is not True:
        statuses = ",".join("null" if status is None else str(status) for status in task.get("exit_statuses") or [])
        # The server's own reason first, where it gives one (with --new-address).
        told = f"{task['failure']}; " if task.get("failure") else ""
        raise Failure(1, f"task {seq} failed: {told}exit statuses {statuses}, address before "
                         f"{task.get('address_before') or 'none'}, after {task.get('address_after') or 'none'}")
    address = task.get("address_after")
    if not address:
        raise Failure(1, f"task {seq} left the line without an address")
    if address == task.get("address_before"):
        raise Failure(1, f"task {seq} kept the same address {address}")
    return address


def main(arguments):
    if not 1 <= len(arguments) <= 3:
        raise Failure(2, "usage: new-address.py HOST [STATUS_PORT [WAIT_SECONDS]]")
    host = arguments[0]
    try:
        status_port = int(arguments[1]) if len(arguments) > 1 else 19731
        wait_seconds = int(arguments[2]) if len(arguments) > 2 else 600
    except ValueError:
        raise Failure(2, "STATUS_PORT and WAIT_SECONDS are whole numbers")
    if wait_seconds < 1:
        raise Failure(2, "WAIT_SECONDS is a whole number above 0")
    print(new_address(host, status_port, wait_seconds))


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except Failure as failure:
        print(f"new-address: {failure}", file=sys.stderr)
        sys.exit(failure.status)
