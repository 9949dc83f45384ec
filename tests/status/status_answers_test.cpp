// The answers made from a made snapshot: the JSON parsed back field by
// field, the metrics text line by line, and the HTTP answers to right and
// wrong requests.
#include "status/status_answers.h"
#include "dial/task_log_writer.h"
#include "process/process_values.h"
#include "status/status_board.h"
#include "status/status_keeper.h"
#include "status/status_page.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

// 2024-03-07T14:05:09+08:00 and a little later.
constexpr WallTime kStarted{1709791509000, 480};
// Task start stamp, 91250 ms after kStarted. The JSON stamps show whole seconds, so its 250 ms
// never appear. The second field, 480, comes back as the +08:00 offset in every expected stamp.
constexpr WallTime kTaskStart{1709791600250, 480};
// Exactly 1750 ms after kTaskStart, the same as ReconnectRecord's durationMilliseconds. Its
// metrics form is these milliseconds over 1000 with three decimals, ending in .000.
constexpr WallTime kTaskFinish{1709791602000, 480};

// A finished reconnect that most tests start from. The positional texts are the start text, finish
// text, task code ("3", shown as "reconnect"), client and output. The output's CR LF, quote,
// backslash, tab and 0x01 byte test the JSON escaping.
TaskRecord ReconnectRecord()
{
    // Texts made whole and moved in: assigned from literals, g++ -O3 sees a
    // copy that overlaps where none can (a false -Wrestrict).
    TaskRecord record{AnsiText("2024\xC4\xEA"
                               "3\xD4\xC2"
                               "7\xC8\xD5"),  // 2024年3月7日 in code page 936
                      AnsiText("later"), AnsiText("3"), AnsiText("192.168.1.20:50000"),
                      AnsiText("Disconnected.\r\nConnected \"x\" \\ \t\x01.\r\n")};
    // The second dial has no exit status. The JSON shows it as null, and the task is not counted
    // as succeeded, so it is tallied as a failed reconnect.
    record.exitStatuses = {0u, std::nullopt};
    // LineState is found, up, then the address as a number. The JSON renders the address high byte
    // first as dotted text in address_before, and lineAfter in address_after.
    record.lineBefore = LineState{true, true, 0x0A400007};
    record.lineAfter = LineState{true, true, 0x0A400009};
    record.startedAt = kTaskStart;
    record.finishedAt = kTaskFinish;
    // Kept apart from the two stamps: the duration shown comes from this field (1750 becomes 1.75
    // s in JSON and 1.750 in metrics), not from finish minus start.
    record.durationMilliseconds = 1750;
    return record;
}

// Each test builds its own keeper through Kept(), so no state carries over between tests. The code
// page set in SetUp is global, which is why the StatusBoard test outside this fixture sets it
// itself.
class StatusAnswers : public ::testing::Test {
protected:
    // The code page 936 byte strings in these tests only turn into the expected UTF-8 when this is
    // set before any AnsiText is converted.
    void SetUp() override { TextCodePage = kChineseCodePage; }

    // A keeper with a version, a start time, a form, a trigger listener and four lost log lines,
    // but no tasks. Each test adds the tasks, keep-up, addresses or pool it checks.
    StatusKeeper Kept()
    {
        StatusKeeper keeper("1.2.3", kStarted);
        // The entry is given with its quotes. JSON "entry" keeps them, while "line.adapter" shows
        // the name without them.
        keeper.SetForm("\"\xBF\xED\xB4\xF8 1\"", "user\xD3\xC3");  // "宽带 1", user用
        // Address, port, listening, clients, connections accepted, connections refused: these
        // become the JSON "trigger" object and the trigger_* metric samples.
        keeper.SetListener({"0.0.0.0", 19730, true, 2, 7, 1});
        keeper.SetLogLinesLost(4);
        return keeper;
    }
};

