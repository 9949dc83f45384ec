// Connect, Disconnect and Reconnect: what each runs and the order in which it
// fills the form's fields.
#pragma once

#include "clock/timestamp.h"
#include "dial/task_record.h"
#include "form/dial_form.h"

#include <functional>

// What an action needs besides the form: a way to run a command line to its
// end and get its output, and the clock for the time stamps; and, when the
// tasks are logged, where each task's record goes (without one, nothing is
// recorded).
struct DialServices {
    std::function<AnsiText(const AnsiText& command)> runCommand;
    std::function<DateTime()> now;
    TaskRecorder recordTask = {};
};

// TaskCode "1": dials the entry with the user name and password.
void Connect(DialForm& form, const DialServices& services);
// TaskCode "2": hangs the entry up.
void Disconnect(DialForm& form, const DialServices& services);
// TaskCode "3": hangs the entry up, then dials it again with the fields read
// afresh; ResultText shows both outputs back to back. client names, in the
// task's record, the client whose bytes asked for it.
void Reconnect(DialForm& form, const DialServices& services, const AnsiText& client);
// The same for the button: no client.
inline void Reconnect(DialForm& form, const DialServices& services)
{
    Reconnect(form, services, {});
}
