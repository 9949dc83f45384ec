// What one dial task did, as the task log and the status answer keep it.
#pragma once

#include "clock/wall_time.h"
#include "line/line_lookup.h"
#include "text/text_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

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
    // The shell's exit status of each command, in the order they ran (for
    // Reconnect the hang-up's, then the dial's); none for a command whose
    // shell did not start.
    std::vector<std::optional<std::uint32_t>> exitStatuses = {};
    // The line just before the first command and just after the last; not
    // looked at (none) unless the task's services read the line.
    std::optional<LineState> lineBefore = {};
    std::optional<LineState> lineAfter = {};
    // The start and the finish as another machine reads them; zero unless
    // the task's services have a wall clock.
    WallTime startedAt = {};
    WallTime finishedAt = {};
    // The password field's text as the task's dial read it; empty for a task
    // that does not dial. Kept so that those who write the output out can
    // leave it out; never written out itself.
    AnsiText password = {};
    // How long the task took, from the start's stamp to the finish's, on the
    // monotonic clock: a wall clock set during the task does not change it.
    // Zero unless the task's services have that clock.
    std::uint64_t durationMilliseconds = 0;
    // The task's number since the start, from 1; 0 unless the task's
    // services count the tasks.
    std::uint64_t seq = 0;
};

// A task succeeded when its last command (the dial, for Reconnect) ran and
// exited with status 0: the dialer's own word that it did what it was asked.
bool TaskSucceeded(const TaskRecord& record);

// Takes each task's record once the task has written FinishTime.
using TaskRecorder = std::function<void(const TaskRecord& record)>;