// Two finished tasks and one still running. The running task shows up only as running_task, and
// last_task stays the last finished one.
TEST_F(StatusAnswers, TheJsonHoldsEveryFieldOfTheSnapshot)
{
    StatusKeeper keeper = Kept();
    // Task code "1" with exit status 691 is a failed connect. Together with the failed reconnect
    // below, tasks_failed comes to 1 + 1 = 2.
    TaskRecord failed = ReconnectRecord();
    failed.taskCode = "1";
    failed.exitStatuses = {691u};
    failed.seq = 1;
    keeper.TaskFinished(failed);
    TaskRecord reconnect = ReconnectRecord();
    reconnect.seq = 2;
    keeper.TaskFinished(reconnect);
    // A disconnect (code "2") that only starts. It has no client, and its line was found but down,
    // so client and address_before are both null.
    TaskRecord running;
    running.seq = 3;
    running.taskCode = "2";
    running.startTime = "now";
    running.startedAt = kTaskFinish;
    running.lineBefore = LineState{true, false, 0};
    keeper.TaskStarted(running);

    // The live line state is passed apart from the snapshot. Its address becomes line.address,
    // while the adapter name comes from the form's entry with the quotes stripped.
    const Json json = Json::parse(StatusJson(keeper.Snapshot(), LineState{true, true, 0xC0A80114}));
    EXPECT_EQ(json["version"], "1.2.3");
    EXPECT_EQ(json["started"], "2024-03-07T14:05:09+08:00");
    EXPECT_EQ(json["entry"], "\"\xE5\xAE\xBD\xE5\xB8\xA6 1\"");
    EXPECT_EQ(json["user"], "user\xE7\x94\xA8");
    EXPECT_EQ(
        json["line"],
        (Json{{"adapter", "\xE5\xAE\xBD\xE5\xB8\xA6 1"}, {"found", true}, {"up", true}, {"address", "192.168.1.20"}}));
    EXPECT_EQ(json["trigger"], (Json{{"address", "0.0.0.0"},
                                     {"port", 19730},
                                     {"listening", true},
                                     {"clients", 2},
                                     {"connections_accepted", 7},
                                     {"connections_refused", 1}}));
    // The running task's start stamp comes from startedAt (kTaskFinish), and start_text from the
    // free text "now".
    EXPECT_EQ(json["running_task"], (Json{{"seq", 3},
                                          {"code", 2},
                                          {"task", "disconnect"},
                                          {"start", "2024-03-07T14:06:42+08:00"},
                                          {"start_text", "now"},
                                          {"client", nullptr},
                                          {"address_before", nullptr}}));
    const Json& last = json["last_task"];
    EXPECT_EQ(last["seq"], 2);
    EXPECT_EQ(last["code"], 3);
    EXPECT_EQ(last["task"], "reconnect");
    EXPECT_EQ(last["start"], "2024-03-07T14:06:40+08:00");
    EXPECT_EQ(last["start_text"],
              "2024\xE5\xB9\xB4"
              "3\xE6\x9C\x88"
              "7\xE6\x97\xA5");
    EXPECT_EQ(last["finish"], "2024-03-07T14:06:42+08:00");
    EXPECT_EQ(last["finish_text"], "later");
    EXPECT_EQ(last["duration_seconds"], 1.75);
    EXPECT_EQ(last["client"], "192.168.1.20:50000");
    // An exit status of nullopt is written as JSON null, and the list keeps the order of the
    // dials.
    EXPECT_EQ(last["exit_statuses"], (Json{0, nullptr}));
    EXPECT_EQ(last["succeeded"], false);
    // After parsing, the output equals its source byte for byte, so the escaping of control
    // characters, quotes and backslashes round-trips.
    EXPECT_EQ(last["output"], "Disconnected.\r\nConnected \"x\" \\ \t\x01.\r\n");
    EXPECT_EQ(last["output_cut"], false);
    EXPECT_EQ(last["address_before"], "10.64.0.7");
    EXPECT_EQ(last["address_after"], "10.64.0.9");
    // The JSON gives only ok and failed for each task kind. Nothing succeeded here, so every ok is
    // zero.
    EXPECT_EQ(json["tasks"], (Json{{"connect", {{"ok", 0}, {"failed", 1}}},
                                   {"disconnect", {{"ok", 0}, {"failed", 0}}},
                                   {"reconnect", {{"ok", 0}, {"failed", 1}}}}));
    EXPECT_EQ(json["tasks_failed"], 2);
    EXPECT_EQ(json["log_lines_lost"], 4);
}

// With no KeepUpView set, every field is off or null and the failure count is 0. A stop shows both
// in the JSON and in the dialserver_keepup_stopped gauge.
TEST_F(StatusAnswers, KeepUpSaysWhetherItIsOnWhenItLooksNextAndWhyItStopped)
{
    StatusKeeper keeper = Kept();
    EXPECT_EQ(Json::parse(StatusJson(keeper.Snapshot(), LineState{}))["keep_up"],
              (Json{{"on", false},
                    {"period_seconds", nullptr},
                    {"wait_seconds", nullptr},
                    {"next_look", nullptr},
                    {"stopped", false},
                    {"stop_reason", nullptr},
                    {"stop_exit_status", nullptr},
                    {"authentication_failures", 0}}));

    // Period 300 s, wait 1'200'500 ms, next look at kTaskStart, 2 authentication failures and no
    // stop status. The wait shows as 1200.5 seconds.
    keeper.SetKeepUp(KeepUpView{300, 1'200'500, kTaskStart, 2, std::nullopt});
    const Json looking = Json::parse(StatusJson(keeper.Snapshot(), LineState{}))["keep_up"];
    EXPECT_EQ(looking, (Json{{"on", true},
                             {"period_seconds", 300},
                             {"wait_seconds", 1200.5},
                             {"next_look", "2024-03-07T14:06:40+08:00"},
                             {"stopped", false},
                             {"stop_reason", nullptr},
                             {"stop_exit_status", nullptr},
                             {"authentication_failures", 2}}));

    // The gauge line is searched with a newline on both sides, so only the whole sample line
    // matches.
    EXPECT_NE(MetricsText(keeper.Snapshot(), LineState{}).find("\ndialserver_keepup_stopped 0\n"), std::string::npos);

    // Stopped by three refusals; a dial that failed otherwise since has
    // started the count of refusals in a row again, not the stop's own.
    keeper.SetKeepUp(KeepUpView{5, 3'600'000, kTaskStart, 0, 691u, 3});
    const Json stopped = Json::parse(StatusJson(keeper.Snapshot(), LineState{}))["keep_up"];
    EXPECT_EQ(stopped["on"], true);
    EXPECT_EQ(stopped["stopped"], true);
    EXPECT_EQ(stopped["next_look"], "2024-03-07T14:06:40+08:00");
    EXPECT_EQ(stopped["stop_exit_status"], 691);
    EXPECT_EQ(stopped["authentication_failures"], 0);
    const std::string reason = stopped["stop_reason"];
    // Only pieces of the stop reason are checked: the exit status number and the count.
    EXPECT_NE(reason.find("691"), std::string::npos) << reason;
    EXPECT_NE(reason.find("3 times in a row"), std::string::npos) << reason;
    EXPECT_NE(MetricsText(keeper.Snapshot(), LineState{}).find("\ndialserver_keepup_stopped 1\n"), std::string::npos);
}

// With no tasks both task objects are null. LineState{} gives found false and a null address.
TEST_F(StatusAnswers, BeforeAnyTaskTheTasksAreNullAndTheCountsZero)
{
    const Json json = Json::parse(StatusJson(Kept().Snapshot(), LineState{}));
    EXPECT_TRUE(json["running_task"].is_null());
    EXPECT_TRUE(json["last_task"].is_null());
    EXPECT_EQ(json["tasks_failed"], 0);
    EXPECT_EQ(json["line"]["found"], false);
    EXPECT_TRUE(json["line"]["address"].is_null());
}

