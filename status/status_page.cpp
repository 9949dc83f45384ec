// The status page: the snapshot laid out as tables with labels in Chinese
// and English, every text of it escaped, with an inline style and nothing
// else the browser would fetch or run.
#include "status/status_page.h"

#include "dial/task_record.h"
#include "ipv4/ipv4_text.h"
#include "status/html_text.h"
#include "text/text_conversions.h"

#include <cstdio>
#include <string_view>

namespace {

// Chinese as the window's buttons say it, then the name /status uses.
constexpr std::array<const char*, 3> kTaskLabels = {"连接 connect", "断开 disconnect", "重连 reconnect"};

constexpr std::string_view kStyle =
    "body{font-family:sans-serif;margin:1em;color:#222;background:#fff}"
    "h1{font-size:1.4em;margin:0 0 .3em}"
    "h2{font-size:1.1em;margin:1.4em 0 .4em;border-bottom:1px solid #ccc}"
    "table{border-collapse:collapse}"
    "th,td{text-align:left;vertical-align:top;padding:.2em .6em .2em 0}"
    "th{font-weight:normal;color:#555}"
    "thead th{border-bottom:1px solid #ccc;vertical-align:bottom;white-space:nowrap}"
    // The recent tasks' texts wrap at their blanks (a stamp's date over its
    // time, the Chinese over the English) so that the table fits a window
    // of 1200 pixels; numbers and addresses stay whole.
    "#recent .seq,#recent .took,#recent .client,#recent .before,#recent .after{white-space:nowrap}"
    // A field's text without blanks (an entry, a user) breaks where it must.
    "#line td,#running td{overflow-wrap:anywhere}"
    ".up,.ok{color:#070}.down,.failed{color:#b00}.up,.down{font-weight:bold}"
    "pre{background:#f4f4f4;padding:.6em;white-space:pre-wrap;overflow-wrap:anywhere;max-width:60em}"
    ".note{color:#555;font-size:.9em}";

// Collects the page in one string. Raw appends markup as it stands and Text escapes through
// HtmlText, so every text taken from the snapshot goes through Text or Element, and only markup
// made here goes through Raw. Element's attributes are appended unescaped, so callers pass only
// attribute text built in this file.
class Page {
public:
    void Raw(std::string_view markup) { html_ += markup; }
    void Text(std::string_view text) { html_ += HtmlText(text); }

    // <tag attributes>text</tag>, the text escaped.
    void Element(std::string_view tag, std::string_view attributes, std::string_view text)
    {
        // With no attributes the tag closes at once, as in <th>, with no space before the '>'.
        html_ += '<';
        html_ += tag;
        if (!attributes.empty()) {
            html_ += ' ';
            html_ += attributes;
        }
        html_ += '>';
        Text(text);
        html_ += "</";
        html_ += tag;
        html_ += '>';
    }

    // A row of a two-column table: its label, then its value.
    void Row(std::string_view label, std::string_view cellAttributes, std::string_view value)
    {
        Raw("<tr>");
        Element("th", "", label);
        Element("td", cellAttributes, value);
        Raw("</tr>\n");
    }

    // Moves the markup out, which leaves html_ moved-from: call Take once, after the last section.
    std::string Take() { return std::move(html_); }

private:
    std::string html_;
};

// Codes 1 to 3 index kTaskLabels from 0. Any other code is shown with its number, so a task code
// CodeOf did not know (0) shows as "? (0)".
std::string TaskLabel(int code)
{
    if (code >= 1 && code <= 3) return kTaskLabels[static_cast<std::size_t>(code - 1)];
    return "? (" + std::to_string(code) + ")";
}

std::string AddressText(const std::optional<LineState>& line)
{
    return LineAddressText(line, "—");
}

// An empty client shows a dash rather than an empty cell.
std::string ClientText(const TaskView& task)
{
    return task.client.empty() ? "—" : task.client;
}

// Milliseconds as seconds with three decimals, as /metrics gives them.
std::string SecondsText(std::uint64_t milliseconds)
{
    // The remainder is padded to three digits, so 12345 ms gives "12.345 s" and 5 ms gives "0.005
    // s". 48 bytes hold two 20-digit numbers, the dot, " s" and the terminator.
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%03llu s", static_cast<unsigned long long>(milliseconds / 1000),
                  static_cast<unsigned long long>(milliseconds % 1000));
    return text;
}

// The machine's date and time without its offset, which the page's head
// gives once: 2024-03-07 14:06:40.
std::string LocalText(const WallTime& time)
{
    // Relies on IsoText beginning with the date, one separator at index 10, then the time through
    // index 18. The cut drops everything after the seconds, and the separator becomes a blank.
    std::string text = IsoText(time).substr(0, 19);
    text[10] = ' ';
    return text;
}

