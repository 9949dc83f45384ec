// The task log: one line per dial task, the line's format, and the count of
// lines that could not be written, which the next written line carries.
#pragma once

#include "dial/task_record.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

// One record as one line of UTF-8 ended by CR LF. Fields, separated by tabs:
// start stamp, finish stamp, task code, client, output, how many lines were
// lost just before this one, the commands' exit statuses ("0,691"; "-" for a
// shell that did not start), and the line's address before and after the
// task (empty while it was down or not looked at), the task's number since
// the program started, and its start and finish in ISO 8601 with the offset
// of that moment (empty without a wall clock). Backslash, CR, LF and tab
// are written \\, \r, \n and \t, any other control byte \xHH, so a record
// never spans lines and a field never holds a tab. The password the task
// dialed with, as the shells made it, is taken out of the output
// (PasswordSecrets).
std::string TaskLogLine(const TaskRecord& record, std::uint64_t linesLostBefore);

class TaskLog {
public:
    // Appends one whole line; false when it could not. Never retried.
    using AppendLine = std::function<bool(std::string_view line)>;

    explicit TaskLog(AppendLine append) : append_(std::move(append)) {}

    // Writes the record's line; droppedBefore lines were lost just before it
    // without having been tried (they found no room to wait). False when the
    // line could not be written.
    bool Record(const TaskRecord& record, std::uint64_t droppedBefore = 0);
    // Lines lost since the last line written.
    std::uint64_t LinesLost() const { return linesLost_; }

private:
    AppendLine append_;
    std::uint64_t linesLost_ = 0;
};