// Four sizes around the cap plus 1 MiB. Each two-byte input character becomes three UTF-8 bytes,
// so 1 MiB of input would be 1.5 MiB of output and must be cut.
TEST_F(StatusAnswers, AnOutputBeyondTheCapIsCutOnACharacterAndSaysSo)
{
    for (const std::size_t size : {kMaxOutputBytes - 1, kMaxOutputBytes, kMaxOutputBytes + 1, std::size_t{1} << 20}) {
        SCOPED_TRACE(size);
        TaskRecord record = ReconnectRecord();
        // 宽 (two bytes in code page 936, three in UTF-8), over and over.
        record.output.clear();
        while (record.output.size() < size) record.output += "\xBF\xED";
        StatusKeeper keeper = Kept();
        keeper.TaskFinished(record);
        const Json json = Json::parse(StatusJson(keeper.Snapshot(), LineState{}));
        const std::string output = json["last_task"]["output"];
        EXPECT_LE(output.size(), kMaxOutputBytes);
        // A length that is a multiple of three means the cut never split a three-byte character.
        EXPECT_EQ(output.size() % 3, 0u);
        // output_cut must be true exactly when the converted length (source bytes / 2 * 3) is over
        // the cap, and false when it fits.
        EXPECT_EQ(json["last_task"]["output_cut"], record.output.size() / 2 * 3 > kMaxOutputBytes);
    }
}

// The snapshot's texts are set directly, so no conversion runs before StatusJson. Parsing must
// still succeed, and each bad byte in the entry, including the lone trailing 0xC3, becomes one
// U+FFFD.
TEST_F(StatusAnswers, TextsThatAreNotUtf8AreReplacedNotThrown)
{
    StatusSnapshot snapshot = Kept().Snapshot();
    snapshot.entry = "\xFF\xFE broken \xC3";
    snapshot.version = "v\x80";
    const Json json = Json::parse(StatusJson(snapshot, LineState{}));
    EXPECT_EQ(json["entry"], "\xEF\xBF\xBD\xEF\xBF\xBD broken \xEF\xBF\xBD");
}

// name{labels} value, for each sample line; families' HELP and TYPE apart.
struct MetricsLines {
    // Every line that is not HELP or TYPE, kept whole and in order.
    std::vector<std::string> samples;
    // Only the family name from each HELP line, so it can be matched against the TYPE lines.
    std::vector<std::string> help;
    // "name type" from each TYPE line.
    std::vector<std::string> types;
};

// Splits metrics text with getline. A final newline gives no empty trailing sample, but a blank
// line inside the text would be kept as a sample.
MetricsLines Lines(const std::string& text)
{
    MetricsLines lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("# HELP ")) {
            // The name runs from offset 7 to the next space. If a HELP line had no space after the
            // name, npos - 7 would be huge and the rest of the line would be taken.
            lines.help.push_back(line.substr(7, line.find(' ', 7) - 7));
        } else if (line.starts_with("# TYPE ")) {
            lines.types.push_back(line.substr(7));
        } else {
            lines.samples.push_back(line);
        }
    }
    return lines;
}

TEST_F(StatusAnswers, TheMetricsHoldEveryFamilyWithItsHelpAndType)
{
    StatusKeeper keeper = Kept();
    // One reconnect whose second dial has no status, then two reconnects whose dials both exited
    // 0: reconnect ok 2, failed 1.
    keeper.TaskFinished(ReconnectRecord());
    TaskRecord ok = ReconnectRecord();
    ok.exitStatuses = {0u, 0u};
    keeper.TaskFinished(ok);
    keeper.TaskFinished(ok);
    // Live address 1 is rendered as the dotted label in dialserver_line_info.
    const std::string text = MetricsText(keeper.Snapshot(), LineState{true, true, 1});
    // The text must end in a newline; after that, the families are checked in order.
    ASSERT_TRUE(text.ends_with("\n"));
    const MetricsLines lines = Lines(text);
    EXPECT_EQ(lines.types, (std::vector<std::string>{
                               "dialserver_build_info gauge",
                               "dialserver_start_time_seconds gauge",
                               "dialserver_tasks_total counter",
                               "dialserver_task_running gauge",
                               "dialserver_last_task_finish_time_seconds gauge",
                               "dialserver_last_task_duration_seconds gauge",
                               "dialserver_last_task_succeeded gauge",
                               "dialserver_last_task_exit_status gauge",
                               "dialserver_dial_repeats_total counter",
                               "dialserver_keepup_stopped gauge",
                               "dialserver_line_up gauge",
                               "dialserver_line_info gauge",
                               "dialserver_address_changes_total counter",
                               "dialserver_trigger_listening gauge",
                               "dialserver_trigger_clients gauge",
                               "dialserver_trigger_connections_total counter",
                               "dialserver_trigger_connections_refused_total counter",
                               "dialserver_log_lines_lost_total counter",
                           }));
    ASSERT_EQ(lines.help.size(), lines.types.size());
    // Each HELP names the family whose TYPE sits at the same index, so HELP and TYPE come in the
    // same family order.
    for (std::size_t i = 0; i < lines.help.size(); ++i) EXPECT_TRUE(lines.types[i].starts_with(lines.help[i] + " "));
    // Every tasks_total series is there even at zero. Only reconnect has a same_address series,
    // and start_time is kStarted's milliseconds over 1000 with three decimals.
    EXPECT_EQ(lines.samples, (std::vector<std::string>{
                                 "dialserver_build_info{version=\"1.2.3\"} 1",
                                 "dialserver_start_time_seconds 1709791509.000",
                                 "dialserver_tasks_total{task=\"connect\",result=\"ok\"} 0",
                                 "dialserver_tasks_total{task=\"connect\",result=\"failed\"} 0",
                                 "dialserver_tasks_total{task=\"disconnect\",result=\"ok\"} 0",
                                 "dialserver_tasks_total{task=\"disconnect\",result=\"failed\"} 0",
                                 "dialserver_tasks_total{task=\"reconnect\",result=\"ok\"} 2",
                                 "dialserver_tasks_total{task=\"reconnect\",result=\"failed\"} 1",
                                 "dialserver_tasks_total{task=\"reconnect\",result=\"same_address\"} 0",
                                 "dialserver_task_running 0",
                                 "dialserver_last_task_finish_time_seconds 1709791602.000",
                                 "dialserver_last_task_duration_seconds 1.750",
                                 "dialserver_last_task_succeeded 1",
                                 "dialserver_last_task_exit_status 0",
                                 "dialserver_dial_repeats_total 0",
                                 "dialserver_line_up 1",
                                 "dialserver_line_info{address=\"0.0.0.1\"} 1",
                                 "dialserver_address_changes_total 5",
                                 "dialserver_trigger_listening 1",
                                 "dialserver_trigger_clients 2",
                                 "dialserver_trigger_connections_total 7",
                                 "dialserver_trigger_connections_refused_total 1",
                                 "dialserver_log_lines_lost_total 4",
                             }));
}

