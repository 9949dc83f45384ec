// Whether a task did what it was asked.
#include "dial/task_record.h"

bool TaskSucceeded(const TaskRecord& record)
{
    return !record.exitStatuses.empty() && record.exitStatuses.back() == 0u;
}
