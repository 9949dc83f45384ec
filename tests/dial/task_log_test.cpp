// The task log's lines, byte for byte, and its count of lines it could not
// write, which the next line written carries.
#include "dial/task_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// 2024年3月7日14时5分9秒 and 2024年3月7日14时5分12秒 in code page 936 and in UTF-8.
const AnsiText kStart =
    "2024\xc4\xea"
    "3\xd4\xc2"
    "7\xc8\xd5"
    "14\xca\xb1"
    "5\xb7\xd6"
    "9\xc3\xeb";
const AnsiText kFinish =
    "2024\xc4\xea"
    "3\xd4\xc2"
    "7\xc8\xd5"
    "14\xca\xb1"
    "5\xb7\xd6"
    "12\xc3\xeb";
const std::string kStartUtf8 = "2024年3月7日14时5分9秒";
const std::string kFinishUtf8 = "2024年3月7日14时5分12秒";

TEST(TaskLog, WritesEachRecordAsOneLineOfUtf8)
{
    // Every line begins with the two stamps; afterStamps is the rest of it.
    const struct {
        const char* what;
        AnsiText taskCode, client, output;
        std::uint64_t lost;
        std::string afterStamps;
    } cases[] = {
        {"a button's task: no client", "1", "", "Fixture dialer: Velstrom QRZT4827 502937\r\n", 0,
         "1\t\tFixture dialer: Velstrom QRZT4827 502937\\r\\n\t0\t\t\t\t1\t\t\r\n"},
        {"a trigger's task names its client; both outputs on one line", "3", "192.168.1.20:50000",
         "hung up\r\n\r\ndialed\r\n", 0, "3\t192.168.1.20:50000\thung up\\r\\n\\r\\ndialed\\r\\n\t0\t\t\t\t2\t\t\r\n"},
        {"a Chinese entry in the output", "2", "", "\xbf\xed\xb4\xf8\xc1\xac\xbd\xd3 /disconnect", 0,
         "2\t\t宽带连接 /disconnect\t0\t\t\t\t3\t\t\r\n"},
        {"backslashes and tabs cannot be taken for escapes or separators", "1", "", "C:\\new\\table\tcolumn\\\\r", 0,
         "1\t\tC:\\\\new\\\\table\\tcolumn\\\\\\\\r\t0\t\t\t\t4\t\t\r\n"},
        {"other control bytes as hex", "1", "", "\x1b[0m\x01\x7f\x1f end", 0,
         "1\t\t\\x1b[0m\\x01\\x7f\\x1f end\t0\t\t\t\t5\t\t\r\n"},
        {"an empty output; lines lost before", "3", "127.0.0.1:256", "", 17, "3\t127.0.0.1:256\t\t17\t\t\t\t6\t\t\r\n"},
    };
    // The last field is the task's number: here the case's, from 1.
    std::uint64_t seq = 0;
    for (const auto& c : cases) {
        TaskRecord record{kStart, kFinish, c.taskCode, c.client, c.output};
        record.seq = ++seq;
        EXPECT_EQ(TaskLogLine(record, c.lost), kStartUtf8 + "\t" + kFinishUtf8 + "\t" + c.afterStamps) << c.what;
    }
}

TEST(TaskLog, ThePasswordTheTaskDialedWithIsNotWritten)
{
    const struct {
        const char* what;
        AnsiText password, output;
        std::string written;
    } cases[] = {
        {"the dialer printed its arguments", "Pw-7Xq2", "[Velstrom]\r\n[QRZT4827]\r\n[Pw-7Xq2]\r\nrasdial Pw-7Xq2",
         "[Velstrom]\\r\\n[QRZT4827]\\r\\n[***]\\r\\nrasdial ***"},
        // 密码Pw in code page 936.
        {"a Chinese password",
         "\xc3\xdc\xc2\xeb"
         "Pw",
         "[\xc3\xdc\xc2\xeb"
         "Pw]",
         "[***]"},
        // The bytes 40 61 62 63 ("@abc") in code page 936 are also the second
        // byte of 丂 (81 40) and abc: only a comparison of characters tells.
        {"bytes that end another character", "@abc",
         "\x81\x40"
         "abc @abc",
         "丂abc ***"},
        {"too short to search for", "502", "502 Command completed", "502 Command completed"},
        {"no password: a hang-up", "", "Velstrom was disconnected.", "Velstrom was disconnected."},
    };
    for (const auto& c : cases) {
        TaskRecord record{kStart, kFinish, "1", "", c.output};
        record.password = c.password;
        EXPECT_EQ(TaskLogLine(record, 0),
                  kStartUtf8 + "\t" + kFinishUtf8 + "\t1\t\t" + c.written + "\t0\t\t\t\t0\t\t\r\n")
            << c.what;
    }
}

