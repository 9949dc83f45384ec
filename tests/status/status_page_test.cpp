// The status page made from made snapshots: what it shows of the line, the
// tasks and the counts; hostile texts in every field kept to text; nothing
// in it that runs or is fetched; its HTTP answer and its size.
#include "status/status_page.h"

#include "status/html_text.h"
#include "status/status_answers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// 2024-03-07T14:05:09+08:00 and a little later.
constexpr WallTime kStarted{1709791509000, 480};
// The task starts 91250 ms after the server and finishes 1750 ms later, matching its duration;
// kNow is 125 s after the finish, which the page floors to 2 min ago; the 480 matches the +08:00
// the page prints.
constexpr WallTime kTaskStart{1709791600250, 480};
constexpr WallTime kTaskFinish{1709791602000, 480};
constexpr WallTime kNow{1709791602000 + 125000, 480};

TaskView Reconnect()
{
    TaskView task;
    task.code = 3;
    task.startedAt = kTaskStart;
    task.finishedAt = kTaskFinish;
    task.durationMilliseconds = 1750;
    task.client = "192.168.1.20:50000";
    // A missing status is shown on the page as not started.
    task.exitStatuses = {0u, std::nullopt};
    task.output = "Disconnected.\r\nConnected.\r\n";
    task.lineBefore = LineState{true, true, 0x0A400007};
    task.lineAfter = LineState{true, true, 0x0A400009};
    task.finished = true;
    task.succeeded = false;
    return task;
}

// The base snapshot: its listener counts, task counts and lost log lines are distinct numbers, so
// each is recognisable in its own cell.
StatusSnapshot Snapshot()
{
    StatusSnapshot snapshot;
    snapshot.version = "1.2.3";
    snapshot.startedAt = kStarted;
    // The quotes must come out as &quot; in the entry's cell.
    snapshot.entry = "\"宽带连接\"";
    snapshot.user = "dsl-user";
    snapshot.adapterName = u"宽带连接";
    snapshot.adapter = "宽带连接";
    snapshot.listener = {"0.0.0.0", 19730, true, 2, 7, 1};
    snapshot.last = Reconnect();
    snapshot.last->seq = 7;
    // The list holds no output.
    snapshot.recent = {*snapshot.last};
    snapshot.recent[0].output.clear();
    // The page shows connect as 4 ok and 1 failed, reconnect as 9 ok and 2 failed, and 3 failed in
    // all, the sum 1 + 0 + 2.
    snapshot.counts.succeeded = {4, 0, 9};
    snapshot.counts.failed = {1, 0, 2};
    snapshot.logLinesLost = 5;
    return snapshot;
}

bool Has(const std::string& page, const std::string& piece)
{
    return page.find(piece) != std::string::npos;
}

