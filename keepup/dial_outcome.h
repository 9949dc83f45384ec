// What a finished task tells the keep-up schedule: whether its last command
// dialed, and whether the line came up by it.
#pragma once

#include "dial/task_record.h"

// Connect and Reconnect end with a dial; Disconnect does not.
bool EndedWithDial(const TaskRecord& record);
// The dialer exited 0 and the line was seen up just after. An exit 0 after
// which the line is still not seen (the entry's adapter under another name)
// counts as a failure, so that the looks never dial without pause.
bool DialBroughtLineUp(const TaskRecord& record);
