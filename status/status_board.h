// The latest snapshot, shared between the window's thread, which publishes
// it, and the responder's thread, which reads it. Each side only copies
// under the lock, so neither ever waits on the other for longer than a copy.
#pragma once

#include "status/status_snapshot.h"

#include <mutex>

class StatusBoard {
public:
    void Publish(const StatusSnapshot& snapshot);
    StatusSnapshot Read() const;

private:
    mutable std::mutex lock_;
    StatusSnapshot snapshot_;
};
