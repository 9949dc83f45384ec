// Keeps, on the window's thread, what the status answer shows of the tasks
// (the running one, the last one, the counts) and makes the snapshot.
#pragma once

#include "dial/task_record.h"
#include "status/status_snapshot.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

// A task's record as the answer shows it: texts in UTF-8, the output cut,
// the password the task dialed with taken out of it (PasswordSecrets).
TaskView TaskViewOf(const TaskRecord& record, bool finished);

class StatusKeeper {
public:
    StatusKeeper(std::string version, WallTime startedAt);

    void TaskStarted(const TaskRecord& record);
    void TaskFinished(const TaskRecord& record);

    // The entry, user and password fields as they stand (in TextCodePage).
    void SetForm(const AnsiText& entry, const AnsiText& user, const AnsiText& password = {});
    void SetListener(const ListenerView& listener) { snapshot_.listener = listener; }
    void SetLogLinesLost(std::uint64_t lost) { snapshot_.logLinesLost = lost; }
    void SetKeepUp(const std::optional<KeepUpView>& keepUp) { snapshot_.keepUp = keepUp; }
    void SetAddresses(std::vector<HeldAddress> addresses) { snapshot_.addresses = std::move(addresses); }
    // A task looked at the line at nowMs (monotonic); none: it did not look.
    void SetLineSeen(const std::optional<LineState>& line, std::uint64_t nowMs)
    {
        if (!line) return;
        snapshot_.lineSeen = line;
        snapshot_.lineSeenAtMs = nowMs;
    }
    void SetAddressMemory(bool fromLog, std::optional<std::string> notRead)
    {
        snapshot_.addressesFromLog = fromLog;
        snapshot_.addressesNotRead = std::move(notRead);
    }

    // What the answer shows, with the password field's texts taken out of
    // every text that a person typed or a dialer printed (PasswordSecrets).
    StatusSnapshot Snapshot() const;

private:
    StatusSnapshot snapshot_;
    void NoteAddress(const std::optional<LineState>& line);

    // The password field's texts in UTF-8; never in the snapshot.
    std::vector<std::string> passwordSecrets_;
    // The address the line was last seen on, at a task's start or end.
    std::optional<AddressV4> lastAddress_;
};
