// A client of the program that keeps sending until it is stopped: a trickle of
// one byte at a time with a pause after each, or a flood of blocks as fast as
// the connection takes them.
#pragma once

#include "owners/win32_owners.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

class StreamingClient {
public:
    // Connects at once, then sends on a thread of its own: one byte every
    // pauseMs, or with pauseMs 0 blocks of 64 KiB without pause, until limit
    // bytes have gone or it is stopped.
    explicit StreamingClient(DWORD pauseMs, std::size_t limit = SIZE_MAX);
    // Stops and hangs up.
    ~StreamingClient();
    StreamingClient(const StreamingClient&) = delete;
    StreamingClient& operator=(const StreamingClient&) = delete;

    // Whether it connected at the start, stopped or not.
    bool Connected() const { return connected_; }
    std::size_t Sent() const { return sent_; }
    // Sending ends within a pause or a blocked send's 200 ms; hangs up.
    void Stop();

private:
    void Trickle();
    void Flood();

    const DWORD pauseMs_;
    const std::size_t limit_;
    UniqueSocket client_;
    const bool connected_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> sent_{0};
    std::thread thread_;
};
