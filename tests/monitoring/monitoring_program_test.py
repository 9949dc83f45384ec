#!/usr/bin/env python3
"""End to end: the monitoring that ships with the program, against the real
program under Wine. Debian's Prometheus scrapes it with the shipped rules
(their waits shortened), Debian's Alertmanager sends to a webhook of the
test's own: the line taken down brings the line-down alert and the line
back resolves it, a Reconnect's own moment down brings none, and the
program gone brings the not-scraped alert. Alertmanager runs with the
shipped configuration and template (only its receivers' addresses and its
waits changed): the critical alert arrives at the critical receiver, and the
template's text names each alert's summary and action. Every query of the
shipped dashboard is asked of that Prometheus, and every /status field that
an alert's action names is looked up in the program's answer. The line is stood in for by a tun device, in a network
namespace and Wine session of the test's own.

Usage: monitoring_program_test.py BUILD_DIR [unittest arguments]"""

import http.server
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from private_session import (BOUND_S, LINE_ENTRY, LineStandIn, SessionTestCase, exchange, main,  # noqa: E402
                             trigger, wait_until)

MONITORING_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                              "monitoring")
RULES = os.path.join(MONITORING_DIR, "dialserver-rules.yml")
DASHBOARD = os.path.join(MONITORING_DIR, "dialserver-dashboard.json")
ALERTMANAGER_CONFIG = os.path.join(MONITORING_DIR, "alertmanager.yml")
TEMPLATE = os.path.join(MONITORING_DIR, "dialserver.tmpl")

STATUS_PORT = 19731
STATUS = f"127.0.0.1:{STATUS_PORT}"
PROMETHEUS = "127.0.0.1:9090"
ALERTMANAGER = "127.0.0.1:9093"

# Every alert's wait, in place of its minutes: long beside a scrape (1 s),
# short beside the test.
SHORT_FOR = "3s"
# The line alert's window, in place of its minutes: longer than the
# Reconnect below keeps the line down.
SHORT_WINDOW = "20s"

# Grafana's variables, as Grafana would fill them in for the range shown.
RANGE = "10m"
RANGE_SECONDS = "600"


def shortened_rules(text):
    """The shipped rules with every alert's for: wait made SHORT_FOR and the
    line alert's window SHORT_WINDOW; the rest as shipped."""
    shortened, count = re.subn(r"^(\s+for:\s*)\S+$", rf"\g<1>{SHORT_FOR}", text, flags=re.MULTILINE)
    assert count > 0, "the rules have no for: to shorten"
    shortened, count = re.subn(r"(max_over_time\(dialserver_line_up\{[^}]*\})\[\w+\]", rf"\g<1>[{SHORT_WINDOW}]",
                               shortened)
    assert count == 1, "the rules have no line alert's window to shorten"
    return shortened


def actions():
    """Every alert's action annotation in the shipped rules."""
    with open(RULES) as file:
        return re.findall(r'^\s+action: "(.*)"$', file.read(), flags=re.MULTILINE)