// How long before now the task finished, in its largest whole unit.
std::string AgoText(const WallTime& then, const WallTime& now)
{
    // Integer division truncates, so 999 ms gives 0, which is "just now". A finish stamp later
    // than now gives a negative count and the same text.
    const std::int64_t seconds = (now.unixMilliseconds - then.unixMilliseconds) / 1000;
    if (seconds < 1) return "刚刚 just now";
    struct Unit {
        std::int64_t seconds;
        const char* chinese;
        const char* english;
    };
    constexpr Unit kUnits[] = {{86400, "天", "d"}, {3600, "小时", "h"}, {60, "分钟", "min"}, {1, "秒", "s"}};
    // Units run largest first and the first that fits wins, with the count truncated: 7199 s is 1
    // h, and 90000 s is 1 d.
    for (const Unit& unit : kUnits) {
        if (seconds >= unit.seconds) {
            const std::string count = std::to_string(seconds / unit.seconds);
            return count + " " + unit.chinese + "前 " + count + " " + unit.english + " ago";
        }
    }
    // Every count here is at least 1, so the 1-second unit has already matched before this return.
    return {};
}

// The line is the one read when the page is asked for, while the adapter, entry and user come from
// the snapshot. The up and down classes pick the colour and weight that kStyle gives them.
void LineSection(Page& page, const StatusSnapshot& snapshot, const LineState& line)
{
    page.Raw("<h2>线路 Line</h2>\n<table id=\"line\"><tbody>\n");
    page.Row("状态 State", line.up ? "id=\"line-state\" class=\"up\"" : "id=\"line-state\" class=\"down\"",
             line.up ? "已连接 up" : "未连接 down");
    page.Row("地址 Address", "id=\"line-address\"", AddressText(line));
    std::string adapter = snapshot.adapter;
    // The note tells the reader that the named adapter was not found, as opposed to a line that is
    // merely down.
    if (!line.found) adapter += " (未找到该网卡 no such adapter)";
    page.Row("网卡 Adapter", "id=\"line-adapter\"", adapter);
    page.Row("连接名称 Entry", "id=\"entry\"", snapshot.entry);
    page.Row("用户名 User", "id=\"user\"", snapshot.user);
    page.Raw("</tbody></table>\n");
}

// The running task has no finish, result or output yet, so only its start, client and address
// before are shown. Its start is the full IsoText, offset included.
void RunningSection(Page& page, const std::optional<TaskView>& running)
{
    page.Raw("<h2>正在运行的任务 Running task</h2>\n");
    if (!running) {
        page.Raw("<p id=\"running\">无 none</p>\n");
        return;
    }
    page.Raw("<table id=\"running\"><tbody>\n");
    page.Row("任务 Task", "class=\"task\"", TaskLabel(running->code));
    page.Row("开始 Started", "class=\"start\"", IsoText(running->startedAt));
    page.Row("客户 Client", "class=\"client\"", ClientText(*running));
    page.Row("之前的地址 Address before", "class=\"before\"", AddressText(running->lineBefore));
    page.Raw("</tbody></table>\n");
}

