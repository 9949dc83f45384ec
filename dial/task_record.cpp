// Whether a task did what it was asked, and if not, why.
#include "dial/task_record.h"

TaskFailure TaskFailureOf(const TaskRecord& record)
{
    // A rotation's own verdict takes precedence over the statuses and the line.
    if (record.failure != TaskFailure::None) return record.failure;
    const bool hangUp = record.taskCode == "2";
    // An absent status compares unequal to 0, so a shell that did not start counts as a failure,
    // as does a task with no statuses.
    if (record.exitStatuses.empty() || record.exitStatuses.back() != 0u) {
        return hangUp ? TaskFailure::HangUpFailed : TaskFailure::DialFailed;
    }
    // Only a dialing task is judged by the line, and only where it was looked at: statuses {0,0}
    // with the line down after a Reconnect give LineDown.
    if (!hangUp && record.lineAfter && !record.lineAfter->up) return TaskFailure::LineDown;
    return TaskFailure::None;
}

bool TaskSucceeded(const TaskRecord& record)
{
    return TaskFailureOf(record) == TaskFailure::None;
}

const char* TaskFailureName(TaskFailure failure)
{
    switch (failure) {
    case TaskFailure::None: return nullptr;
    case TaskFailure::DialFailed: return "dial_failed";
    case TaskFailure::HangUpFailed: return "hang_up_failed";
    case TaskFailure::LineDown: return "line_down";
    case TaskFailure::AdapterNotFound: return "adapter_not_found";
    case TaskFailure::SameAddress: return "same_address";
    case TaskFailure::Closed: return "closed";
    }
    return nullptr;
}

std::string ExitStatusesText(std::span<const std::optional<std::uint32_t>> statuses, std::string_view separator,
                             std::string_view notStarted)
{
    std::string text;
    for (const std::optional<std::uint32_t>& status : statuses) {
        // {0, none, 691} with "," and "-" gives "0,-,691".
        if (!text.empty()) text += separator;
        text += status ? std::to_string(*status) : std::string(notStarted);
    }
    return text;
}
