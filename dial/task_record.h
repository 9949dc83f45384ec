// What one dial task did, as the task log and the status answer keep it.
#pragma once

#include "clock/wall_time.h"
#include "line/line_lookup.h"
#include "text/text_types.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Why a task failed; None for one that succeeded.
enum class TaskFailure {
    None,
    // The dial (the last command) exited with a status other than 0, or its
    // shell did not start.
    DialFailed,
    // The hang-up of a Disconnect did.
    HangUpFailed,
    // The dial exited 0, but the line was not up just after.
    LineDown,
    // A rotation's dial exited 0, but no adapter of the entry's name came
    // within the seconds it waits for the address: the connection goes by
    // another name, and dialing again cannot help.
    AdapterNotFound,
    // A rotation's tries ran out with the line on an address it held before.
    SameAddress,
    // The window was closed during a pause of a rotation.
    Closed,
};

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
    // How many times the task dialed: 1 for Connect and Reconnect, more for
    // a Reconnect that dialed again for a new address, 0 for Disconnect.
    std::uint32_t tries = 0;
    // A rotation's own verdict; None leaves it to the exit status and the
    // line (TaskFailureOf).
    TaskFailure failure = TaskFailure::None;
    // Of the duration, the time its commands ran and the time a rotation
    // paused (and looked again for the address), on the same clock: the
    // rest is the program's own. Counted only with a new-address count.
    std::uint64_t commandMilliseconds = 0;
    std::uint64_t pausedMilliseconds = 0;
};

// Why the task failed. Its last command (the dial, for Reconnect) has to
// have run and exited with status 0, the dialer's own word that it did what
// it was asked; and where the line was looked at, a task that dialed has to
// have left it up, as keep-up judges a dial too.
TaskFailure TaskFailureOf(const TaskRecord& record);
bool TaskSucceeded(const TaskRecord& record);
// The failure as the status answer names it ("dial_failed", "hang_up_failed",
// "line_down", "adapter_not_found", "same_address", "closed"); null for None.
const char* TaskFailureName(TaskFailure failure);

// The exit statuses as text, in order, joined by the separator; a command
// whose shell did not start as notStarted; empty for none.
std::string ExitStatusesText(std::span<const std::optional<std::uint32_t>> statuses, std::string_view separator,
                             std::string_view notStarted);

// Takes each task's record once the task has written FinishTime.
using TaskRecorder = std::function<void(const TaskRecord& record)>;