// The running task has code 1, no client and a line that was down before it, so it shows as
// connect with dashes for client and address before.
TEST(StatusPage, ItShowsTheLineTheTasksAndTheCounts)
{
    StatusSnapshot snapshot = Snapshot();
    TaskView running;
    running.code = 1;
    running.startedAt = kNow;
    running.lineBefore = LineState{true, false, 0};
    snapshot.running = running;
    // The line cells come from the state passed here, not from the snapshot: 0xCB007109 prints as
    // 203.0.113.9.
    const std::string page = StatusPage(snapshot, LineState{true, true, 0xCB007109}, kNow);
    for (const char* piece : {
             "<meta http-equiv=\"refresh\" content=\"5\">",
             "<meta charset=\"utf-8\">",
             "<td id=\"line-state\" class=\"up\">已连接 up</td>",
             "<td id=\"line-address\">203.0.113.9</td>",
             "<td id=\"line-adapter\">宽带连接</td>",
             "<td id=\"entry\">&quot;宽带连接&quot;</td>",
             "<td id=\"user\">dsl-user</td>",
             // The running Connect, from a button: no client, the line was down.
             "<th>任务 Task</th><td class=\"task\">连接 connect</td>",
             "<td class=\"start\">2024-03-07T14:08:47+08:00</td>",
             "<th>客户 Client</th><td class=\"client\">—</td>",
             "<th>之前的地址 Address before</th><td class=\"before\">—</td>",
             // The last task's row.
             "<tr><td class=\"seq\">7</td><td class=\"task\">重连 reconnect</td><td class=\"start\">2024-03-07 "
             "14:06:40</td>"
             "<td class=\"finish\">2024-03-07 14:06:42</td><td class=\"ago\">2 分钟前 2 min ago</td>"
             "<td class=\"took\">1.750 s</td><td class=\"client\">192.168.1.20:50000</td>"
             "<td class=\"exit\">0, 未启动 not started</td><td class=\"result failed\">失败 failed</td>"
             "<td class=\"before\">10.64.0.7</td><td class=\"after\">10.64.0.9</td></tr>",
             "<pre id=\"last-output\">\nDisconnected.\r\nConnected.\r\n</pre>",
             "<tr><th class=\"connect\">连接 connect</th><td class=\"ok\">4</td><td class=\"failed\">1</td></tr>",
             "<tr><th class=\"reconnect\">重连 reconnect</th><td class=\"ok\">9</td><td class=\"failed\">2</td></tr>",
             "<td id=\"tasks-failed\">3</td>",
             "<td id=\"log-lines-lost\">5</td>",
             "<td id=\"trigger\">0.0.0.0:19730 正在监听 listening</td>",
             "<td id=\"trigger-accepted\">7</td>",
             "<td id=\"trigger-refused\">1</td>",
             "<p id=\"keep-up\">未开启 off</p>",
             "版本 Version 1.2.3 · 启动于 Started 2024-03-07T14:05:09+08:00 · 页面时间 As of 2024-03-07T14:08:47+08:00",
         }) {
        EXPECT_TRUE(Has(page, piece)) << piece << "\n" << page;
    }
    // No cut marker appears, since the output was not marked cut.
    EXPECT_FALSE(Has(page, "output-cut"));
}

// A line found and up shows its address; found but down shows a dash; an adapter not found is
// named with a note that it is missing.
TEST(StatusPage, TheLineStateSaysUpOrDownAndWhyNoAddress)
{
    const struct {
        LineState line;
        std::vector<std::string> pieces;
    } cases[] = {
        {{true, true, 0x0A400009},
         {"class=\"up\">已连接 up<", "id=\"line-address\">10.64.0.9<", "id=\"line-adapter\">宽带连接<",
          "<title>拨号服务端 DialServer: 宽带连接 已连接 up</title>"}},
        {{true, false, 0},
         {"class=\"down\">未连接 down<", "id=\"line-address\">—<", "id=\"line-adapter\">宽带连接<",
          "<title>拨号服务端 DialServer: 宽带连接 未连接 down</title>"}},
        {{false, false, 0},
         {"class=\"down\">未连接 down<", "id=\"line-address\">—<",
          "id=\"line-adapter\">宽带连接 (未找到该网卡 no such adapter)<"}},
    };
    for (const auto& c : cases) {
        const std::string page = StatusPage(Snapshot(), c.line, kNow);
        for (const std::string& piece : c.pieces) EXPECT_TRUE(Has(page, piece)) << piece;
    }
}

TEST(StatusPage, BeforeAnyTaskItSaysSo)
{
    StatusSnapshot snapshot = Snapshot();
    // With no last task and no recent list, each section says so and no output block is drawn.
    snapshot.last.reset();
    snapshot.recent.clear();
    const std::string page = StatusPage(snapshot, LineState{}, kNow);
    EXPECT_TRUE(Has(page, "<p id=\"running\">无 none</p>"));
    EXPECT_TRUE(Has(page, "<p id=\"recent\">还没有任务 No task yet</p>"));
    EXPECT_FALSE(Has(page, "last-output"));
    EXPECT_TRUE(RecentTasks(snapshot).empty());
}