// A time sync set the wall clock an hour back while the task ran: the stamps
// show the clock as it was read, and the duration is the time that passed.
TEST_F(StatusAnswers, TheDurationIsTheTimeThatPassedWhateverTheWallClockDid)
{
    StatusKeeper keeper = Kept();
    TaskRecord record = ReconnectRecord();
    // The finish stamp is set one hour before the start plus 1750 ms, while the duration field
    // stays 1750.
    record.finishedAt = WallTime{kTaskStart.unixMilliseconds - 3600000 + 1750, 480};
    record.durationMilliseconds = 1750;
    keeper.TaskFinished(record);
    const StatusSnapshot snapshot = keeper.Snapshot();

    const Json last = Json::parse(StatusJson(snapshot, LineState{}))["last_task"];
    EXPECT_EQ(last["start"], "2024-03-07T14:06:40+08:00");
    // The finish is shown as the clock was read, an hour earlier than the start.
    EXPECT_EQ(last["finish"], "2024-03-07T13:06:42+08:00");
    EXPECT_EQ(last["duration_seconds"], 1.75);
    const std::vector<std::string> samples = Lines(MetricsText(snapshot, LineState{})).samples;
    EXPECT_NE(std::find(samples.begin(), samples.end(), "dialserver_last_task_duration_seconds 1.750"), samples.end());
    // The finish as the clock was read, as in the JSON, not start + duration.
    EXPECT_NE(std::find(samples.begin(), samples.end(), "dialserver_last_task_finish_time_seconds 1709788002.000"),
              samples.end());
}

TEST_F(StatusAnswers, BeforeAnyTaskEverySeriesOfTheTasksIsThereAtZero)
{
    StatusSnapshot snapshot = Kept().Snapshot();
    snapshot.version = "a\"b\\c\nd";
    const MetricsLines lines = Lines(MetricsText(snapshot, LineState{}));
    EXPECT_EQ(lines.samples[0], "dialserver_build_info{version=\"a\\\"b\\\\c\\nd\"} 1");
    int tasks = 0;
    for (const std::string& sample : lines.samples) {
        // Seven series (2 connect, 2 disconnect, 3 reconnect), all at zero. No last_task_* sample
        // may appear before any task has finished.
        if (sample.starts_with("dialserver_tasks_total{")) {
            ++tasks;
            EXPECT_TRUE(sample.ends_with("} 0"));
        }
        EXPECT_FALSE(sample.starts_with("dialserver_last_task_"));
    }
    EXPECT_EQ(tasks, 7);
    EXPECT_NE(std::find(lines.samples.begin(), lines.samples.end(), "dialserver_line_up 0"), lines.samples.end());
    // No address while the line is down.
    for (const std::string& sample : lines.samples) EXPECT_FALSE(sample.starts_with("dialserver_line_info"));
}

