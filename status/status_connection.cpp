// The phases of one status connection.
#include "status/status_connection.h"

#include <algorithm>
#include <utility>

StatusConnection::Yield StatusConnection::YieldsRoom(std::uint64_t nowMs) const
{
    if (nowMs < acceptedAtMs_ + kRoomGraceMs) return Yield::Never;
    if (phase_ == Phase::Draining || (phase_ == Phase::Reading && !head_)) return Yield::Idle;
    return phase_ == Phase::Reading ? Yield::PartHead : Yield::Never;
}

void StatusConnection::Received(std::string_view bytes, const LookUp& lookUp, std::uint64_t nowMs)
{
    if (phase_ == Phase::Draining) {
        drained_ += bytes.size();
        if (drained_ > kMaxDrainedBytes) phase_ = Phase::Closed;
        return;
    }
    if (phase_ != Phase::Reading || bytes.empty()) return;
    if (!head_) head_ = std::make_unique<RequestHeadReader>();
    // The reader takes only the bytes that are new, and stops at the bound.
    const RequestHead& head = head_->Add(bytes);
    if (head.state == HeadState::Incomplete) {
        if (++reads_ >= kPromptReads) readAtMs_ = nowMs + kSlowHeadPauseMs;
        return;
    }
    // What followed the head (a body, a pipelined request) is not read.
    Answer(AnswerRequest(head, lookUp));
}

void StatusConnection::PeerClosed()
{
    // A peer that shut its side after a whole head still gets its answer:
    // that head was answered when it arrived.
    if (phase_ == Phase::Reading || phase_ == Phase::Draining) phase_ = Phase::Closed;
}

std::string_view StatusConnection::Unsent() const
{
    return std::string_view(answer_).substr(sent_);
}

void StatusConnection::Sent(std::size_t count)
{
    if (phase_ != Phase::Sending) return;
    sent_ += std::min(count, answer_.size() - sent_);
    if (sent_ == answer_.size()) {
        phase_ = Phase::Draining;
        shutSending_ = true;
        std::string().swap(answer_);
        sent_ = 0;
    }
}

bool StatusConnection::TakeShutSending()
{
    return std::exchange(shutSending_, false);
}

void StatusConnection::TimePassed(std::uint64_t nowMs)
{
    if (nowMs >= deadlineMs_) phase_ = Phase::Closed;
}

void StatusConnection::Answer(std::string answer)
{
    head_.reset();
    readAtMs_ = 0;
    answer_ = std::move(answer);
    sent_ = 0;
    phase_ = Phase::Sending;
}