TEST(TaskLog, AfterTheLostCountComeTheExitStatusesAndTheLineAround)
{
    const LineState down{true, false, 0};
    const LineState up7{true, true, 0x0A400007};
    const LineState up9{true, true, 0x0A400009};
    const struct {
        const char* what;
        std::vector<std::optional<std::uint32_t>> statuses;
        std::optional<LineState> before, after;
        std::string tail;
    } cases[] = {
        {"a Reconnect that changed the address", {0u, 0u}, up7, up9, "0,0\t10.64.0.7\t10.64.0.9"},
        {"a failed Connect on a line that stayed down", {691u}, down, down, "691\t\t"},
        {"a Disconnect", {0u}, up9, LineState{}, "0\t10.64.0.9\t"},
        {"a shell that did not start", {std::nullopt, 0u}, up7, up7, "-,0\t10.64.0.7\t10.64.0.7"},
        {"a status past 31 bits", {3221225477u}, std::nullopt, std::nullopt, "3221225477\t\t"},
    };
    for (const auto& c : cases) {
        TaskRecord record{kStart, kFinish, "3", "", "out"};
        record.exitStatuses = c.statuses;
        record.lineBefore = c.before;
        record.lineAfter = c.after;
        EXPECT_EQ(TaskLogLine(record, 0), kStartUtf8 + "\t" + kFinishUtf8 + "\t3\t\tout\t0\t" + c.tail + "\t0\t\t\r\n")
            << c.what;
    }
}

// The start and finish close the line, with the offset in force at each:
// a reader can tell the moment whatever the zone is by then.
TEST(TaskLog, TheStartAndFinishComeLastWithTheirOffsets)
{
    TaskRecord record{kStart, kFinish, "1", "", "out"};
    record.seq = 4;
    record.startedAt = {1709791509000, 480};
    record.finishedAt = {1709791512000, 540};
    EXPECT_EQ(TaskLogLine(record, 0),
              kStartUtf8 + "\t" + kFinishUtf8 +
                  "\t1\t\tout\t0\t\t\t\t4\t2024-03-07T14:05:09+08:00\t2024-03-07T15:05:12+09:00\r\n");
}

TEST(TaskLog, NextLineWrittenSaysHowManyWereLostBeforeIt)
{
    // Whether each append succeeds, in order.
    const std::vector<bool> appends = {true, false, false, true, true, false, true, false};
    std::vector<std::string> written;
    std::size_t attempt = 0;
    TaskLog log([&](std::string_view line) {
        if (!appends.at(attempt++)) return false;
        written.emplace_back(line);
        return true;
    });

    const TaskRecord record{kStart, kFinish, "1", "", "out"};
    for (std::size_t task = 0; task < appends.size(); ++task) log.Record(record);

    const std::string line = kStartUtf8 + "\t" + kFinishUtf8 + "\t1\t\tout\t";
    EXPECT_EQ(written, (std::vector<std::string>{line + "0\t\t\t\t0\t\t\r\n", line + "2\t\t\t\t0\t\t\r\n",
                                                 line + "0\t\t\t\t0\t\t\r\n", line + "1\t\t\t\t0\t\t\r\n"}));
    EXPECT_EQ(log.LinesLost(), 1u);
}

}  // namespace
