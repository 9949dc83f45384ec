// What one dial task did, as the task log keeps it.
#pragma once

#include "text/text_types.h"

#include <functional>

// Texts in TextCodePage, exactly as the task wrote them into the window.
struct TaskRecord {
    AnsiText startTime;
    AnsiText finishTime;
    AnsiText taskCode;
    // The ClientAddressText of the client whose bytes started the task;
    // empty for a button's task.
    AnsiText client;
    // Everything the dialer printed, as ResultText shows it (for Reconnect
    // both outputs back to back).
    AnsiText output;
};

// Takes each task's record once the task has written FinishTime.
using TaskRecorder = std::function<void(const TaskRecord& record)>;