TEST(StatusPage, TheRecentTasksAreThoseTheStatusLists)
{
    StatusSnapshot snapshot = Snapshot();
    TaskView failed = snapshot.recent[0];
    failed.seq = 6;
    failed.code = 1;
    failed.failure = "same_address";
    TaskView ok = snapshot.recent[0];
    ok.seq = 5;
    ok.code = 2;
    ok.succeeded = true;
    snapshot.recent = {snapshot.recent[0], failed, ok};
    const auto recent = RecentTasks(snapshot);
    ASSERT_EQ(recent.size(), 3u);
    // RecentTasks hands back references into the snapshot's own list, not copies.
    EXPECT_EQ(&recent[1].get(), &snapshot.recent[1]);
    const std::string page = StatusPage(snapshot, LineState{}, kNow);
    // Newest first, as listed; each with its number and result.
    const std::size_t seven = page.find("<td class=\"seq\">7</td><td class=\"task\">重连 reconnect</td>");
    const std::size_t six = page.find("<td class=\"seq\">6</td><td class=\"task\">连接 connect</td>");
    const std::size_t five = page.find("<td class=\"seq\">5</td><td class=\"task\">断开 disconnect</td>");
    // Checking five alone is enough: npos is the largest size_t, so a missing seven or six fails
    // an ordering check below.
    ASSERT_NE(five, std::string::npos);
    EXPECT_LT(seven, six);
    EXPECT_LT(six, five);
    EXPECT_TRUE(Has(page, "<td class=\"result failed\">失败 failed (same_address)</td>"));
    EXPECT_TRUE(Has(page, "<td class=\"result ok\">成功 ok</td>"));
    // The last task's output, once.
    EXPECT_EQ(page.find("Disconnected."), page.rfind("Disconnected."));
    EXPECT_TRUE(Has(page, "<pre id=\"last-output\">\nDisconnected.\r\nConnected.\r\n</pre>"));
}

TEST(StatusPage, TheAgoIsInTheLargestWholeUnit)
{
    const struct {
        std::int64_t ms;
        const char* ago;
    } cases[] = {
        {-60000, "刚刚 just now"},         {0, "刚刚 just now"},          {999, "刚刚 just now"},
        {1000, "1 秒前 1 s ago"},          {59999, "59 秒前 59 s ago"},   {60000, "1 分钟前 1 min ago"},
        {3599000, "59 分钟前 59 min ago"}, {3600000, "1 小时前 1 h ago"}, {86400000 * 3 + 5, "3 天前 3 d ago"},
    };
    for (const auto& c : cases) {
        // Now lies the given number of milliseconds after the task's finish; a negative one means
        // a finish in the future, which reads as just now.
        const WallTime now{kTaskFinish.unixMilliseconds + c.ms, 480};
        EXPECT_TRUE(Has(StatusPage(Snapshot(), LineState{}, now), std::string("class=\"ago\">") + c.ago + "<")) << c.ms;
    }
}

TEST(StatusPage, KeepUpShowsItsNextLookOrWhyItStopped)
{
    StatusSnapshot snapshot = Snapshot();
    // Keep-up running: 60 s between looks, a current wait of 120500 ms shown as 120.500 s, the
    // next look at kTaskStart, and one refusal in a row.
    snapshot.keepUp = KeepUpView{60, 120500, kTaskStart, 1, std::nullopt};
    std::string page = StatusPage(snapshot, LineState{}, kNow);
    for (const char* piece :
         {"<th>查看间隔 Looks every</th><td>60 s</td>", "<th>当前等待 Waits now</th><td>120.500 s</td>",
          "<th>下次查看 Next look</th><td>2024-03-07T14:06:40+08:00</td>",
          "<th>连续被拒绝 Refused in a row</th><td>1</td>"}) {
        EXPECT_TRUE(Has(page, piece)) << piece;
    }
    // Stopped by three refusals, the count in a row since started again:
    // the stop's own count is told, and the hourly look.
    snapshot.keepUp = KeepUpView{60, 40000, kTaskStart, 0, 691u, 3};
    // Once stopped, the stop's own count of 3 and its exit status are told although the in-a-row
    // count is 0, and the next look is still shown.
    page = StatusPage(snapshot, LineState{}, kNow);
    EXPECT_TRUE(Has(page, "账户连续 3 次被拒绝（退出状态 691）"));
    EXPECT_TRUE(Has(page, "The account was refused 3 times in a row (exit status 691)"));
    EXPECT_TRUE(Has(page, "<th>下次查看 Next look</th><td>2024-03-07T14:06:40+08:00</td>"));
}