void RecentSection(Page& page, const StatusSnapshot& snapshot, const WallTime& now)
{
    page.Raw("<h2>最近的任务 Recent tasks</h2>\n");
    // References into snapshot.recent in its own order. TaskFinished puts each finished task at
    // the front, so the newest row comes first.
    const std::vector<std::reference_wrapper<const TaskView>> recent = RecentTasks(snapshot);
    if (recent.empty()) {
        page.Raw("<p id=\"recent\">还没有任务 No task yet</p>\n");
        return;
    }
    page.Raw("<table id=\"recent\"><thead><tr><th>编号<br>No.</th><th>任务<br>Task</th>");
    page.Raw("<th>开始<br>Started</th><th>结束<br>Finished</th><th>距今<br>Ago</th><th>用时<br>Took</th>");
    page.Raw("<th>客户<br>Client</th><th>退出状态<br>Exit status</th><th>结果<br>Result</th>");
    page.Raw("<th>之前的地址<br>Address before</th><th>之后的地址<br>Address after</th></tr></thead>\n<tbody>\n");
    for (const TaskView& task : recent) {
        page.Raw("<tr>");
        page.Element("td", "class=\"seq\"", std::to_string(task.seq));
        page.Element("td", "class=\"task\"", TaskLabel(task.code));
        page.Element("td", "class=\"start\"", LocalText(task.startedAt));
        page.Element("td", "class=\"finish\"", LocalText(task.finishedAt));
        page.Element("td", "class=\"ago\"", AgoText(task.finishedAt, now));
        page.Element("td", "class=\"took\"", SecondsText(task.durationMilliseconds));
        page.Element("td", "class=\"client\"", ClientText(task));
        // A task with no exit statuses shows a dash. Otherwise ExitStatusesText joins them with ",
        // " and is given the text for a status of a command that did not start.
        page.Element("td", "class=\"exit\"",
                     task.exitStatuses.empty() ? "—" : ExitStatusesText(task.exitStatuses, ", ", "未启动 not started"));
        // A failure shows its name in parentheses when TaskViewOf found one. The class picks
        // kStyle's colour for ok or failed.
        page.Element("td", task.succeeded ? "class=\"result ok\"" : "class=\"result failed\"",
                     task.succeeded         ? "成功 ok"
                     : task.failure.empty() ? "失败 failed"
                                            : "失败 failed (" + task.failure + ")");
        page.Element("td", "class=\"before\"", AddressText(task.lineBefore));
        page.Element("td", "class=\"after\"", AddressText(task.lineAfter));
        page.Raw("</tr>\n");
    }
    page.Raw("</tbody></table>\n");

    // The last task's output only (the list holds none): twenty of them
    // would make the page twenty times the bound of one.
    if (!snapshot.last) return;
    // The output comes from snapshot.last, because TaskFinished clears the output of each copy it
    // keeps in the recent list.
    const TaskView& newest = *snapshot.last;
    page.Raw("<h2>最后一个任务的输出 Last task's output</h2>\n");
    // A browser drops the line break right after <pre>: this one, so that an
    // output's own first empty line stays.
    page.Raw("<pre id=\"last-output\">\n");
    page.Text(newest.output);
    page.Raw("</pre>\n");
    if (newest.outputCut) page.Raw("<p class=\"note\" id=\"output-cut\">已截断，只显示前 16 KiB Cut at 16 KiB</p>\n");
}

// Walks kTaskNames and indexes kTaskLabels and both count arrays with the same index, so
// kTaskNames must not be longer than those three-entry arrays. Each row's class is the task's name
// from kTaskNames.
void CountsSection(Page& page, const StatusSnapshot& snapshot)
{
    page.Raw(
        "<h2>计数 Counts</h2>\n<table id=\"counts\"><thead><tr><th>任务 Task</th><th>成功 ok</th>"
        "<th>失败 failed</th></tr></thead>\n<tbody>\n");
    for (std::size_t code = 0; code < kTaskNames.size(); ++code) {
        page.Raw("<tr>");
        page.Element("th", std::string("class=\"") + kTaskNames[code] + '"', kTaskLabels[code]);
        page.Element("td", "class=\"ok\"", std::to_string(snapshot.counts.succeeded[code]));
        page.Element("td", "class=\"failed\"", std::to_string(snapshot.counts.failed[code]));
        page.Raw("</tr>\n");
    }
    page.Raw("</tbody></table>\n<table id=\"totals\"><tbody>\n");
    // The total comes from TaskCounts::Failed, beside the per-task rows above.
    page.Row("失败的任务 Tasks failed", "id=\"tasks-failed\"", std::to_string(snapshot.counts.Failed()));
    page.Row("丢失的日志行 Log lines lost", "id=\"log-lines-lost\"", std::to_string(snapshot.logLinesLost));
    const ListenerView& listener = snapshot.listener;
    // The address and port are shown whether or not the listener is listening, with the state
    // after them.
    page.Row("触发端口 Trigger port", "id=\"trigger\"",
             listener.address + ":" + std::to_string(listener.port) +
                 (listener.listening ? " 正在监听 listening" : " 未监听 not listening"));
    page.Row("当前的触发客户 Trigger clients now", "id=\"trigger-clients\"", std::to_string(listener.clients));
    page.Row("接受的触发连接 Trigger connections accepted", "id=\"trigger-accepted\"",
             std::to_string(listener.connectionsAccepted));
    page.Row("拒绝的触发连接 Trigger connections refused", "id=\"trigger-refused\"",
             std::to_string(listener.connectionsRefused));
    page.Raw("</tbody></table>\n");
}

