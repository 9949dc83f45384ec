// Connect, Disconnect and Reconnect: what each runs and the order in which it
// fills the form's fields.
#pragma once

#include "clock/timestamp.h"
#include "clock/wall_time.h"
#include "dial/address_memory.h"
#include "dial/task_record.h"
#include "form/dial_form.h"
#include "line/line_lookup.h"
#include "runner/command_runner.h"

#include <functional>

// What an action needs besides the form: a way to run a command line to its
// end and get its output (and exit status, where the runner knows it), and
// the clock for the time stamps. The rest is for whoever watches the tasks;
// each is optional, and without it that part is left out:
// - recordTask takes each task's record once FinishTime is written;
// - taskStarted takes the record as it stands once StartTime is written
//   and the line has been looked at, before the first command runs;
// - readLine looks at the line named by the entry field, just before the
//   first command and just after the last;
// - wallNow reads the clock for the record's start and finish;
// - tickNow reads the monotonic clock (milliseconds) for the record's
//   duration;
// - nextSeq gives each task its number, as it starts;
// - addresses keeps every address the line is seen with (it needs wallNow);
// - newAddressTries (1 to 10; 0 for none) makes a Reconnect a rotation:
//   while its dial leaves the line on the address it had before, or on one
//   it held within the day (from addresses), or fails, it hangs up, pauses
//   and dials again, up to that many more times;
// - pause waits that long while the window lives on; false when the
//   rotation is to end now (the window is being closed). Without it a
//   rotation does not wait.
// - beforeHangUp runs just before each hang-up command (the pool takes the
//   line's entry out then).
struct DialServices {
    std::function<CommandResult(const AnsiText& command)> runCommand;
    std::function<DateTime()> now;
    TaskRecorder recordTask = {};
    TaskRecorder taskStarted = {};
    std::function<LineState(const AnsiText& entryField)> readLine = {};
    std::function<WallTime()> wallNow = {};
    std::function<std::uint64_t()> tickNow = {};
    std::function<std::uint64_t()> nextSeq = {};
    AddressMemory* addresses = nullptr;
    std::uint32_t newAddressTries = 0;
    std::function<bool(std::uint64_t milliseconds)> pause = {};
    std::function<void()> beforeHangUp = {};
};

// TaskCode "1": dials the entry with the user name and password.
void Connect(DialForm& form, const DialServices& services);
// TaskCode "2": hangs the entry up.
void Disconnect(DialForm& form, const DialServices& services);
// TaskCode "3": hangs the entry up, then dials it again with the fields read
// afresh; ResultText shows both outputs back to back. With newAddressTries,
// every further try's hang-up and dial follow, each after a line that names
// the try. client names, in the
// task's record, the client whose bytes asked for it.
void Reconnect(DialForm& form, const DialServices& services, const AnsiText& client);
// The same for the button: no client.
inline void Reconnect(DialForm& form, const DialServices& services)
{
    Reconnect(form, services, {});
}