// Texts a person typed or a dialer printed, that would break a page built
// by pasting them in.
const std::vector<std::string> kHostile = {
    "<script>alert(1)</script>",        "\"><img src=x onerror=alert(1)>", "' onmouseover='alert(1)",
    "</pre></td></table><h1>fake</h1>", "&lt;already&gt; &amp; &#60;",     "<!--",
    "\xC0\xBCscript\xC0\xBE",           "bad \xFF\xFE bytes \xE5\xAE",     std::string("nul\0and\x1B[31mcontrols", 20),
};

// A snapshot with the text in every field that holds a text from outside.
StatusSnapshot Filled(const std::string& text)
{
    // Every text field gets the text; the running task is the last task left unfinished, so that
    // section carries it too.
    StatusSnapshot snapshot = Snapshot();
    snapshot.version = text;
    snapshot.entry = text;
    snapshot.user = text;
    // The adapter's name as the keeper would hold any text of the field.
    snapshot.adapter = text;
    snapshot.listener.address = text;
    snapshot.last->client = text;
    snapshot.last->output = text;
    snapshot.last->failure = text;
    snapshot.recent = {*snapshot.last};
    snapshot.recent[0].output.clear();
    snapshot.running = *snapshot.last;
    snapshot.running->finished = false;
    return snapshot;
}

TEST(StatusPage, EveryTextStaysTextWhateverItHolds)
{
    // A page with a harmless text sets the counts of angle brackets and quotes that every hostile
    // page must match, so each such character in a text has to come out as an entity.
    const std::string plain = StatusPage(Filled("plain"), LineState{}, kNow);
    const auto markup = [](const std::string& page) {
        return std::array<std::ptrdiff_t, 4>{
            std::count(page.begin(), page.end(), '<'), std::count(page.begin(), page.end(), '>'),
            std::count(page.begin(), page.end(), '"'), std::count(page.begin(), page.end(), '\'')};
    };
    for (const std::string& text : kHostile) {
        SCOPED_TRACE(text);
        const std::string page = StatusPage(Filled(text), LineState{}, kNow);
        // The same tags and attributes as with a plain text: no text added one.
        EXPECT_EQ(markup(page), markup(plain));
        // Each field holds exactly the text as HtmlText renders it, nothing more.
        EXPECT_TRUE(Has(page, "<td id=\"entry\">" + HtmlText(text) + "</td>"));
        EXPECT_TRUE(Has(page, "<td id=\"user\">" + HtmlText(text) + "</td>"));
        EXPECT_TRUE(Has(page, "<pre id=\"last-output\">\n" + HtmlText(text) + "</pre>"));
        EXPECT_TRUE(Has(page, "<td class=\"client\">" + HtmlText(text) + "</td>"));
        // These raw bytes from the hostile texts must not reach the page through any field.
        for (const char bad : {'\0', '\x1B', '\xFF', '\xFE', '\xC0'}) {
            EXPECT_EQ(page.find(bad), std::string::npos) << int(bad);
        }
    }
}

TEST(StatusPage, NothingRunsAndNothingIsFetched)
{
    StatusSnapshot snapshot = Snapshot();
    // Keep-up and a running task are set so every section is drawn before the page is searched.
    snapshot.keepUp = KeepUpView{60, 60000, kTaskStart, 0, std::nullopt};
    snapshot.running = Reconnect();
    snapshot.running->finished = false;
    const std::string page = StatusPage(snapshot, LineState{true, true, 1}, kNow);
    // No tag or attribute that loads or runs anything, and no // anywhere, which also rules out
    // any scheme-relative address.
    for (const char* piece : {"<script", "<link", "<img", "<iframe", "<object", "<embed", "<form", "src=", "url(",
                              "@import", "on=", "onload", "onclick", "http:", "https:", "//"}) {
        EXPECT_FALSE(Has(page, piece)) << piece;
    }
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
    EXPECT_TRUE(page.ends_with("</html>\n"));
}