// An absent keep-up shows "off". A stopped keep-up shows how many refusals in a row stopped it and
// with which exit status, in place of the running count of refusals. Next look is shown in both
// cases, with a dash when none is set.
void KeepUpSection(Page& page, const std::optional<KeepUpView>& keepUp)
{
    page.Raw("<h2>保持连通 Keep-up</h2>\n");
    if (!keepUp) {
        page.Raw("<p id=\"keep-up\">未开启 off</p>\n");
        return;
    }
    page.Raw("<table id=\"keep-up\"><tbody>\n");
    page.Row("查看间隔 Looks every", "", std::to_string(keepUp->periodSeconds) + " s");
    page.Row("当前等待 Waits now", "", SecondsText(keepUp->waitMilliseconds));
    if (keepUp->stoppedBy) {
        const std::string times = std::to_string(keepUp->stopFailures);
        const std::string status = std::to_string(*keepUp->stoppedBy);
        page.Row("已停止 Stopped", "class=\"failed\"",
                 "账户连续 " + times + " 次被拒绝（退出状态 " + status +
                     "），拨号成功、修改字段或点击按钮后重新开始；其间每小时查看一次 The account was refused " + times +
                     " times in a row (exit status " + status +
                     "); a dial that succeeds, editing a field or clicking a button starts it again; meanwhile it "
                     "looks once an hour");
        page.Row("下次查看 Next look", "", keepUp->nextLook ? IsoText(*keepUp->nextLook) : "—");
    } else {
        page.Row("下次查看 Next look", "", keepUp->nextLook ? IsoText(*keepUp->nextLook) : "—");
        page.Row("连续被拒绝 Refused in a row", "", std::to_string(keepUp->authenticationFailures));
    }
    page.Raw("</tbody></table>\n");
}

// Only with --redis.
void PoolSection(Page& page, const std::optional<PoolStatusView>& pool, const WallTime& now)
{
    // Only the state "published" gets the up class; every other state is shown in the failed
    // colour. The state's age is counted from stateChanged, like the recent tasks' Ago column.
    if (!pool) return;
    page.Raw("<h2>代理池 Pool</h2>\n<table id=\"pool\"><tbody>\n");
    page.Row("状态 State",
             pool->state == "published" ? "id=\"pool-state\" class=\"up\"" : "id=\"pool-state\" class=\"down\"",
             pool->state + " · " + AgoText(pool->stateChanged, now));
    page.Row("写入的值 Value", "id=\"pool-value\"", pool->value.empty() ? "—" : pool->value);
    page.Row("Redis", "id=\"pool-redis\"", pool->redis + " · " + pool->key + " · " + pool->name);
    // An empty last error shows a dash with no failed class, so the row is coloured only when
    // there is an error.
    page.Row("上次错误 Last error",
             pool->lastError.empty() ? "id=\"pool-error\"" : "id=\"pool-error\" class=\"failed\"",
             pool->lastError.empty() ? "—" : pool->lastError);
    page.Raw("</tbody></table>\n");
}

}  // namespace

// The references point into snapshot.recent and are valid only while that snapshot lives and its
// list is not changed.
std::vector<std::reference_wrapper<const TaskView>> RecentTasks(const StatusSnapshot& snapshot)
{
    return {snapshot.recent.begin(), snapshot.recent.end()};
}

// Builds the page in one pass, in order: head, style, line, running task, recent tasks with the
// last output, counts, keep-up and pool. The pool section is left out when the snapshot has no
// pool. The refresh meta tag makes the browser load the page again every
// kStatusPageRefreshSeconds.
std::string StatusPage(const StatusSnapshot& snapshot, const LineState& line, const WallTime& now)
{
    Page page;
    page.Raw("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n");
    page.Raw("<meta http-equiv=\"refresh\" content=\"" + std::to_string(kStatusPageRefreshSeconds) + "\">\n");
    page.Raw("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>");
    // The title holds the adapter's name, so it goes through Text to be escaped like any other
    // text from the snapshot.
    page.Text("拨号服务端 DialServer: " + snapshot.adapter + (line.up ? " 已连接 up" : " 未连接 down"));
    page.Raw("</title>\n<style>");
    page.Raw(kStyle);
    page.Raw("</style>\n</head>\n<body>\n<h1>拨号服务端 DialServer</h1>\n<p class=\"note\" id=\"made\">");
    // now is both the page's "as of" stamp and the point that every Ago cell is counted back from.
    page.Text("版本 Version " + snapshot.version + " · 启动于 Started " + IsoText(snapshot.startedAt) +
              " · 页面时间 As of " + IsoText(now) + " · 每 " + std::to_string(kStatusPageRefreshSeconds) +
              " 秒刷新 Refreshes every " + std::to_string(kStatusPageRefreshSeconds) + " s");
    page.Raw("</p>\n");
    LineSection(page, snapshot, line);
    RunningSection(page, snapshot.running);
    RecentSection(page, snapshot, now);
    CountsSection(page, snapshot);
    KeepUpSection(page, snapshot.keepUp);
    PoolSection(page, snapshot.pool, now);
    page.Raw(
        "<p class=\"note\">给程序读的 For programs: <a href=\"/status\">/status</a> (JSON), "
        "<a href=\"/metrics\">/metrics</a> (Prometheus)</p>\n</body>\n</html>\n");
    return page.Take();
}
