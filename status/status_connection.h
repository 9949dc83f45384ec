// One connection to the status answer, from its accept to its close: the
// head read as bytes arrive, one answer sent as the peer takes it, then the
// rest of what the peer sends read and dropped until it closes, all within
// one deadline counted from the accept.
#pragma once

#include "status/request_head.h"
#include "status/status_answers.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// From the accept to the close, whatever the peer does: slow or silent
// clients and slow readers of the answer alike.
inline constexpr std::uint64_t kConnectionLifeMs = 5000;
// What is read and dropped after the answer before closing anyway.
inline constexpr std::size_t kMaxDrainedBytes = 64 * 1024;
// A head that comes in pieces is read as each piece arrives for its first
// few pieces, which is all a client that writes its request in parts
// needs; after them, no sooner than this long after the last read, so that
// a head sent a byte at a time costs one read per pause rather than one per
// byte, whatever the peer's pace.
inline constexpr int kPromptReads = 4;
inline constexpr std::uint64_t kSlowHeadPauseMs = 100;
// Only a connection open this long is closed to make room for another: a
// client that connects and sends its request a moment later (a batch of
// requests made first and sent after) is not shut out by its followers.
inline constexpr std::uint64_t kRoomGraceMs = 250;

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

    // Which connections go first when room is needed for another.
    enum class Yield {
        // Still sending its answer, or too young: never closed for room.
        Never,
        // No byte of a head yet, or only waiting for the peer's close after
        // the answer: closed first, the oldest first.
        Idle,
        // Part of a head in: closed once no idle one is left.
        PartHead,
    };

    explicit StatusConnection(std::uint64_t acceptedAtMs)
        : acceptedAtMs_(acceptedAtMs), deadlineMs_(acceptedAtMs + kConnectionLifeMs)
    {
    }

    Phase State() const { return phase_; }
    bool WantsToRead() const { return phase_ == Phase::Reading || phase_ == Phase::Draining; }
    bool WantsToSend() const { return phase_ == Phase::Sending; }
    std::uint64_t AcceptedAtMs() const { return acceptedAtMs_; }
    std::uint64_t DeadlineMs() const { return deadlineMs_; }
    // When the connection is next to be read if it wants to read: at once,
    // or later for a head that has come in many pieces.
    std::uint64_t ReadAtMs() const { return readAtMs_; }
    Yield YieldsRoom(std::uint64_t nowMs) const;

    // Bytes received at nowMs. Once they hold a whole head (or show it wrong
    // or too large) the answer is made, with lookUp for a right request.
    void Received(std::string_view bytes, const LookUp& lookUp, std::uint64_t nowMs);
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

    std::uint64_t acceptedAtMs_;
    std::uint64_t deadlineMs_;
    std::uint64_t readAtMs_ = 0;
    int reads_ = 0;
    Phase phase_ = Phase::Reading;
    // Made with the first bytes: a connection that only waits costs no more
    // than its few fields.
    std::unique_ptr<RequestHeadReader> head_;
    std::string answer_;
    std::size_t sent_ = 0;
    std::size_t drained_ = 0;
    bool shutSending_ = false;
};
