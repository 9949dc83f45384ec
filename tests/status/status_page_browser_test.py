#!/usr/bin/env python3
"""End to end: the status page of the real program under Wine, read by a
real browser (Debian's chromium, headless) in a network namespace and Wine
session of the test's own, with the dial-up line stood in for by a tun
device. What the browser shows must agree with /status.

Usage: status_page_browser_test.py BUILD_DIR [unittest arguments]"""

import html.parser
import json
import os
import signal
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, LineStandIn, SessionTestCase, exchange, main,  # noqa: E402
                             trigger, wait_until)

PASSWORD = "Pw-7Xq2-Zk9"
STATUS_PORT = 19731
STATUS = f"127.0.0.1:{STATUS_PORT}"
PAGE_URL = f"http://{STATUS}/"
POLICY = "default-src 'none'; style-src 'unsafe-inline'"
# A user name a person might paste by mistake, that would be markup if
# pasted into a page as it is.
HOSTILE_USER = "<script>document.title='x'</script><b>&amp;</b>'\"&"


def answer(request):
    """(status line, headers with lower-case names, body) of a raw request."""
    head, _, body = exchange(request, STATUS_PORT).partition(b"\r\n\r\n")
    lines = head.decode("ascii").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return lines[0], headers, body


def status_json():
    status_line, _, body = answer(b"GET /status HTTP/1.1\r\nHost: x\r\n\r\n")
    assert status_line == "HTTP/1.1 200 OK", status_line
    return json.loads(body.decode("utf-8"))


class Dom(html.parser.HTMLParser):
    """What the browser's DOM holds: the text of each element with an id, the
    cells of each table row by their class, and every tag seen."""

    def __init__(self, markup):
        super().__init__(convert_charrefs=True)
        self.by_id, self.rows, self.tags = {}, {}, []
        self._open = []
        self.feed(markup)
        self.close()

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        self.tags.append((tag, attrs))
        if tag in ("meta", "br", "link", "img", "input", "hr", "wbr"):
            return
        if tag == "tr":
            self._row = {}
            table = next((a["id"] for t, a, _ in reversed(self._open) if t == "table" and "id" in a), None)
            self.rows.setdefault(table, []).append(self._row)
        self._open.append((tag, attrs, []))

    def handle_endtag(self, tag):
        while self._open:
            open_tag, attrs, texts = self._open.pop()
            text = "".join(texts)
            if "id" in attrs:
                self.by_id[attrs["id"]] = text
            if open_tag in ("td", "th") and "class" in attrs:
                self._row[attrs["class"].split()[0]] = text
            if self._open:
                self._open[-1][2].append(text)
            if open_tag == tag:
                break

    def handle_data(self, data):
        if self._open:
            self._open[-1][2].append(data)


