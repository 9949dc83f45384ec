// The snapshot's copy in and copy out, and the lost lines read when asked.
#include "status/status_board.h"

void StatusBoard::Publish(const StatusSnapshot& snapshot)
{
    const std::lock_guard<std::mutex> hold(lock_);
    snapshot_ = snapshot;
}

StatusSnapshot StatusBoard::Read() const
{
    StatusSnapshot snapshot;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        snapshot = snapshot_;
    }
    if (linesLost_) snapshot.logLinesLost = linesLost_();
    return snapshot;
}
