// The status answer's server: a thread of its own that listens on the given
// address, serves each connection its one answer from the board's latest
// snapshot and the line as it reads it, and never touches the window.
#pragma once

#include "ipv4/ipv4_text.h"
#include "status/status_board.h"

#include <cstddef>
#include <memory>

// Connections held at once, all watched in one wait. A new one beyond them
// takes the place of the oldest that only waits (see StatusConnection's
// Yield), or is closed at once when none may give way. Each held connection
// costs a few hundred bytes here and a socket's buffers in the system.
inline constexpr std::size_t kMaxStatusConnections = 4096;
// Between two tries to listen while the address cannot be listened on.
inline constexpr unsigned kListenRetryMs = 3000;

class StatusResponder {
public:
    // Starts the thread, which listens as soon as it can. Null when the
    // thread or its wake-up socket could not be made.
    static std::unique_ptr<StatusResponder> Start(const Ipv4Endpoint& endpoint, const StatusBoard& board);
    // Wakes the thread, which closes every connection and its socket, and
    // waits for it to end.
    ~StatusResponder();
    StatusResponder(const StatusResponder&) = delete;
    StatusResponder& operator=(const StatusResponder&) = delete;

    struct Inside;

private:
    explicit StatusResponder(std::unique_ptr<Inside> inside);
    std::unique_ptr<Inside> inside_;
};