// Reconnects of a rotation: one that found a new address on its third dial,
// one whose tries ran out on used addresses, one whose dial exited 0 and left
// the line down; then a Disconnect.
TEST_F(StatusAnswers, RecentTasksAndAddressesTellWhatTheRotationsDid)
{
    // Four tasks finished with seq 1 to 4. recent_tasks lists them newest first, so seq 1 is at
    // index 3.
    StatusKeeper keeper = Kept();
    const LineState down{true, false, 0};
    TaskRecord rotated = ReconnectRecord();
    rotated.seq = 1;
    rotated.exitStatuses = {0u, 0u, 0u, 0u, 0u, 0u};
    rotated.tries = 3;
    // A copy of the rotation that started on the address the rotation ended on. The failure
    // SameAddress makes it a failed reconnect with failure "same_address".
    TaskRecord same = rotated;
    same.seq = 2;
    same.lineBefore = rotated.lineAfter;
    same.failure = TaskFailure::SameAddress;
    // Every dial exited 0, but the line is down afterwards. It counts as failed with failure
    // "line_down".
    TaskRecord lineDown = ReconnectRecord();
    lineDown.seq = 3;
    lineDown.exitStatuses = {0u, 0u};
    lineDown.tries = 1;
    lineDown.lineAfter = down;
    // A disconnect with no client that ends with the line down. It still succeeds, and it becomes
    // last_task.
    TaskRecord hangUp = ReconnectRecord();
    hangUp.seq = 4;
    hangUp.taskCode = "2";
    hangUp.client.clear();
    hangUp.exitStatuses = {0u};
    hangUp.lineBefore = down;
    hangUp.lineAfter = down;
    for (const TaskRecord* record : {&rotated, &same, &lineDown, &hangUp}) keeper.TaskFinished(*record);
    // The second address is noted twice. Its first_seen stays at the first note, and last_seen
    // moves to the later one. Held lists it first, most recently seen first.
    AddressMemory memory;
    memory.Note(0x0A400007, kTaskStart);
    memory.Note(0x0A400009, kTaskStart);
    memory.Note(0x0A400009, kTaskFinish);
    keeper.SetAddresses(memory.Held(kTaskFinish));
    // from_log false and the reason is shown as it was given, under address_memory.not_read.
    keeper.SetAddressMemory(false, "the task log could not be read (system error 5)");
    const StatusSnapshot snapshot = keeper.Snapshot();

    const Json json = Json::parse(StatusJson(snapshot, down));
    const Json& recent = json["recent_tasks"];
    ASSERT_EQ(recent.size(), 4u);
    EXPECT_EQ(recent[3], (Json{{"seq", 1},
                               {"task", "reconnect"},
                               {"client", "192.168.1.20:50000"},
                               {"start", "2024-03-07T14:06:40+08:00"},
                               {"finish", "2024-03-07T14:06:42+08:00"},
                               {"exit_statuses", {0, 0, 0, 0, 0, 0}},
                               {"address_before", "10.64.0.7"},
                               {"address_after", "10.64.0.9"},
                               {"tries", 3},
                               {"succeeded", true},
                               {"failure", nullptr}}));
    const struct {
        std::size_t index;
        int seq;
        bool succeeded;
        Json failure;
    } expected[] = {{2, 2, false, "same_address"}, {1, 3, false, "line_down"}, {0, 4, true, nullptr}};
    for (const auto& task : expected) {
        EXPECT_EQ(recent[task.index]["seq"], task.seq);
        EXPECT_EQ(recent[task.index]["succeeded"], task.succeeded) << task.seq;
        EXPECT_EQ(recent[task.index]["failure"], task.failure) << task.seq;
    }
    EXPECT_EQ(json["last_task"]["seq"], 4);
    // reconnect failed 2 counts both the same_address and the line_down tasks. The metrics below
    // still count same_address apart, as 1.
    EXPECT_EQ(json["tasks"]["reconnect"], (Json{{"ok", 1}, {"failed", 2}}));
    EXPECT_EQ(json["addresses"], (Json{{{"address", "10.64.0.9"},
                                        {"first_seen", "2024-03-07T14:06:40+08:00"},
                                        {"last_seen", "2024-03-07T14:06:42+08:00"}},
                                       {{"address", "10.64.0.7"},
                                        {"first_seen", "2024-03-07T14:06:40+08:00"},
                                        {"last_seen", "2024-03-07T14:06:40+08:00"}}}));
    EXPECT_EQ(json["address_memory"],
              (Json{{"from_log", false}, {"not_read", "the task log could not be read (system error 5)"}}));

    // A different live address than any task recorded. line_info follows the LineState given to
    // MetricsText, not the snapshot.
    const std::vector<std::string> samples = Lines(MetricsText(snapshot, LineState{true, true, 0x0A40000B})).samples;
    for (const char* sample :
         {"dialserver_tasks_total{task=\"reconnect\",result=\"same_address\"} 1",
          "dialserver_tasks_total{task=\"reconnect\",result=\"failed\"} 2", "dialserver_dial_repeats_total 4",
          "dialserver_last_task_exit_status 0", "dialserver_line_info{address=\"10.64.0.11\"} 1"}) {
        EXPECT_NE(std::find(samples.begin(), samples.end(), sample), samples.end()) << sample;
    }
}

// 25 failed reconnects; only the newest 20 are listed, newest first: 25 at the front and 6 at the
// back.
TEST_F(StatusAnswers, OnlyTheLastTwentyTasksAreListed)
{
    StatusKeeper keeper = Kept();
    TaskRecord record = ReconnectRecord();
    // The first dial exited 0 and the second 691. The failure reads "dial_failed", and the
    // metrics' last exit status is the last one in the list, 691.
    record.exitStatuses = {0u, 691u};
    for (std::uint64_t seq = 1; seq <= 25; ++seq) {
        record.seq = seq;
        keeper.TaskFinished(record);
    }
    const Json json = Json::parse(StatusJson(keeper.Snapshot(), LineState{}));
    const Json& recent = json["recent_tasks"];
    ASSERT_EQ(recent.size(), 20u);
    EXPECT_EQ(recent.front()["seq"], 25);
    EXPECT_EQ(recent.back()["seq"], 6);
    EXPECT_EQ(recent.front()["failure"], "dial_failed");
    const std::vector<std::string> samples = Lines(MetricsText(keeper.Snapshot(), LineState{})).samples;
    EXPECT_NE(std::find(samples.begin(), samples.end(), "dialserver_last_task_exit_status 691"), samples.end());
}

// A request head for AnswerRequest. Method and path are left empty for heads that were not parsed.
RequestHead Head(HeadState state, std::string method = {}, std::string path = {})
{
    RequestHead head;
    head.state = state;
    head.method = std::move(method);
    head.path = std::move(path);
    return head;
}

struct Answered {
    std::string statusLine;
    std::vector<std::string> headers;
    std::string body;
};

// Splits at the first blank line. The status line and headers are split on '\n' only, so each
// keeps its trailing '\r', which the checks include.
Answered Split(const std::string& answer)
{
    Answered split;
    const std::size_t end = answer.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    split.body = answer.substr(end + 4);
    // end + 2 keeps the CR LF of the last header, so that header also ends in '\r' like the
    // others.
    std::istringstream stream(answer.substr(0, end + 2));
    std::getline(stream, split.statusLine, '\n');
    for (std::string line; std::getline(stream, line, '\n');) split.headers.push_back(line);
    return split;
}

