// The order of every step of the three dial actions, against a form that
// records each field operation and a runner and clock that play a script.
#include "dial/dial_actions.h"
#include "tests/support/recording_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

// ResultText holds something beforehand, so that a replaced output shows.
const RecordingForm::Texts kEarlierOutput = {{FormField::ResultText, "earlier output"}};

// Each clock reading is one second after the one before.
DateTime Reading(int index)
{
    return DateTimeFromCivil({2040, 7, 1, 8, 9, index});
}

std::string Stamp(int index)
{
    return TimestampText(Reading(index));
}

struct Script {
    Steps log;
    std::vector<AnsiText> outputs;
    std::size_t nextOutput = 0;
    int nextReading = 1;
    std::function<void()> duringFirstCommand;

    DialServices Services()
    {
        return {
            [this](const AnsiText& command) {
                log.push_back("run " + command);
                if (nextOutput == 0 && duringFirstCommand) duringFirstCommand();
                return nextOutput < outputs.size() ? outputs[nextOutput++] : AnsiText();
            },
            [this] {
                log.push_back("now");
                return Reading(nextReading++);
            },
        };
    }
};

using Action = void (*)(DialForm&, const DialServices&);

TEST(DialActions, RunTheirStepsInOrder)
{
    // One step a line, as the action takes them.
    // clang-format off
    const struct {
        const char* name;
        Action action;
        Steps expected;
    } cases[] = {
        {"Connect", &Connect,
         {"set TaskCode 1", "now", "set StartTime " + Stamp(1),
          "get EntryName", "get UserName", "get Password",
          "run cmd /c rasdial Velstrom QRZT4827 502937",
          "set ResultText first output",
          "now", "set FinishTime " + Stamp(2)}},
        {"Disconnect", &Disconnect,
         {"set TaskCode 2", "now", "set StartTime " + Stamp(1),
          "get EntryName",
          "run cmd /c rasdial Velstrom /disconnect",
          "set ResultText first output",
          "now", "set FinishTime " + Stamp(2)}},
        {"Reconnect", &Reconnect,
         {"set TaskCode 3", "now", "set StartTime " + Stamp(1),
          "get EntryName",
          "run cmd /c rasdial Velstrom /disconnect",
          "set ResultText first output",
          "get EntryName", "get UserName", "get Password",
          "run cmd /c rasdial Velstrom QRZT4827 502937",
          "append ResultText second output",
          "now", "set FinishTime " + Stamp(2)}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.outputs = {"first output", "second output"};
        RecordingForm form(script.log, RecordingForm::Reads::Logged, kEarlierOutput);
        c.action(form, script.Services());
        EXPECT_EQ(script.log, c.expected);
    }
}

TEST(DialActions, ReconnectDialsWithTheFieldsAsTheyStandAfterTheHangUp)
{
    Script script;
    RecordingForm form(script.log, RecordingForm::Reads::Logged, kEarlierOutput);
    script.duringFirstCommand = [&form] {
        form.Type(FormField::EntryName, "Other");
        form.Type(FormField::UserName, "");
        form.Type(FormField::Password, "secret");
    };
    Reconnect(form, script.Services());

    Steps commands;
    for (const std::string& step : script.log) {
        if (step.starts_with("run ")) commands.push_back(step);
    }
    EXPECT_EQ(commands, (Steps{"run cmd /c rasdial Velstrom /disconnect", "run cmd /c rasdial Other  secret"}));
}

TEST(DialActions, EmptyOutputEmptiesResultTextWhenSetAndAddsNothingWhenAppended)
{
    const struct {
        const char* name;
        Action action;
        std::vector<AnsiText> outputs;
        AnsiText result;
    } cases[] = {
        {"Connect, nothing printed", &Connect, {""}, ""},
        {"Disconnect, nothing printed", &Disconnect, {""}, ""},
        {"Reconnect, dial printed nothing", &Reconnect, {"hang-up\r\n", ""}, "hang-up\r\n"},
        {"Reconnect, hang-up printed nothing", &Reconnect, {"", "dial\r\n"}, "dial\r\n"},
        {"Reconnect, neither printed", &Reconnect, {"", ""}, ""},
        {"Reconnect, both printed", &Reconnect, {"hang-up\r\n", "dial\r\n"}, "hang-up\r\ndial\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.outputs = c.outputs;
        RecordingForm form(script.log, RecordingForm::Reads::Logged, kEarlierOutput);
        c.action(form, script.Services());
        EXPECT_EQ(form.Text(FormField::ResultText), c.result);
        EXPECT_EQ(form.Text(FormField::StartTime), Stamp(1));
        EXPECT_EQ(form.Text(FormField::FinishTime), Stamp(2));
    }
}

TEST(DialActions, HandTheirRecordOnOnceFinishTimeIsWritten)
{
    const struct {
        const char* name;
        std::function<void(DialForm&, const DialServices&)> action;
        std::string record;
    } cases[] = {
        {"Connect", [](DialForm& form, const DialServices& services) { Connect(form, services); },
         "record " + Stamp(1) + "|" + Stamp(2) + "|1||first output\r\n"},
        {"Disconnect", [](DialForm& form, const DialServices& services) { Disconnect(form, services); },
         "record " + Stamp(1) + "|" + Stamp(2) + "|2||first output\r\n"},
        {"Reconnect by its button", [](DialForm& form, const DialServices& services) { Reconnect(form, services); },
         "record " + Stamp(1) + "|" + Stamp(2) + "|3||first output\r\nsecond output"},
        {"Reconnect for a client",
         [](DialForm& form, const DialServices& services) { Reconnect(form, services, "10.0.0.7:50000"); },
         "record " + Stamp(1) + "|" + Stamp(2) + "|3|10.0.0.7:50000|first output\r\nsecond output"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        script.outputs = {"first output\r\n", "second output"};
        RecordingForm form(script.log, RecordingForm::Reads::NotLogged, kEarlierOutput);
        DialServices services = script.Services();
        services.recordTask = [&script](const TaskRecord& record) {
            script.log.push_back("record " + record.startTime + "|" + record.finishTime + "|" + record.taskCode + "|" +
                                 record.client + "|" + record.output);
        };
        c.action(form, services);

        ASSERT_GE(script.log.size(), 3u);
        EXPECT_EQ(script.log[script.log.size() - 2], "set FinishTime " + Stamp(2));
        EXPECT_EQ(script.log.back(), c.record);
        EXPECT_EQ(std::count_if(script.log.begin(), script.log.end(),
                                [](const std::string& step) { return step.starts_with("record "); }),
                  1);
    }
}

}  // namespace
