// The three dial actions. Each stamps StartTime before its first command and
// FinishTime after its last, so the two stamps frame everything it ran.
#include "dial/dial_actions.h"

#include "dial/dial_command_lines.h"

namespace {

void Stamp(DialForm& form, FormField field, const DialServices& services)
{
    form.SetText(field, TimestampText(services.now()));
}

void BeginTask(DialForm& form, const char* taskCode, const DialServices& services)
{
    form.SetText(FormField::TaskCode, taskCode);
    Stamp(form, FormField::StartTime, services);
}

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
    BeginTask(form, "1", services);
    form.SetText(FormField::ResultText, services.runCommand(ReadDialCommandLine(form)));
    Stamp(form, FormField::FinishTime, services);
}

void Disconnect(DialForm& form, const DialServices& services)
{
    BeginTask(form, "2", services);
    form.SetText(FormField::ResultText, services.runCommand(ReadHangUpCommandLine(form)));
    Stamp(form, FormField::FinishTime, services);
}

void Reconnect(DialForm& form, const DialServices& services)
{
    BeginTask(form, "3", services);
    form.SetText(FormField::ResultText, services.runCommand(ReadHangUpCommandLine(form)));
    form.AppendText(FormField::ResultText, services.runCommand(ReadDialCommandLine(form)));
    Stamp(form, FormField::FinishTime, services);
}