// lookUps counts calls to the look-up. Only successful GET and HEAD of /status and /metrics take a
// snapshot, and every error answers without one.
TEST_F(StatusAnswers, EachRequestGetsItsAnswerWithItsLengthAndConnectionClose)
{
    const StatusKeeper keeper = Kept();
    int lookUps = 0;
    // Each call builds a fresh look from the same keeper, so every 200 body matches the json and
    // metrics made above.
    const LookUp lookUp = [&] {
        ++lookUps;
        return StatusLook{keeper.Snapshot(), LineState{}};
    };
    const std::string json = StatusJson(keeper.Snapshot(), LineState{});
    const std::string metrics = MetricsText(keeper.Snapshot(), LineState{});
    struct AnswerCase {
        RequestHead head;
        const char* statusLine;
        const char* contentType;
        std::string body;
        int lookUps;
    };
    // Methods are case-sensitive ("get" gets 405), and paths must match exactly ("/status/" gets
    // 404). PUT to an unknown path gets 405, not 404.
    const std::vector<AnswerCase> cases = {
        {Head(HeadState::Complete, "GET", "/status"), "HTTP/1.1 200 OK\r", "application/json; charset=utf-8", json, 1},
        {Head(HeadState::Complete, "GET", "/metrics"), "HTTP/1.1 200 OK\r", "text/plain; version=0.0.4", metrics, 1},
        {Head(HeadState::Complete, "HEAD", "/status"), "HTTP/1.1 200 OK\r", "application/json; charset=utf-8", "", 1},
        {Head(HeadState::Complete, "HEAD", "/metrics"), "HTTP/1.1 200 OK\r", "text/plain; version=0.0.4", "", 1},
        {Head(HeadState::Complete, "GET", "/index.html"), "HTTP/1.1 404 Not Found\r", nullptr, "", 0},
        {Head(HeadState::Complete, "GET", "/status/"), "HTTP/1.1 404 Not Found\r", nullptr, "", 0},
        {Head(HeadState::Complete, "get", "/status"), "HTTP/1.1 405 Method Not Allowed\r", nullptr, "", 0},
        {Head(HeadState::Complete, "POST", "/status"), "HTTP/1.1 405 Method Not Allowed\r", nullptr, "", 0},
        {Head(HeadState::Complete, "PUT", "/elsewhere"), "HTTP/1.1 405 Method Not Allowed\r", nullptr, "", 0},
        {Head(HeadState::Malformed), "HTTP/1.1 400 Bad Request\r", nullptr, "", 0},
        {Head(HeadState::TooLarge), "HTTP/1.1 431 Request Header Fields Too Large\r", nullptr, "", 0},
        {Head(HeadState::VersionNotSupported), "HTTP/1.1 505 HTTP Version Not Supported\r", nullptr, "", 0},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.head.method + " " + c.head.path + " " + c.statusLine);
        // Reset for each case, so a case's expected count covers only its own request.
        lookUps = 0;
        const Answered answer = Split(AnswerRequest(c.head, lookUp));
        EXPECT_EQ(answer.statusLine, c.statusLine);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(lookUps, c.lookUps);
        const auto has = [&](const std::string& header) {
            return std::find(answer.headers.begin(), answer.headers.end(), header + "\r") != answer.headers.end();
        };
        EXPECT_TRUE(has("Connection: close"));
        // HEAD's length is GET's.
        const std::size_t length =
            c.head.method == "HEAD" ? (c.head.path == "/status" ? json : metrics).size() : c.body.size();
        EXPECT_TRUE(has("Content-Length: " + std::to_string(length)));
        if (c.contentType) {
            EXPECT_TRUE(has(std::string("Content-Type: ") + c.contentType));
        }
        // Every 405 names the allowed methods.
        if (std::string_view(c.statusLine).starts_with("HTTP/1.1 405")) {
            EXPECT_TRUE(has("Allow: GET, HEAD"));
        }
    }
}

// 密码Pw9x in code page 936, the field's text; its UTF-8, as answers carry it.
const AnsiText kPassword =
    "\xC3\xDC\xC2\xEB"
    "Pw9x";
// What the JSON would carry if the password were converted. It must not appear in any answer.
const std::string kPasswordUtf8 = "密码Pw9x";