def exported_families():
    """The metric families the program's /metrics declares."""
    body = exchange(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", STATUS_PORT).partition(b"\r\n\r\n")[2]
    return set(re.findall(r"^# TYPE (\S+) ", body.decode("utf-8"), flags=re.MULTILINE))


class Webhook:
    """Alertmanager's receiver: an HTTP server that keeps every notification
    it is sent."""

    def __init__(self):
        received = self.received = []
        # Each notification's receiver, by the path it was sent to.
        paths = self.paths = []
        # The template's texts that the text receiver was sent.
        texts = self.texts = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = json.loads(self.rfile.read(length).decode("utf-8"))
                if self.path.startswith("/text/"):
                    texts.extend((self.path, attachment["title"], attachment["text"])
                                 for attachment in body["attachments"])
                else:
                    received.append(body)
                    paths.append(self.path)
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *_):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def alerts(self, name, status):
        """The alerts of that name and status that notifications carried."""
        return [alert for notification in list(self.received) for alert in notification["alerts"]
                if alert["labels"].get("alertname") == name and alert["status"] == status]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Monitoring(SessionTestCase):
    def setUp(self):
        super().setUp()
        self.folder = tempfile.mkdtemp(prefix="dial-monitoring-", dir=self.session.folder)
        self.tun = self.line("10.64.0.7")
        program = self.program(["--entry", LINE_ENTRY, "--status", STATUS], start=False)
        self.stand_in = LineStandIn(program, self.tun, ["10.64.0.9"])
        self.addCleanup(self.stand_in.stop)
        program.start()
        program.await_shown()
        self.program_under_test = program

    def serve(self, name, command):
        """A server of the test's own, ended with the test; its log in the
        test's folder."""
        with open(os.path.join(self.folder, f"{name}.log"), "wb") as log:
            server = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)

        def stop():
            server.terminate()
            try:
                server.wait(BOUND_S)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
        self.addCleanup(stop)
        return server

    def log_of(self, name):
        with open(os.path.join(self.folder, f"{name}.log"), errors="replace") as file:
            return file.read()

    def start_prometheus(self, alerting):
        """Prometheus scraping the program every second with the shipped
        rules, their waits shortened; sending to Alertmanager if asked."""
        rules = os.path.join(self.folder, "dialserver-rules.yml")
        with open(RULES) as shipped, open(rules, "w") as file:
            file.write(shortened_rules(shipped.read()))
        config = os.path.join(self.folder, "prometheus.yml")
        with open(config, "w") as file:
            file.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                       f"rule_files:\n  - {rules}\n"
                       "scrape_configs:\n  - job_name: dialserver\n"
                       f"    static_configs:\n      - targets: ['{STATUS}']\n")
            if alerting:
                file.write("alerting:\n  alertmanagers:\n"
                           f"    - static_configs:\n        - targets: ['{ALERTMANAGER}']\n")
        self.serve("prometheus", ["prometheus", f"--config.file={config}",
                                  f"--storage.tsdb.path={os.path.join(self.folder, 'prometheus-data')}",
                                  f"--web.listen-address={PROMETHEUS}"])
        wait_until(lambda: self.get(f"http://{PROMETHEUS}/-/ready") is not None, "Prometheus ready")
        wait_until(lambda: self.query('up{job="dialserver"} == 1'), "Prometheus scraping the program")

    def start_alertmanager(self, webhook):
        """Alertmanager with the shipped configuration and template: its
        example receivers send to the webhook, each also to a text receiver
        (Slack's form, on the webhook) that is given the template's texts as
        the configuration's comment shows; its waits made a second."""
        with open(ALERTMANAGER_CONFIG) as file:
            text = file.read()
        text, waits = re.subn(r"^(\s+group_(?:wait|interval):\s*)\S+$", r"\g<1>1s", text, flags=re.MULTILINE)
        self.assertEqual(waits, 2)

        def receiver(match):
            indent, name = match[1], match[2]
            return (f"{indent}- url: {webhook.url}{name}\n{indent}  send_resolved: true\n"
                    f"{indent[:-2]}slack_configs:\n{indent}- api_url: {webhook.url}text/{name}\n"
                    f"{indent}  send_resolved: true\n"
                    f"{indent}  title: '{{{{ template \"dialserver.title\" . }}}}'\n"
                    f"{indent}  text: '{{{{ template \"dialserver.text\" . }}}}'\n")
        text, receivers = re.subn(r"^(\s+)- url: http://127\.0\.0\.1:5001/(\w+)\n\s+send_resolved: true\n", receiver, text,
                                  flags=re.MULTILINE)
        self.assertEqual(receivers, 2)
        config = os.path.join(self.folder, "alertmanager.yml")
        with open(config, "w") as file:
            file.write(text)
        with open(TEMPLATE) as shipped, open(os.path.join(self.folder, "dialserver.tmpl"), "w") as file:
            file.write(shipped.read())
        self.serve("alertmanager", ["prometheus-alertmanager", f"--config.file={config}",
                                    f"--storage.path={os.path.join(self.folder, 'alertmanager-data')}",
                                    f"--web.listen-address={ALERTMANAGER}", "--cluster.listen-address="])
        wait_until(lambda: self.get(f"http://{ALERTMANAGER}/-/ready") is not None, "Alertmanager ready")

    @staticmethod
    def get(url):
        try:
            with urllib.request.urlopen(url, timeout=10) as answer:
                return answer.read()
        except OSError:
            return None

    def api(self, path, **parameters):
        """A Prometheus API answer's data; fails on an error answer (a bad
        query), None while Prometheus does not answer."""
        url = f"http://{PROMETHEUS}/api/v1/{path}?" + urllib.parse.urlencode(parameters)
        try:
            with urllib.request.urlopen(url, timeout=10) as answer:
                return json.load(answer)["data"]
        except urllib.error.HTTPError as error:
            self.fail(f"Prometheus refused {parameters}: {error.read().decode('utf-8', 'replace')}")
        except OSError:
            return None

    def query(self, expression):
        data = self.api("query", query=expression)
        return data["result"] if data else None

    def reconnect_seen(self, count):
        return wait_until(
            lambda: any(series["value"][1] == str(count)
                        for series in self.query('dialserver_tasks_total{task="reconnect",result="ok"}') or []),
            f"Prometheus seeing {count} Reconnect(s)")

    def test_the_line_down_alert_comes_and_goes_through_alertmanager(self):
        webhook = Webhook()
        self.addCleanup(webhook.close)
        self.start_alertmanager(webhook)
        self.start_prometheus(alerting=True)

        # A Reconnect whose hang-up leaves the line down for three times the
        # alert's wait: a task runs all the while, so no alert, not even a
        # pending one.
        self.stand_in.hold()
        # Should a check fail meanwhile, the Reconnect still ends, and the
        # program with it.
        self.addCleanup(lambda: self.stand_in.release() or wait_until(lambda: "up" in self.stand_in.done,
                                                                      "the Reconnect's dial"))
        trigger()
        def asked():
            try:
                with open(os.path.join(self.stand_in.requests, "request")) as file:
                    return file.read().strip()
            except FileNotFoundError:
                return None
        wait_until(lambda: asked() == "down", "the Reconnect's hang-up")
        self.tun.down()
        wait_until(lambda: self.query("dialserver_line_up == 0 and dialserver_task_running == 1"),
                   "Prometheus seeing the Reconnect with its line down")
        time.sleep(3 * 3)
        self.assertEqual(self.query('ALERTS{alertname="DialServerLineDown"}'), [])
        self.stand_in.release()
        self.reconnect_seen(1)

        # The line drops by itself, no task dials it.
        self.tun.down()
        [firing] = wait_until(lambda: webhook.alerts("DialServerLineDown", "firing"),
                              "the line-down alert at the webhook")
        self.assertEqual(firing["labels"]["instance"], STATUS)
        self.assertEqual(firing["labels"]["severity"], "critical")
        self.assertIn(STATUS, firing["annotations"]["summary"])
        self.assertTrue(firing["annotations"]["action"])
        self.assertEqual(webhook.alerts("DialServerLineDown", "resolved"), [])
        # Routed to the critical receiver, and its text says what to do.
        self.assertEqual(set(webhook.paths), {"/critical"})
        [(path, title, text)] = wait_until(lambda: list(webhook.texts), "the line-down alert's text")
        self.assertEqual(path, "/text/critical")
        self.assertEqual(title, f"[FIRING] DialServerLineDown {STATUS}")
        self.assertRegex(text, rf"^FIRING DialServerLineDown on {re.escape(STATUS)} \(critical\), since ")
        self.assertIn("\n" + firing["annotations"]["summary"] + "\n", text)
        self.assertIn("\nWhat to do: " + firing["annotations"]["action"] + "\n", text)

        self.tun.readdress("10.64.0.11")
        [resolved] = wait_until(lambda: webhook.alerts("DialServerLineDown", "resolved"),
                                "the line-down alert resolved at the webhook")
        self.assertEqual(resolved["labels"]["instance"], STATUS)
        self.assertEqual(len(webhook.alerts("DialServerLineDown", "firing")), 1)
        resolved_text = wait_until(lambda: [text for _, title, text in webhook.texts if title.startswith("[RESOLVED]")],
                                   "the resolved alert's text")
        self.assertRegex(resolved_text[0], rf"^RESOLVED DialServerLineDown on {re.escape(STATUS)} ")
        self.assertNotIn("What to do", resolved_text[0])

        # Nothing else was wrong, and nothing else was sent.
        names = {alert["labels"]["alertname"] for notification in webhook.received
                 for alert in notification["alerts"]}
        self.assertEqual(names, {"DialServerLineDown"}, self.log_of("alertmanager"))

        # The program gone, the scrapes of the dialserver job fail.
        self.assertEqual(self.program_under_test.close(), 0)
        [gone] = wait_until(lambda: webhook.alerts("DialServerNotScraped", "firing"),
                            "the not-scraped alert at the webhook")
        self.assertEqual(gone["labels"]["instance"], STATUS)

    def test_every_dashboard_query_returns_series(self):
        self.start_prometheus(alerting=False)
        trigger()
        self.reconnect_seen(1)
        exported = exported_families()
        with open(RULES) as file:
            recorded = set(re.findall(r"^\s*- record:\s*(\S+)$", file.read(), flags=re.MULTILINE))

        with open(DASHBOARD) as file:
            dashboard = json.load(file)
        variables = {variable["name"]: variable for variable in dashboard["templating"]["list"]}
        self.assertEqual(variables["datasource"]["type"], "datasource")
        self.assertEqual(variables["datasource"]["query"], "prometheus")
        # Grafana's import page asks for the data source named in __inputs,
        # and the data source variable starts on the one chosen there.
        [source] = dashboard["__inputs"]
        self.assertEqual((source["type"], source["pluginId"]), ("datasource", "prometheus"))
        self.assertEqual(variables["datasource"]["current"]["value"], "${" + source["name"] + "}")
        # The instance variable's choices: the label of the series its query names.
        found = re.fullmatch(r"label_values\((.+),\s*(\w+)\)", variables["instance"]["query"])
        self.assertTrue(found, variables["instance"]["query"])
        choices = wait_until(lambda: {series["metric"].get(found[2]) for series in self.query(found[1]) or []},
                             "the instance variable's choices")
        self.assertEqual(choices, {STATUS})

        # The variables as Grafana fills them in: one server chosen, a
        # range of 10 minutes.
        values = {"instance": re.escape(STATUS).replace("\\", "\\\\"), "__range": RANGE, "__range_s": RANGE_SECONDS}

        def substituted(expression):
            def value(match):
                name = match[1] or match[2]
                self.assertIn(name, values, f"a variable the test does not know: {expression}")
                return values[name]
            return re.sub(r"\$\{(\w+)\}|\$(\w+)", value, expression)

        # The samples a range query sees have to be there: a window of the
        # last 20 s, every second.
        time.sleep(5)
        checked = []
        for panel in dashboard["panels"]:
            self.assertEqual(panel["datasource"], {"type": "prometheus", "uid": "${datasource}"}, panel["title"])
            self.assertTrue(panel["targets"], panel["title"])
            for target in panel["targets"]:
                with self.subTest(panel=panel["title"], query=target["refId"]):
                    self.assertEqual(target["datasource"], panel["datasource"])
                    expression = substituted(target["expr"])
                    # The metrics and recorded series it names, outside label values.
                    names = {name for name in re.findall(r"[A-Za-z_:][\w:]*", re.sub(r'"[^"]*"', '""', expression))
                             if "dialserver" in name}
                    # A name neither exported nor recorded is a typo: it would show nothing.
                    self.assertEqual(names - exported - recorded, set(), "metrics the program does not export")
                    if target.get("instant"):
                        data = self.api("query", query=expression)
                    else:
                        now = time.time()
                        data = self.api("query_range", query=expression, start=now - 20, end=now, step=1)
                    self.assertTrue(data and data["result"], f"no series for {expression}")
                    checked.append(target["refId"])
        self.assertEqual(len(checked), sum(len(panel["targets"]) for panel in dashboard["panels"]))
        # The fleet table's address column: the address the Reconnect brought.
        [fleet] = [panel for panel in dashboard["panels"] if panel["title"] == "Fleet"]
        [info] = [target["expr"] for target in fleet["targets"] if "dialserver_line_info" in target["expr"]]
        self.assertEqual([series["metric"]["address"] for series in self.query(substituted(info))], ["10.64.0.9"])
        self.assertEqual(self.program_under_test.close(), 0)

    def test_every_action_names_real_fields_and_options(self):
        """The /status fields each action names (a_name, or a path such as
        keep_up.stop_reason) are in the program's answer once a task has run,
        and its options are the program's own."""
        # The program listens once its status answers.
        wait_until(self.status, "the status answer")
        trigger()
        status = wait_until(lambda: (answer := self.status()) and answer["last_task"] and answer,
                            "the Reconnect in /status")
        with open(os.path.join(os.path.dirname(MONITORING_DIR), "docs", "options.md")) as file:
            options = set(re.findall(r"`(--[a-z-]+)", file.read()))
        named = 0
        for action in actions():
            for path in re.findall(r"\b[a-z]+(?:_[a-z]+)*(?:\.[a-z]+(?:_[a-z]+)*)*\b", action):
                if "_" not in path and "." not in path:
                    continue
                with self.subTest(action=action, field=path):
                    value = status
                    for name in path.split("."):
                        self.assertIsInstance(value, dict, f"{path}: not an object above {name}")
                        self.assertIn(name, value, f"/status has no {path}")
                        value = value[name]
                    named += 1
            for option in re.findall(r"--[a-z-]+", action):
                with self.subTest(action=action, option=option):
                    self.assertIn(option, options)
        self.assertGreater(named, 5)
        self.assertEqual(self.program_under_test.close(), 0)

    @staticmethod
    def status():
        """The program's /status, or None while its port does not listen."""
        try:
            answer = exchange(b"GET /status HTTP/1.1\r\nHost: x\r\n\r\n", STATUS_PORT)
        except ConnectionRefusedError:
            return None
        head, _, body = answer.partition(b"\r\n\r\n")
        assert b" 200 " in head.split(b"\r\n")[0], head
        return json.loads(body.decode("utf-8"))


if __name__ == "__main__":
    main()
