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
        : form_(form), services_(services), taskCode_(taskCode), client_(client)
    {
        form_.SetText(FormField::TaskCode, taskCode_);
        startTime_ = Stamp(FormField::StartTime);
    }

    void Finish(const AnsiText& output)
    {
        const AnsiText finishTime = Stamp(FormField::FinishTime);
        if (services_.recordTask) services_.recordTask({startTime_, finishTime, taskCode_, client_, output});
    }

private:
    AnsiText Stamp(FormField field)
    {
        AnsiText stamp = TimestampText(services_.now());
        form_.SetText(field, stamp);
        return stamp;
    }

    DialForm& form_;
    const DialServices& services_;
    AnsiText taskCode_;
    AnsiText client_;
    AnsiText startTime_;
};

// The fields are read in this order, and read again for every command, so
// that what the user typed meanwhile is what runs.
AnsiText ReadDialCommandLine(const DialForm& form)
{
    AnsiText entryName = form.GetText(FormField::EntryName);
    AnsiText userName = form.GetText(FormField::UserName);
    AnsiText password = form.GetText(FormField::Password);
    return DialCommandLine(entryName, userName, password);
}

AnsiText ReadHangUpCommandLine(const DialForm& form)
{
    return HangUpCommandLine(form.GetText(FormField::EntryName));
}

}  // namespace

void Connect(DialForm& form, const DialServices& services)
{
    Task task(form, "1", services);
    const AnsiText output = services.runCommand(ReadDialCommandLine(form));
    form.SetText(FormField::ResultText, output);
    task.Finish(output);
}

void Disconnect(DialForm& form, const DialServices& services)
{
    Task task(form, "2", services);
    const AnsiText output = services.runCommand(ReadHangUpCommandLine(form));
    form.SetText(FormField::ResultText, output);
    task.Finish(output);
}

void Reconnect(DialForm& form, const DialServices& services, const AnsiText& client)
{
    Task task(form, "3", services, client);
    const AnsiText hangUpOutput = services.runCommand(ReadHangUpCommandLine(form));
    form.SetText(FormField::ResultText, hangUpOutput);
    const AnsiText dialOutput = services.runCommand(ReadDialCommandLine(form));
    form.AppendText(FormField::ResultText, dialOutput);
    task.Finish(ConcatTexts(hangUpOutput, dialOutput));
}