// Answers go through a StatusBoard, which is the path a real request takes. The dial's password is
// always masked. The field's current text is masked too, but only when it is long enough to search
// for.
TEST_F(StatusAnswers, ThePasswordIsTakenOutOfEveryAnswer)
{
    // The dial's password, then the field's text changed after the task.
    TaskRecord record = ReconnectRecord();
    record.password = kPassword;
    // The password appears twice, and the text later put in the field appears once.
    record.output = "[" + kPassword + "]\r\ncommand line: rasdial e u " + kPassword + "\r\nlater: NewPw-1 abc";
    const struct {
        const char* what;
        AnsiText user, fieldPassword;
        std::string output, shownUser;
    } cases[] = {
        {"the dial's password, the field unchanged", "user", kPassword,
         "[***]\r\ncommand line: rasdial e u ***\r\nlater: NewPw-1 abc", "user"},
        {"the dial's password and the field's new text", "NewPw-1", "NewPw-1",
         "[***]\r\ncommand line: rasdial e u ***\r\nlater: *** abc", "***"},
        {"a field too short to search for", "abc", "abc",
         "[***]\r\ncommand line: rasdial e u ***\r\nlater: NewPw-1 abc", "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatusKeeper keeper = Kept();
        keeper.SetForm("entry", c.user, c.fieldPassword);
        keeper.TaskFinished(record);
        StatusBoard board;
        board.Publish(keeper.Snapshot());
        const LookUp lookUp = [&] { return StatusLook{board.Read(), LineState{}}; };
        const std::string status = AnswerRequest(Head(HeadState::Complete, "GET", "/status"), lookUp);
        const std::string metrics = AnswerRequest(Head(HeadState::Complete, "GET", "/metrics"), lookUp);
        for (const std::string* answer : {&status, &metrics}) {
            EXPECT_EQ(answer->find(kPasswordUtf8), std::string::npos);
            // The ASCII tail is checked too, so no part of the password may be left next to the
            // masked part.
            EXPECT_EQ(answer->find("Pw9x"), std::string::npos);
        }
        const Json json = Json::parse(status.substr(status.find("\r\n\r\n") + 4));
        EXPECT_EQ(json["last_task"]["output"], c.output);
        EXPECT_EQ(json["user"], c.shownUser);
    }
}

// The stored password has quotes around it, but the output holds it without them. The unquoted
// form is what gets masked, everywhere it appears.
TEST_F(StatusAnswers, ThePasswordIsTakenOutAsTheShellsMadeIt)
{
    // Typed in quotes, as the guide's unattended start gives it; the dial
    // printed it as rasdial received it, and the entry field (and with it
    // the adapter's name) and the user field hold it too.
    TaskRecord record = ReconnectRecord();
    record.password = "\"Pw-s3cret!\"";
    record.output = "[Pw-s3cret!]\r\n";
    StatusKeeper keeper = Kept();
    // The entry, the user and the field all contain the password.
    keeper.SetForm("\"Pw-s3cret! 2\"", "u Pw-s3cret!", record.password);
    keeper.TaskFinished(record);
    const StatusSnapshot snapshot = keeper.Snapshot();
    const Json json = Json::parse(StatusJson(snapshot, LineState{true, true, 1}));
    // Inside the quoted entry, only the password is replaced, and the quotes and " 2" stay.
    EXPECT_EQ(json["entry"], "\"*** 2\"");
    EXPECT_EQ(json["user"], "u ***");
    EXPECT_EQ(json["line"]["adapter"], "*** 2");
    EXPECT_EQ(json["last_task"]["output"], "[***]\r\n");
    // The HTML page, given kTaskFinish as the current time, must not contain the password, even in
    // its title.
    const std::string page = StatusPage(snapshot, LineState{true, true, 1}, kTaskFinish);
    EXPECT_EQ(page.find("Pw-s3cret!"), std::string::npos);
    EXPECT_NE(page.find("<title>拨号服务端 DialServer: *** 2 已连接 up</title>"), std::string::npos);
    // The line is still looked up by the adapter's own name.
    EXPECT_EQ(snapshot.adapterName, u"Pw-s3cret! 2");
}

// Cuts the output with TaskViewOf directly, with no keeper in between.
TEST_F(StatusAnswers, NoPieceOfThePasswordIsLeftWhereALongOutputIsCut)
{
    // The password ends just before, on and after the cut, and an output of
    // nothing but the password, which shrinks as it is taken out.
    std::vector<AnsiText> outputs;
    // 24 placements of the password around the cap, each followed by 64 KiB of 'y', so every
    // output must be cut.
    for (std::size_t before = kMaxOutputBytes - 12; before < kMaxOutputBytes + 12; ++before) {
        outputs.push_back(std::string(before, 'x') + kPassword + std::string(64 * 1024, 'y'));
    }
    AnsiText repeated;
    while (repeated.size() < 256 * 1024) repeated += kPassword;
    outputs.push_back(repeated);
    for (const AnsiText& output : outputs) {
        TaskRecord record = ReconnectRecord();
        record.password = kPassword;
        record.output = output;
        const TaskView view = TaskViewOf(record, true);
        SCOPED_TRACE(output.find(kPassword));
        EXPECT_TRUE(view.outputCut);
        EXPECT_LE(view.output.size(), kMaxOutputBytes);
        // Every piece of the password that could be left begins with 密.
        EXPECT_EQ(view.output.find("密"), std::string::npos);
        // A replacement character would show that the cut split a character.
        EXPECT_EQ(view.output.find("\xEF\xBF\xBD"), std::string::npos) << "half a character at the end";
    }
}

// The board asks the log for its lost lines each time it is read. The count rises with no new
// Publish.
TEST(StatusBoard, TheLostLinesAreReadWhenTheAnswerIsMade)
{
    TextCodePage = kChineseCodePage;
    // A log whose every write fails, as a full disk does.
    TaskLogWriter log([](std::string_view) { return false; });
    StatusBoard board([&log] { return log.LinesLost(); });
    StatusKeeper keeper("1.2.3", kStarted);
    board.Publish(keeper.Snapshot());
    const LookUp lookUp = [&] { return StatusLook{board.Read(), LineState{}}; };
    const auto metricsSay = [&](std::uint64_t lost) {
        return AnswerRequest(Head(HeadState::Complete, "GET", "/metrics"), lookUp)
                   .find("\ndialserver_log_lines_lost_total " + std::to_string(lost) + "\n") != std::string::npos;
    };
    EXPECT_TRUE(metricsSay(0));
    // Nothing is published after the lines are lost.
    for (std::uint64_t lost = 1; lost <= 2; ++lost) {
        log.Record(ReconnectRecord());
        // Waits until the writer has tried the write. Otherwise the count could still be behind
        // when the answer is made.
        ASSERT_TRUE(log.AwaitTried(std::chrono::seconds(10)));
        EXPECT_TRUE(metricsSay(lost));
        const std::string status = AnswerRequest(Head(HeadState::Complete, "GET", "/status"), lookUp);
        // /status reads the same count as /metrics.
        EXPECT_EQ(Json::parse(status.substr(status.find("\r\n\r\n") + 4))["log_lines_lost"], lost);
    }
}

}  // namespace

// The pool's entry as /status, /metrics and the page show it: nothing
// without --redis, every field with it, and no secret anywhere.
PoolStatusView PublishedPool()
{
    // In order: redis, key, name, value, state, last_error, state_changed, errors, adds, removes,
    // as the JSON test below checks. The value's login is already masked.
    return {"redis://worker@10.9.0.1:6380/3",
            "adsl",
            "dial-07",
            "crawl:***@10.64.0.9:3128",
            "published",
            "WRONGTYPE Operation against a key holding the wrong kind of value",
            kTaskFinish,
            2,
            5,
            4};
}

// With no pool, the JSON field is null, no dialserver_pool_ family appears, and the page has no
// pool section.
TEST_F(StatusAnswers, WithoutThePoolThereIsNoPoolFamilyAndItsFieldIsNull)
{
    const StatusSnapshot snapshot = Kept().Snapshot();
    EXPECT_TRUE(Json::parse(StatusJson(snapshot, LineState{}))["pool"].is_null());
    const std::string metrics = MetricsText(snapshot, LineState{});
    EXPECT_EQ(metrics.find("dialserver_pool_"), std::string::npos);
    EXPECT_EQ(StatusPage(snapshot, LineState{}, kTaskFinish).find("id=\"pool\""), std::string::npos);
}

