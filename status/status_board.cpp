// The snapshot's copy in and copy out.
#include "status/status_board.h"

void StatusBoard::Publish(const StatusSnapshot& snapshot)
{
    const std::lock_guard<std::mutex> hold(lock_);
    snapshot_ = snapshot;
}

StatusSnapshot StatusBoard::Read() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return snapshot_;
}