// The head's lines up to the blank line, and the body.
std::pair<std::vector<std::string>, std::string> Split(const std::string& answer)
{
    // For example "A\r\nB\r\n\r\nX" has its blank line at 4; the lines are A and B, the loop
    // stopping at 6, and the body starts at 8.
    const std::size_t end = answer.find("\r\n\r\n");
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < end + 2;) {
        const std::size_t next = answer.find("\r\n", at);
        lines.push_back(answer.substr(at, next - at));
        at = next + 2;
    }
    return {lines, answer.substr(end + 4)};
}

TEST(StatusPage, GetAndHeadOfTheRootAnswerThePageWithItsPolicy)
{
    const StatusSnapshot snapshot = Snapshot();
    int lookUps = 0;
    // Counts looks, so the test can check that answering the page makes one.
    const LookUp lookUp = [&] {
        ++lookUps;
        return StatusLook{snapshot, LineState{true, true, 0x0A400009}};
    };
    // A complete head built by hand, so the answer is tested apart from any reading of bytes.
    RequestHead head;
    head.state = HeadState::Complete;
    head.method = "GET";
    head.path = "/";
    const auto [getHead, body] = Split(AnswerRequest(head, lookUp));
    EXPECT_EQ(lookUps, 1);
    EXPECT_EQ(getHead[0], "HTTP/1.1 200 OK");
    const auto has = [](const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has(getHead, "Content-Type: text/html; charset=utf-8"));
    // Only inline styles are allowed; everything else defaults to none.
    EXPECT_TRUE(has(getHead, "Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'"));
    EXPECT_TRUE(has(getHead, "Connection: close"));
    EXPECT_TRUE(has(getHead, "Content-Length: " + std::to_string(body.size())));
    EXPECT_TRUE(Has(body, "class=\"up\">已连接 up<"));

    head.method = "HEAD";
    // The HEAD answer makes its own look and has an empty body.
    const auto [headHead, nothing] = Split(AnswerRequest(head, lookUp));
    EXPECT_EQ(nothing, "");
    // The page carries the time it was made, which may have moved to the
    // next second, so the length may differ by nothing else.
    std::vector<std::string> expected = getHead;
    // The same head lines in the same order, each equal except Content-Length.
    EXPECT_EQ(headHead.size(), expected.size());
    for (std::size_t i = 0; i < expected.size() && i < headHead.size(); ++i) {
        if (!expected[i].starts_with("Content-Length: ")) {
            EXPECT_EQ(headHead[i], expected[i]);
        }
    }

    // Other methods are still refused, and only the root is the page.
    head.method = "POST";
    EXPECT_TRUE(AnswerRequest(head, lookUp).starts_with("HTTP/1.1 405 "));
    head.method = "GET";
    // A doubled slash, a trailing slash and a named file are all other paths than the root.
    for (const char* path : {"/index.html", "//", "/status/"}) {
        head.path = path;
        EXPECT_TRUE(AnswerRequest(head, lookUp).starts_with("HTTP/1.1 404 ")) << path;
    }
    // Only the page says the policy.
    head.path = "/status";
    // /status answers without the page's policy header.
    EXPECT_FALSE(Has(AnswerRequest(head, lookUp), "Content-Security-Policy"));
}

TEST(StatusPage, ItsSizeIsBoundedByTheOutputsBound)
{
    // The output at its bound, of the character that grows most when escaped,
    // and of the others that grow.
    for (const char c : {'"', '&', '<', '\x01'}) {
        // '"' grows to six bytes as &quot;, '&' to five and '<' to four, so the bound allows six
        // bytes per output byte plus 16 KiB for the rest of the page.
        StatusSnapshot snapshot = Snapshot();
        snapshot.last->output.assign(kMaxOutputBytes, c);
        snapshot.last->outputCut = true;
        const std::string page = StatusPage(snapshot, LineState{}, kNow);
        EXPECT_LE(page.size(), 6 * kMaxOutputBytes + 16 * 1024) << int(c);
        // Output marked cut gets a marker on the page.
        EXPECT_TRUE(Has(page, "id=\"output-cut\""));
    }
}

}  // namespace
