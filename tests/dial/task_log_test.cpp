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
         "1\t\tFixture dialer: Velstrom QRZT4827 502937\\r\\n\t0\r\n"},
        {"a trigger's task names its client; both outputs on one line", "3", "192.168.1.20:50000",
         "hung up\r\n\r\ndialed\r\n", 0, "3\t192.168.1.20:50000\thung up\\r\\n\\r\\ndialed\\r\\n\t0\r\n"},
        {"a Chinese entry in the output", "2", "", "\xbf\xed\xb4\xf8\xc1\xac\xbd\xd3 /disconnect", 0,
         "2\t\t宽带连接 /disconnect\t0\r\n"},
        {"backslashes and tabs cannot be taken for escapes or separators", "1", "", "C:\\new\\table\tcolumn\\\\r", 0,
         "1\t\tC:\\\\new\\\\table\\tcolumn\\\\\\\\r\t0\r\n"},
        {"other control bytes as hex", "1", "", "\x1b[0m\x01\x7f\x1f end", 0,
         "1\t\t\\x1b[0m\\x01\\x7f\\x1f end\t0\r\n"},
        {"an empty output; lines lost before", "3", "127.0.0.1:256", "", 17, "3\t127.0.0.1:256\t\t17\r\n"},
    };
    for (const auto& c : cases) {
        const TaskRecord record{kStart, kFinish, c.taskCode, c.client, c.output};
        EXPECT_EQ(TaskLogLine(record, c.lost), kStartUtf8 + "\t" + kFinishUtf8 + "\t" + c.afterStamps) << c.what;
    }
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
    EXPECT_EQ(written, (std::vector<std::string>{line + "0\r\n", line + "2\r\n", line + "0\r\n", line + "1\r\n"}));
    EXPECT_EQ(log.LinesLost(), 1u);
}

}  // namespace
