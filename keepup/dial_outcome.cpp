// What a finished task tells the keep-up schedule.
#include "keepup/dial_outcome.h"

bool EndedWithDial(const TaskRecord& record)
{
    return record.taskCode == "1" || record.taskCode == "3";
}

bool DialBroughtLineUp(const TaskRecord& record)
{
    return TaskSucceeded(record) && record.lineAfter && record.lineAfter->up;
}
