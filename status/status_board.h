// The latest snapshot, shared between the window's thread, which publishes
// it, and the responder's thread, which reads it. Each side only copies
// under the lock, so neither ever waits on the other for longer than a copy.
#pragma once

#include "status/status_snapshot.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

class StatusBoard {
public:
    // linesLost: the task log's count of lost lines, read on the reader's
    // thread each time; without it the snapshot's own count stands.
    explicit StatusBoard(std::function<std::uint64_t()> linesLost = {}) : linesLost_(std::move(linesLost)) {}

    void Publish(const StatusSnapshot& snapshot);
    // The latest snapshot, with the lost lines as they stand now: a line
    // lost hours after the last publish is in the next answer.
    StatusSnapshot Read() const;

private:
    const std::function<std::uint64_t()> linesLost_;
    mutable std::mutex lock_;
    StatusSnapshot snapshot_;
};
