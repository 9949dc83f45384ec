// The JSON of /status, the metrics text of /metrics and the HTTP answers
// around them and around the page of /.
#include "status/status_answers.h"

#include "ipv4/ipv4_text.h"
#include "status/status_page.h"
#include "text/text_conversions.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string_view>

namespace {

// Fields in the order written here, which is the order a person reads them in.
using Json = nlohmann::ordered_json;

// The result is null both without a reading and for a line that is down, so an address is only
// written while the line is up.
Json AddressOf(const std::optional<LineState>& line)
{
    return line && line->up ? Json(Ipv4Text(line->address)) : Json(nullptr);
}

Json LineJson(const std::string& adapter, const LineState& line)
{
    return {{"adapter", adapter}, {"found", line.found}, {"up", line.up}, {"address", AddressOf(line)}};
}

// Codes 1 to 3 index kTaskNames from 0, so code 2 gives kTaskNames[1]. Any other code, 0 included,
// gives null.
Json TaskName(int code)
{
    return code >= 1 && code <= 3 ? Json(kTaskNames[static_cast<std::size_t>(code - 1)]) : Json(nullptr);
}

// Milliseconds as a double, for example 1500 to 1.5.
double Seconds(std::uint64_t milliseconds)
{
    return static_cast<double>(milliseconds) / 1000.0;
}

// An empty failure text is written as null, not as "".
Json FailureOf(const TaskView& task)
{
    return task.failure.empty() ? Json(nullptr) : Json(task.failure);
}

Json TaskJson(const TaskView& task)
{
    Json json = {
        {"seq", task.seq},
        {"code", task.code},
        {"task", TaskName(task.code)},
        {"start", IsoText(task.startedAt)},
        {"start_text", task.startText},
        {"client", task.client.empty() ? Json(nullptr) : Json(task.client)},
        {"address_before", AddressOf(task.lineBefore)},
    };
    // A task still running stops here, so its JSON lacks the finish fields altogether instead of
    // holding nulls.
    if (!task.finished) return json;
    Json statuses = Json::array();
    // One entry per command, null where the command gave no exit status.
    for (const std::optional<std::uint32_t>& status : task.exitStatuses) {
        statuses.push_back(status ? Json(*status) : Json(nullptr));
    }
    // With ordered_json, update adds these keys after the start fields, in the order written.
    json.update({
        {"finish", IsoText(task.finishedAt)},
        {"finish_text", task.finishText},
        {"duration_seconds", Seconds(task.durationMilliseconds)},
        {"exit_statuses", statuses},
        {"succeeded", task.succeeded},
        {"output", task.output},
        {"output_cut", task.outputCut},
        {"address_after", AddressOf(task.lineAfter)},
        {"tries", task.tries},
        {"failure", FailureOf(task)},
        {"commands_seconds", Seconds(task.commandMilliseconds)},
        {"paused_seconds", Seconds(task.pausedMilliseconds)},
    });
    return json;
}

// A finished task in the list of recent ones: what a controller checks,
// without the output.
Json RecentTaskJson(const TaskView& task)
{
    // Exit statuses are built as in TaskJson, with null for a command that gave none.
    Json statuses = Json::array();
    for (const std::optional<std::uint32_t>& status : task.exitStatuses) {
        statuses.push_back(status ? Json(*status) : Json(nullptr));
    }
    return {
        {"seq", task.seq},
        {"task", TaskName(task.code)},
        {"client", task.client.empty() ? Json(nullptr) : Json(task.client)},
        {"start", IsoText(task.startedAt)},
        {"finish", IsoText(task.finishedAt)},
        {"exit_statuses", statuses},
        {"address_before", AddressOf(task.lineBefore)},
        {"address_after", AddressOf(task.lineAfter)},
        {"tries", task.tries},
        {"succeeded", task.succeeded},
        {"failure", FailureOf(task)},
    };
}

Json AddressesJson(const std::vector<HeldAddress>& addresses)
{
    // One object per held address, in the vector's order.
    Json list = Json::array();
    for (const HeldAddress& held : addresses) {
        list.push_back({{"address", Ipv4Text(held.address)},
                        {"first_seen", IsoText(held.firstSeen)},
                        {"last_seen", IsoText(held.lastSeen)}});
    }
    return list;
}

// Keep-up's state; every field null (and "on" false) without --keep-up.
Json KeepUpJson(const std::optional<KeepUpView>& keepUp)
{
    // Without keep-up, the counters read false and 0 rather than null, so a reader can test them
    // without a null check.
    if (!keepUp) {
        return {{"on", false},
                {"period_seconds", nullptr},
                {"wait_seconds", nullptr},
                {"next_look", nullptr},
                {"stopped", false},
                {"stop_reason", nullptr},
                {"stop_exit_status", nullptr},
                {"authentication_failures", 0}};
    }
    // A set stoppedBy is what "stopped" means; its value is the exit status quoted. For example,
    // stopFailures 3 and status 5 read "refused 3 times in a row (exit status 5)".
    const std::optional<std::uint32_t>& stoppedBy = keepUp->stoppedBy;
    return {
        {"on", true},
        {"period_seconds", keepUp->periodSeconds},
        {"wait_seconds", static_cast<double>(keepUp->waitMilliseconds) / 1000.0},
        {"next_look", keepUp->nextLook ? Json(IsoText(*keepUp->nextLook)) : Json(nullptr)},
        {"stopped", stoppedBy.has_value()},
        {"stop_reason", stoppedBy ? Json("the account was refused " + std::to_string(keepUp->stopFailures) +
                                         " times in a row (exit status " + std::to_string(*stoppedBy) +
                                         "); a dial that succeeds, editing a field or clicking a button starts it "
                                         "again; meanwhile it looks once an hour")
                                  : Json(nullptr)},
        {"stop_exit_status", stoppedBy ? Json(*stoppedBy) : Json(nullptr)},
        {"authentication_failures", keepUp->authenticationFailures},
    };
}

// The pool's entry; null without --redis.
Json PoolJson(const std::optional<PoolStatusView>& pool)
{
    // Without a pool the whole "pool" entry is null.
    if (!pool) return nullptr;
    return {
        {"redis", pool->redis},
        {"key", pool->key},
        {"name", pool->name},
        {"state", pool->state},
        {"value", pool->value.empty() ? Json(nullptr) : Json(pool->value)},
        {"last_error", pool->lastError.empty() ? Json(nullptr) : Json(pool->lastError)},
        {"state_changed", IsoText(pool->stateChanged)},
        {"errors", pool->errors},
        {"adds", pool->adds},
        {"removes", pool->removes},
    };
}

// A label value: backslash, double quote and line feed escaped.
std::string LabelValue(std::string_view text)
{
    // Each character is looked at once, so an escape is never escaped again. For example, a"b
    // becomes a\"b and a backslash becomes two.
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '\\': escaped += "\\\\"; break;
        case '"': escaped += "\\\""; break;
        case '\n': escaped += "\\n"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Writes the HELP and TYPE lines of one metric family; name, help and type go in as given,
// unescaped.
void Family(std::string& text, const char* name, const char* type, const char* help)
{
    text += "# HELP ";
    text += name;
    text += ' ';
    text += help;
    text += "\n# TYPE ";
    text += name;
    text += ' ';
    text += type;
    text += '\n';
}

// labels is already written as name="value" pairs joined by commas; an empty one leaves out the
// braces.
void Sample(std::string& text, const char* name, std::string_view labels, std::string_view value)
{
    text += name;
    if (!labels.empty()) {
        text += '{';
        text += labels;
        text += '}';
    }
    text += ' ';
    text += value;
    text += '\n';
}

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

// Milliseconds as seconds with three decimals, exactly.
std::string MillisecondsAsSeconds(std::int64_t milliseconds)
{
    // The buffer holds a sign, twenty digits, the point, three decimals and the terminator.
    char text[32];
    const char* sign = milliseconds < 0 ? "-" : "";
    // The magnitude is negated in unsigned arithmetic, so even the most negative value is taken
    // without overflow. For example, -1500 gives "-1.500" and 5 gives "0.005".
    const std::uint64_t magnitude =
        milliseconds < 0 ? 0 - static_cast<std::uint64_t>(milliseconds) : static_cast<std::uint64_t>(milliseconds);
    std::snprintf(text, sizeof text, "%s%llu.%03llu", sign, static_cast<unsigned long long>(magnitude / 1000),
                  static_cast<unsigned long long>(magnitude % 1000));
    return text;
}

// The length is passed apart from any body, so a HEAD answer carries the GET body's length. Every
// answer says no-store and Connection: close. extraHeaders is appended as is: each of its lines
// must end in CR LF, and it must not be null.
std::string Head(int code, const char* reason, const char* contentType, std::size_t length, const char* extraHeaders)
{
    std::string head = "HTTP/1.1 " + std::to_string(code) + ' ' + reason + "\r\n";
    if (contentType) head += std::string("Content-Type: ") + contentType + "\r\n";
    head += "Content-Length: " + std::to_string(length) + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n";
    head += extraHeaders;
    head += "\r\n";
    return head;
}

}  // namespace

std::string StatusJson(const StatusSnapshot& snapshot, const LineState& line)
{
    // Tasks are keyed by name, with the counts at the name's index in kTaskNames.
    Json tasks = Json::object();
    for (std::size_t code = 0; code < kTaskNames.size(); ++code) {
        tasks[kTaskNames[code]] = {{"ok", snapshot.counts.succeeded[code]}, {"failed", snapshot.counts.failed[code]}};
    }
    Json recent = Json::array();
    for (const TaskView& task : snapshot.recent) recent.push_back(RecentTaskJson(task));
    const ListenerView& listener = snapshot.listener;
    const Json json = {
        {"version", snapshot.version},
        {"started", IsoText(snapshot.startedAt)},
        {"entry", snapshot.entry},
        {"user", snapshot.user},
        {"trigger",
         {{"address", listener.address},
          {"port", listener.port},
          {"listening", listener.listening},
          {"clients", listener.clients},
          {"connections_accepted", listener.connectionsAccepted},
          {"connections_refused", listener.connectionsRefused}}},
        {"line", LineJson(snapshot.adapter, line)},
        {"running_task", snapshot.running ? TaskJson(*snapshot.running) : Json(nullptr)},
        {"last_task", snapshot.last ? TaskJson(*snapshot.last) : Json(nullptr)},
        {"recent_tasks", recent},
        {"tasks", tasks},
        {"tasks_failed", snapshot.counts.Failed()},
        {"log_lines_lost", snapshot.logLinesLost},
        {"keep_up", KeepUpJson(snapshot.keepUp)},
        {"addresses", AddressesJson(snapshot.addresses)},
        {"address_memory",
         {{"from_log", snapshot.addressesFromLog},
          {"not_read", snapshot.addressesNotRead ? Json(*snapshot.addressesNotRead) : Json(nullptr)}}},
        {"address_changes", snapshot.counts.addressChanges},
        {"dial_repeats", snapshot.counts.dialRepeats},
        {"same_address", snapshot.counts.sameAddress[2]},
        {"pool", PoolJson(snapshot.pool)},
    };
    // Indented by two spaces, with non-ASCII written as UTF-8. Invalid UTF-8 in any string is
    // replaced instead of making dump throw, and a line feed ends the body.
    return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Each family's HELP and TYPE lines are always written; a sample is left out when its value does
// not exist yet.
std::string MetricsText(const StatusSnapshot& snapshot, const LineState& line)
{
    std::string text;
    Family(text, "dialserver_build_info", "gauge", "The program's version, in its label; always 1.");
    Sample(text, "dialserver_build_info", "version=\"" + LabelValue(snapshot.version) + '"', "1");
    Family(text, "dialserver_start_time_seconds", "gauge", "When the program started, in seconds since 1970 (UTC).");
    Sample(text, "dialserver_start_time_seconds", "", MillisecondsAsSeconds(snapshot.startedAt.unixMilliseconds));

    Family(text, "dialserver_tasks_total", "counter",
           "Dial tasks finished, by task and result (ok: the last command exited 0 and a dial left the line up; "
           "same_address: failed Reconnects whose tries ran out on addresses held in the last 24 hours, "
           "counted in failed too).");
    // Two samples per task name, ok and failed, from the counts at the same index.
    for (std::size_t code = 0; code < kTaskNames.size(); ++code) {
        const std::string task = std::string("task=\"") + kTaskNames[code] + "\",";
        Sample(text, "dialserver_tasks_total", task + "result=\"ok\"", Number(snapshot.counts.succeeded[code]));
        Sample(text, "dialserver_tasks_total", task + "result=\"failed\"", Number(snapshot.counts.failed[code]));
    }
    // An extra result for Reconnect only; these tasks are also in its failed sample.
    Sample(text, "dialserver_tasks_total", "task=\"reconnect\",result=\"same_address\"",
           Number(snapshot.counts.sameAddress[2]));
    Family(text, "dialserver_task_running", "gauge", "1 while a dial task runs, else 0.");
    Sample(text, "dialserver_task_running", "", snapshot.running ? "1" : "0");
    Family(text, "dialserver_last_task_finish_time_seconds", "gauge",
           "When the last dial task finished, in seconds since 1970 (UTC); no sample before the first one.");
    if (snapshot.last) {
        Sample(text, "dialserver_last_task_finish_time_seconds", "",
               MillisecondsAsSeconds(snapshot.last->finishedAt.unixMilliseconds));
    }
    Family(text, "dialserver_last_task_duration_seconds", "gauge",
           "How long the last finished dial task took; no sample before the first one.");
    if (snapshot.last) {
        Sample(text, "dialserver_last_task_duration_seconds", "",
               MillisecondsAsSeconds(static_cast<std::int64_t>(snapshot.last->durationMilliseconds)));
    }
    Family(text, "dialserver_last_task_succeeded", "gauge",
           "1 when the last finished dial task succeeded, 0 when it failed; no sample before the first one.");
    if (snapshot.last) Sample(text, "dialserver_last_task_succeeded", "", snapshot.last->succeeded ? "1" : "0");
    Family(text, "dialserver_last_task_exit_status", "gauge",
           "The exit status of the last finished dial task's last command; no sample before the first one, or "
           "when its shell did not start.");
    // No sample when the last task ran no command or its last command gave no status.
    if (snapshot.last && !snapshot.last->exitStatuses.empty() && snapshot.last->exitStatuses.back()) {
        Sample(text, "dialserver_last_task_exit_status", "", Number(*snapshot.last->exitStatuses.back()));
    }
    Family(text, "dialserver_dial_repeats_total", "counter",
           "Dials repeated by Reconnects for a new address (--new-address).");
    Sample(text, "dialserver_dial_repeats_total", "", Number(snapshot.counts.dialRepeats));

    Family(text, "dialserver_keepup_stopped", "gauge",
           "1 while keep-up's looks have stopped after refusals of the account (it then looks once an hour), "
           "else 0; no sample without --keep-up.");
    if (snapshot.keepUp) Sample(text, "dialserver_keepup_stopped", "", snapshot.keepUp->stoppedBy ? "1" : "0");

    Family(text, "dialserver_line_up", "gauge", "1 while the line's adapter is up with an IPv4 address, else 0.");
    Sample(text, "dialserver_line_up", "", line.up ? "1" : "0");
    Family(text, "dialserver_line_info", "gauge", "The line's IPv4 address, in its label; no sample while it is down.");
    // The address goes in a label, so the sample appears only while the line is up.
    if (line.up) Sample(text, "dialserver_line_info", "address=\"" + Ipv4Text(line.address) + '"', "1");
    Family(text, "dialserver_address_changes_total", "counter",
           "Times a task found the line on an address other than the one it was last seen on.");
    Sample(text, "dialserver_address_changes_total", "", Number(snapshot.counts.addressChanges));

    const ListenerView& listener = snapshot.listener;
    Family(text, "dialserver_trigger_listening", "gauge", "1 while the trigger listener listens, else 0.");
    Sample(text, "dialserver_trigger_listening", "", listener.listening ? "1" : "0");
    Family(text, "dialserver_trigger_clients", "gauge", "Clients connected to the trigger listener now.");
    Sample(text, "dialserver_trigger_clients", "", Number(listener.clients));
    Family(text, "dialserver_trigger_connections_total", "counter", "Connections the trigger listener accepted.");
    Sample(text, "dialserver_trigger_connections_total", "", Number(listener.connectionsAccepted));
    Family(text, "dialserver_trigger_connections_refused_total", "counter",
           "Connections the trigger listener closed at once, unserved.");
    Sample(text, "dialserver_trigger_connections_refused_total", "", Number(listener.connectionsRefused));

    Family(text, "dialserver_log_lines_lost_total", "counter",
           "Task log lines lost since the start: no room to wait, or not written.");
    Sample(text, "dialserver_log_lines_lost_total", "", Number(snapshot.logLinesLost));

    // The pool's families only with --redis.
    if (const std::optional<PoolStatusView>& pool = snapshot.pool) {
        // Published means the pool's state text is exactly "published"; any other state reads 0.
        Family(text, "dialserver_pool_published", "gauge", "1 while this server's entry is in the pool, else 0.");
        Sample(text, "dialserver_pool_published", "", pool->state == "published" ? "1" : "0");
        Family(text, "dialserver_pool_errors_total", "counter",
               "Redis calls of the pool that failed: no answer in time, no connection, or an error reply.");
        Sample(text, "dialserver_pool_errors_total", "", Number(pool->errors));
        Family(text, "dialserver_pool_writes_total", "counter",
               "Writes of this server's entry that Redis took: add (HSET) or remove (HDEL).");
        Sample(text, "dialserver_pool_writes_total", "op=\"add\"", Number(pool->adds));
        Sample(text, "dialserver_pool_writes_total", "op=\"remove\"", Number(pool->removes));
    }
    return text;
}

std::optional<std::string> ProxyText(const StatusSnapshot& snapshot, const LineState& line)
{
    const std::optional<ProxyView>& proxy = snapshot.proxy;
    if (!proxy || !line.up || snapshot.running || proxy->answeredAt != line.address) return std::nullopt;
    return Ipv4Text(line.address) + ':' + std::to_string(proxy->port) + '\n';
}

std::string BareAnswer(int code, const char* reason, const char* extraHeaders)
{
    // No content type and Content-Length 0: an answer with no body.
    return Head(code, reason, nullptr, 0, extraHeaders);
}

std::string AnswerRequest(const RequestHead& head, const LookUp& lookUp)
{
    // An Incomplete head is answered 400, as a Malformed one is.
    switch (head.state) {
    case HeadState::Incomplete:
    case HeadState::Malformed: return BareAnswer(400, "Bad Request");
    case HeadState::VersionNotSupported: return BareAnswer(505, "HTTP Version Not Supported");
    case HeadState::TooLarge: return BareAnswer(431, "Request Header Fields Too Large");
    case HeadState::Complete: break;
    }
    const bool get = head.method == "GET";
    // The method is compared case by case, so "get" gets 405 with the Allow header.
    if (!get && head.method != "HEAD") return BareAnswer(405, "Method Not Allowed", "Allow: GET, HEAD\r\n");
    const bool status = head.path == "/status";
    const bool page = head.path == "/";
    const bool proxy = head.path == "/proxy";
    // Paths must match exactly: "/status/" is 404.
    if (!status && !page && !proxy && head.path != "/metrics") return BareAnswer(404, "Not Found");

    // The snapshot is taken only once the path is one that is served, so refused requests cost no
    // look.
    const StatusLook look = lookUp();
    if (proxy) {
        // Without a proxy set up, /proxy is not found at all, rather than unavailable.
        if (!look.snapshot.proxy) return BareAnswer(404, "Not Found");
        const std::optional<std::string> text = ProxyText(look.snapshot, look.line);
        // A crawler asks again shortly: the line is between addresses.
        if (!text) return BareAnswer(503, "Service Unavailable", "Retry-After: 5\r\n");
        // HEAD gets the same head, with the text's length, and no body.
        std::string answer = Head(200, "OK", "text/plain; charset=utf-8", text->size(), "");
        if (get) answer += *text;
        return answer;
    }
    std::string body;
    // The metrics text is the case left when no other path matched.
    const char* contentType = "text/plain; version=0.0.4";
    std::string extraHeaders;
    if (status) {
        body = StatusJson(look.snapshot, look.line);
        contentType = "application/json; charset=utf-8";
    } else if (page) {
        // The page is given the wall time now, besides the snapshot and line.
        body = StatusPage(look.snapshot, look.line, CurrentWallTime());
        contentType = "text/html; charset=utf-8";
        extraHeaders = std::string("Content-Security-Policy: ") + kStatusPagePolicy + "\r\n";
    } else {
        body = MetricsText(look.snapshot, look.line);
    }
    // extraHeaders outlives this call, so its c_str stays valid while Head appends it.
    std::string answer = Head(200, "OK", contentType, body.size(), extraHeaders.c_str());
    if (get) answer += body;
    return answer;
}