class StatusPageInABrowser(SessionTestCase):
    def browser(self, *arguments):
        """chromium, headless, with a profile of its own; its output. It is
        started in a session of its own, so that every process it starts is
        found by its group and ended with it."""
        profile = tempfile.mkdtemp(prefix="dial-chromium-", dir=self.session.folder)
        process = subprocess.Popen(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions",
             "--disable-background-networking", f"--user-data-dir={profile}", *arguments, PAGE_URL],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            output, _ = process.communicate(timeout=BOUND_S)
        finally:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
        self.assertEqual(process.returncode, 0, output[-500:])
        return output

    def dom(self):
        return Dom(self.browser("--dump-dom").decode("utf-8"))

    def assert_agrees(self, dom, status):
        """The page as the browser shows it says what /status says."""
        line = status["line"]
        self.assertEqual(dom.by_id["line-state"], "已连接 up" if line["up"] else "未连接 down")
        self.assertEqual(dom.by_id["line-address"], line["address"] or "—")
        self.assertEqual(dom.by_id["line-adapter"], line["adapter"])
        self.assertEqual(dom.by_id["entry"], status["entry"])
        self.assertEqual(dom.by_id["user"], status["user"])
        self.assertEqual(dom.by_id["running"], "无 none")
        self.assertIsNone(status["running_task"])
        last = status["last_task"]
        names = {"connect": "连接 connect", "disconnect": "断开 disconnect", "reconnect": "重连 reconnect"}
        rows = dom.rows["recent"][1:]
        self.assertEqual(len(rows), len(status["recent_tasks"]))
        self.assertEqual(rows[0]["seq"], str(last["seq"]))
        self.assertAlmostEqual(float(rows[0]["took"].removesuffix(" s")), last["duration_seconds"], places=3)
        for row, task in zip(rows, status["recent_tasks"]):
            self.assertEqual(row["seq"], str(task["seq"]))
            self.assertEqual(row["task"], names[task["task"]])
            # The machine's time, its offset said once in the page's head.
            self.assertEqual(row["start"], task["start"][:19].replace("T", " "))
            self.assertEqual(row["finish"], task["finish"][:19].replace("T", " "))
            self.assertEqual(row["client"], task["client"] or "—")
            self.assertEqual(row["exit"], ", ".join("未启动 not started" if s is None else str(s)
                                                   for s in task["exit_statuses"]))
            self.assertEqual(row["result"], "成功 ok" if task["succeeded"] else
                             "失败 failed" + (f" ({task['failure']})" if task["failure"] else ""))
            self.assertEqual(row["before"], task["address_before"] or "—")
            self.assertEqual(row["after"], task["address_after"] or "—")
        self.assertIn(" · 启动于 Started " + status["started"] + " · ", dom.by_id["made"])
        # The HTML parser reads every CR LF, and a lone CR, as LF.
        self.assertEqual(dom.by_id["last-output"], last["output"].replace("\r\n", "\n").replace("\r", "\n"))
        for task, counts in status["tasks"].items():
            [count] = [r for r in dom.rows["counts"] if names[task] in r.values()]
            self.assertEqual((count["ok"], count["failed"]), (str(counts["ok"]), str(counts["failed"])), task)
        self.assertEqual(dom.by_id["tasks-failed"], str(status["tasks_failed"]))
        self.assertEqual(dom.by_id["trigger-accepted"], str(status["trigger"]["connections_accepted"]))

    def test_the_page_in_a_browser_agrees_with_the_status_after_a_reconnect(self):
        tun = self.line()
        program = self.program(["--status", STATUS, "--entry", LINE_ENTRY, "--user", "dsl-user", "--password",
                                PASSWORD])
        program.await_shown()
        stand_in = LineStandIn(program, tun, ["10.64.0.9"])
        self.addCleanup(stand_in.stop)
        wait_until(lambda: status_json(), "the status answer")

        dom = self.dom()
        self.assertEqual(dom.by_id["line-state"], "已连接 up")
        self.assertEqual(dom.by_id["line-address"], "10.64.0.7")
        self.assertEqual(dom.by_id["recent"], "还没有任务 No task yet")

        # A controller's Reconnect: the line goes down and comes back with a
        # new address.
        client_port = trigger()
        status = wait_until(
            lambda: (lambda s: s if s["last_task"] and s["line"]["address"] == "10.64.0.9" else None)(status_json()),
            "the Reconnect finished and the new address read")
        self.assertEqual(status["last_task"]["client"], f"127.0.0.1:{client_port}")
        dom = self.dom()
        self.assert_agrees(dom, status)
        self.assertEqual(dom.by_id["line-address"], "10.64.0.9")
        self.assertEqual(len(dom.rows["recent"]), 2)
        self.assertEqual(dom.rows["recent"][1]["before"], "10.64.0.7")
        self.assertEqual(dom.rows["recent"][1]["after"], "10.64.0.9")
        self.assertEqual(dom.rows["recent"][1]["exit"], "0, 0")
        self.assertEqual(dom.rows["recent"][1]["result"], "成功 ok")
        # Nothing in it runs or is fetched; it asks again every 5 s.
        tags = [tag for tag, _ in dom.tags]
        for tag in ("script", "img", "link", "iframe", "object", "embed"):
            self.assertNotIn(tag, tags)
        self.assertIn(("meta", {"http-equiv": "refresh", "content": "5"}), dom.tags)

        # What a person sees: a picture of the page in a browser window as
        # wide as a laptop's screen (kept where DIAL_STATUS_PAGE_PICTURE
        # says, for the guide).
        picture = os.path.join(self.session.folder, "status-page.png")
        self.browser(f"--screenshot={picture}", "--window-size=1280,1000", "--hide-scrollbars")
        with open(picture, "rb") as file:
            png = file.read()
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", png[16:24]), (1280, 1000))
        if os.environ.get("DIAL_STATUS_PAGE_PICTURE"):
            with open(os.environ["DIAL_STATUS_PAGE_PICTURE"], "wb") as file:
                file.write(png)
        # Drawn, not blank: text in more than a few colours.
        colours = subprocess.run(["identify", "-format", "%k", picture], capture_output=True, check=True,
                                 timeout=BOUND_S).stdout
        self.assertGreater(int(colours), 16)

        # A dialer's output that starts with an empty line and holds markup,
        # a reference and quotes shows as printed, to its first line.
        program.write("rasdial.cmd", "@echo off\r\necho.\r\necho ^<b^>x^</b^> ^&amp; \"q\" 'a'\r\nexit /b 0\r\n")
        program.click("connect")
        status = wait_until(lambda: (lambda s: s if s["tasks"]["connect"]["ok"] == 1 else None)(status_json()),
                            "the Connect in the answer")
        self.assertEqual(status["last_task"]["output"], "\r\n<b>x</b> &amp; \"q\" 'a'\r\n")
        dom = self.dom()
        self.assert_agrees(dom, status)
        self.assertEqual([row["seq"] for row in dom.rows["recent"][1:]], ["2", "1"])
        self.assertNotIn("b", [tag for tag, _ in dom.tags])

        # A user name that is markup shows as the text it is.
        program.set_field("UserName", HOSTILE_USER)
        status = status_json()
        self.assertEqual(status["user"], HOSTILE_USER)
        dom = self.dom()
        self.assert_agrees(dom, status)
        self.assertNotIn("script", [tag for tag, _ in dom.tags])
        self.assertNotIn("b", [tag for tag, _ in dom.tags])

        # The head: GET's and HEAD's alike, with the policy.
        for method in (b"GET", b"HEAD"):
            status_line, headers, body = answer(method + b" / HTTP/1.1\r\nHost: x\r\n\r\n")
            self.assertEqual(status_line, "HTTP/1.1 200 OK")
            self.assertEqual(headers["content-type"], "text/html; charset=utf-8")
            self.assertEqual(headers["content-security-policy"], POLICY)
            self.assertEqual(headers["connection"], "close")
            if method == b"GET":
                self.assertEqual(int(headers["content-length"]), len(body))
                self.assertNotIn(PASSWORD.encode(), body)
            else:
                self.assertEqual(body, b"")

        self.assertEqual(program.close(), 0)

    def test_the_task_table_fits_a_window_1200_pixels_wide(self):
        # Rows as wide as they come: a trigger's Reconnect (its client) and
        # a refused dial (its exit status and why it failed).
        tun = self.line()
        program = self.program(["--status", STATUS, "--entry", LINE_ENTRY, "--user", "dsl-user", "--password",
                                PASSWORD])
        program.await_shown()
        stand_in = LineStandIn(program, tun, ["10.64.0.9", "10.64.0.11"])
        self.addCleanup(stand_in.stop)

        def answering():
            """The answer once the port listens; a refusal before is "not yet"."""
            try:
                return status_json()
            except ConnectionRefusedError:
                return None

        wait_until(answering, "the status answer")
        trigger()
        wait_until(lambda: status_json()["last_task"], "the Reconnect finished")
        program.write("fail.count", "1\r\n")
        program.click("connect")
        status = wait_until(lambda: (lambda s: s if s["tasks_failed"] == 1 else None)(status_json()),
                            "the refused dial in the answer")
        self.assertEqual(status["last_task"]["failure"], "dial_failed")
        rows = self.dom().rows["recent"]
        self.assertEqual(len(rows), 3)
        self.assertEqual(rows[1]["result"], "失败 failed (dial_failed)")

        # The window as wide as a small laptop's screen. The body's margin
        # (1em, 16 pixels) at the right edge stays empty: a table cut off
        # by the window draws its last column and its head's rule there.
        picture = os.path.join(self.session.folder, "status-page-1200.png")
        self.browser(f"--screenshot={picture}", "--window-size=1200,900", "--hide-scrollbars")
        with open(picture, "rb") as file:
            self.assertEqual(struct.unpack(">II", file.read()[16:24]), (1200, 900))

        def colours(crop):
            return int(subprocess.run(["convert", picture, "-crop", crop, "+repage", "-format", "%k", "info:"],
                                      capture_output=True, check=True, timeout=BOUND_S).stdout)

        self.assertGreater(colours("1184x900+0+0"), 16, "the page is drawn")
        self.assertEqual(colours("16x900+1184+0"), 1, "something drawn in the right margin: the table is cut off")
        self.assertEqual(program.close(), 0)


if __name__ == "__main__":
    main()
