// The status answer's bodies and whole HTTP answers: /status in JSON,
// /metrics in Prometheus' text format, the page of /, and the answers to a
// wrong request.
#pragma once

#include "line/line_lookup.h"
#include "status/request_head.h"
#include "status/status_snapshot.h"

#include <functional>
#include <optional>
#include <string>

// GET /status: the snapshot and the line now, UTF-8 JSON. Never throws on
// any text: bytes that are not UTF-8 are replaced.
std::string StatusJson(const StatusSnapshot& snapshot, const LineState& line);

// GET /metrics: Prometheus' text format, version 0.0.4.
std::string MetricsText(const StatusSnapshot& snapshot, const LineState& line);

// What an answer shows: the snapshot, and the line as read when asked.
struct StatusLook {
    StatusSnapshot snapshot;
    LineState line;
};
using LookUp = std::function<StatusLook()>;

// GET /proxy: the proxy's ADDRESS:PORT and a newline while the line is up
// on the address the proxy answered on and no task runs; none otherwise.
std::optional<std::string> ProxyText(const StatusSnapshot& snapshot, const LineState& line);

// The whole answer (status line, headers, body) to a head that was read
// whole, malformed or too large; every answer says Connection: close and
// its Content-Length. A HEAD request gets GET's headers without the body.
// lookUp is called once, and only for a path that shows the status.
std::string AnswerRequest(const RequestHead& head, const LookUp& lookUp);

// An answer without a body: status code and reason, e.g. 404 "Not Found".
std::string BareAnswer(int code, const char* reason, const char* extraHeaders = "");
