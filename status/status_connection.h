// One connection to the status answer, from its accept to its close: the
// head read as bytes arrive, one answer sent as the peer takes it, then the
// rest of what the peer sends read and dropped until it closes, all within
// one deadline counted from the accept.
#pragma once

#include "status/request_head.h"
#include "status/status_answers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// From the accept to the close, whatever the peer does: slow or silent
// clients and slow readers of the answer alike.
inline constexpr std::uint64_t kConnectionLifeMs = 5000;
// What is read and dropped after the answer before closing anyway.
inline constexpr std::size_t kMaxDrainedBytes = 64 * 1024;

class StatusConnection {
public:
    enum class Phase {
        // Reading the head.
        Reading,
        // Sending the answer.
        Sending,
        // The answer is sent and the sending side shut: reading until the
        // peer closes, so that bytes it sent after its head do not turn the
        // close into a reset that could take the answer with it.
        Draining,
        Closed,
    };

    explicit StatusConnection(std::uint64_t acceptedAtMs) : deadlineMs_(acceptedAtMs + kConnectionLifeMs) {}

    Phase State() const { return phase_; }
    bool WantsToRead() const { return phase_ == Phase::Reading || phase_ == Phase::Draining; }
    bool WantsToSend() const { return phase_ == Phase::Sending; }
    std::uint64_t DeadlineMs() const { return deadlineMs_; }

    // Bytes received. Once they hold a whole head (or show it wrong or too
    // large) the answer is made, with lookUp for a right request.
    void Received(std::string_view bytes, const LookUp& lookUp);
    // The peer closed its sending side (or the connection failed).
    void PeerClosed();
    // What is still to be sent.
    std::string_view Unsent() const;
    // count bytes of Unsent() went out. When the last did, the caller shuts
    // its sending side down (ShutSending() tells it once).
    void Sent(std::size_t count);
    // True once, right after the whole answer went out.
    bool TakeShutSending();
    // Sending failed: nothing more can go out.
    void SendFailed() { phase_ = Phase::Closed; }
    // Closes when nowMs is at or past the deadline.
    void TimePassed(std::uint64_t nowMs);

private:
    void Answer(std::string answer);

    std::uint64_t deadlineMs_;
    Phase phase_ = Phase::Reading;
    RequestHeadReader head_;
    std::string answer_;
    std::size_t sent_ = 0;
    std::size_t drained_ = 0;
    bool shutSending_ = false;
};
