// The three dial actions. Each stamps StartTime before its first command and
// FinishTime after its last, so the two stamps frame everything it ran.
#include "dial/dial_actions.h"

#include "dial/dial_command_lines.h"
#include "text/text_conversions.h"

namespace {

// One task from TaskCode to its record: the record is handed on only once
// FinishTime is written, so a log never shows a task the window has not.
class Task {
public:
    Task(DialForm& form, const char* taskCode, const DialServices& services, const AnsiText& client = {})
        : form_(form), services_(services)
    {
        record_.taskCode = taskCode;
        record_.client = client;
        if (services_.nextSeq) record_.seq = services_.nextSeq();
        form_.SetText(FormField::TaskCode, record_.taskCode);
        record_.startTime = Stamp(FormField::StartTime, record_.startedAt);
        startTick_ = Tick();
        record_.lineBefore = ReadLine();
        if (services_.taskStarted) services_.taskStarted(record_);
    }

    // Runs one command; gives its output and keeps its exit status.
    AnsiText Run(const AnsiText& command)
    {
        CommandResult result = services_.runCommand(command);
        record_.exitStatuses.push_back(result.exitStatus);
        return std::move(result.output);
    }

    // Dials with the fields read in this order, afresh for every dial, so that
    // what the user typed meanwhile is what runs; keeps the password it gave.
    AnsiText Dial()
    {
        AnsiText entryName = form_.GetText(FormField::EntryName);
        AnsiText userName = form_.GetText(FormField::UserName);
        record_.password = form_.GetText(FormField::Password);
        return Run(DialCommandLine(entryName, userName, record_.password));
    }

    void Finish(const AnsiText& output)
    {
        record_.output = output;
        record_.lineAfter = ReadLine();
        record_.finishTime = Stamp(FormField::FinishTime, record_.finishedAt);
        record_.durationMilliseconds = Tick() - startTick_;
        if (services_.recordTask) services_.recordTask(record_);
    }

private:
    AnsiText Stamp(FormField field, WallTime& wallTime)
    {
        AnsiText stamp = TimestampText(services_.now());
        if (services_.wallNow) wallTime = services_.wallNow();
        form_.SetText(field, stamp);
        return stamp;
    }

    std::uint64_t Tick() const { return services_.tickNow ? services_.tickNow() : 0; }

    std::optional<LineState> ReadLine() const
    {
        if (!services_.readLine) return std::nullopt;
        return services_.readLine(form_.GetText(FormField::EntryName));
    }

    DialForm& form_;
    const DialServices& services_;
    TaskRecord record_;
    std::uint64_t startTick_ = 0;
};

AnsiText ReadHangUpCommandLine(const DialForm& form)
{
    return HangUpCommandLine(form.GetText(FormField::EntryName));
}

}  // namespace

void Connect(DialForm& form, const DialServices& services)
{
    Task task(form, "1", services);
    const AnsiText output = task.Dial();
    form.SetText(FormField::ResultText, output);
    task.Finish(output);
}

void Disconnect(DialForm& form, const DialServices& services)
{
    Task task(form, "2", services);
    const AnsiText output = task.Run(ReadHangUpCommandLine(form));
    form.SetText(FormField::ResultText, output);
    task.Finish(output);
}

void Reconnect(DialForm& form, const DialServices& services, const AnsiText& client)
{
    Task task(form, "3", services, client);
    const AnsiText hangUpOutput = task.Run(ReadHangUpCommandLine(form));
    form.SetText(FormField::ResultText, hangUpOutput);
    const AnsiText dialOutput = task.Dial();
    form.AppendText(FormField::ResultText, dialOutput);
    task.Finish(ConcatTexts(hangUpOutput, dialOutput));
}