TEST_F(StatusAnswers, ThePoolIsShownInTheJsonTheMetricsAndThePage)
{
    StatusSnapshot snapshot = Kept().Snapshot();
    snapshot.pool = PublishedPool();
    // Every field is shown unchanged, and state_changed is rendered like the other stamps.
    const Json pool = Json::parse(StatusJson(snapshot, LineState{true, true, 0x0A400009}))["pool"];
    EXPECT_EQ(pool, Json::parse(R"({"redis": "redis://worker@10.9.0.1:6380/3", "key": "adsl", "name": "dial-07",
        "state": "published", "value": "crawl:***@10.64.0.9:3128",
        "last_error": "WRONGTYPE Operation against a key holding the wrong kind of value",
        "state_changed": "2024-03-07T14:06:42+08:00", "errors": 2, "adds": 5, "removes": 4})"));

    // Only "published" sets the gauge to 1. The pool samples and families come last in the metrics
    // text, as the tail slices below show.
    const struct {
        const char* state;
        const char* published;
    } states[] = {{"published", "1"},
                  {"removed", "0"},
                  {"waiting_for_proxy", "0"},
                  {"line_down", "0"},
                  {"redis_unreachable", "0"}};
    for (const auto& c : states) {
        SCOPED_TRACE(c.state);
        snapshot.pool->state = c.state;
        const MetricsLines lines = Lines(MetricsText(snapshot, LineState{}));
        // The last four samples: the pool's gauge, its errors, and its add and remove writes.
        const std::vector<std::string> tail(lines.samples.end() - 4, lines.samples.end());
        EXPECT_EQ(tail,
                  (std::vector<std::string>{
                      std::string("dialserver_pool_published ") + c.published, "dialserver_pool_errors_total 2",
                      "dialserver_pool_writes_total{op=\"add\"} 5", "dialserver_pool_writes_total{op=\"remove\"} 4"}));
        const std::vector<std::string> types(lines.types.end() - 3, lines.types.end());
        EXPECT_EQ(types,
                  (std::vector<std::string>{"dialserver_pool_published gauge", "dialserver_pool_errors_total counter",
                                            "dialserver_pool_writes_total counter"}));
        ASSERT_EQ(lines.help.size(), lines.types.size());
    }

    snapshot.pool = PublishedPool();
    snapshot.pool->value = "a<b>&\"c";
    // Now is 90000 ms after the state change, and the page shows 90 seconds as 1 minute.
    const std::string page = StatusPage(snapshot, LineState{}, WallTime{kTaskFinish.unixMilliseconds + 90000, 480});
    EXPECT_NE(page.find("id=\"pool-state\" class=\"up\">published · 1 分钟前 1 min ago<"), std::string::npos) << page;
    // <, >, & and " in the value are escaped for HTML, and the raw form must not appear.
    EXPECT_NE(page.find("a&lt;b&gt;&amp;&quot;c"), std::string::npos);
    EXPECT_EQ(page.find("a<b>"), std::string::npos);
    EXPECT_NE(page.find("redis://worker@10.9.0.1:6380/3 · adsl · dial-07"), std::string::npos);
}

// GET /proxy: the address only while the line is up on the address the proxy
// answered on and no task runs; the login never.
TEST_F(StatusAnswers, TheProxyIsNamedOnlyWhileItCanBeUsed)
{
    // Live line up on the same address the proxy answered on.
    const LineState up{true, true, 0x0A400009};
    TaskRecord running;
    running.seq = 3;
    running.taskCode = "3";
    const struct {
        const char* what;
        std::optional<ProxyView> proxy;
        LineState line;
        bool taskRuns;
        // A 200 needs all three: the line up, the proxy's answered address equal to the live
        // address, and no running task. Otherwise the answer is 503, and without a proxy port,
        // 404.
        const char* answer;
    } cases[] = {
        {"no --proxy-port", std::nullopt, up, false, "HTTP/1.1 404 Not Found\r\n"},
        {"up, the proxy answered", ProxyView{3128, 0x0A400009}, up, false,
         "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 15\r\n"
         "Cache-Control: no-store\r\nConnection: close\r\n\r\n10.64.0.9:3128\n"},
        {"the proxy not yet answered", ProxyView{3128, std::nullopt}, up, false,
         "HTTP/1.1 503 Service Unavailable\r\n"},
        {"it answered on the old address", ProxyView{3128, 0x0A400007}, up, false,
         "HTTP/1.1 503 Service Unavailable\r\n"},
        {"the line down", ProxyView{3128, 0x0A400009}, LineState{true, false, 0x0A400009}, false,
         "HTTP/1.1 503 Service Unavailable\r\n"},
        {"a task runs", ProxyView{3128, 0x0A400009}, up, true, "HTTP/1.1 503 Service Unavailable\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StatusKeeper keeper = Kept();
        if (c.taskRuns) keeper.TaskStarted(running);
        StatusSnapshot snapshot = keeper.Snapshot();
        snapshot.proxy = c.proxy;
        // The pool is set so the check below can show its value, with its login, never leaks into
        // /proxy.
        snapshot.pool = PublishedPool();
        const LookUp lookUp = [&] { return StatusLook{snapshot, c.line}; };
        const std::string answer = AnswerRequest(Head(HeadState::Complete, "GET", "/proxy"), lookUp);
        EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
        if (answer.starts_with("HTTP/1.1 200")) {
            EXPECT_EQ(answer, c.answer);
        }
        if (answer.starts_with("HTTP/1.1 503")) {
            // A 503 carries Retry-After: 5 and ends right after the headers, with no body.
            EXPECT_NE(answer.find("\r\nRetry-After: 5\r\n"), std::string::npos);
            EXPECT_TRUE(answer.ends_with("\r\n\r\n"));
        }
        EXPECT_EQ(answer.find("crawl"), std::string::npos);
        const std::string head = AnswerRequest(Head(HeadState::Complete, "HEAD", "/proxy"), lookUp);
        // HEAD gets the GET answer up to and including the blank line.
        EXPECT_EQ(head, answer.substr(0, answer.find("\r\n\r\n") + 4));
    }
}
