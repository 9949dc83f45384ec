// The task log written from a thread of its own, so that a file that is
// slow or stuck (a network share whose server has gone away, a file another
// program holds) never holds the window: the window's thread hands each
// record over and goes on.
#pragma once

#include "dial/task_log.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

class TaskLogWriter {
public:
    // Records wait in a queue of at most this many lines and bytes of
    // output; one that finds no room is lost, and the next line written
    // counts it with the lines that could not be written.
    static constexpr std::size_t kMostWaitingLines = 64;
    static constexpr std::size_t kMostWaitingBytes = 8 * 1024 * 1024;
    // How long the end waits for the lines still waiting to be written.
    static constexpr std::chrono::milliseconds kEndWait{3000};

    explicit TaskLogWriter(TaskLog::AppendLine append, std::size_t mostLines = kMostWaitingLines,
                           std::size_t mostBytes = kMostWaitingBytes, std::chrono::milliseconds endWait = kEndWait);
    // Writes what waits, for at most endWait; a write still stuck then is
    // left to end with the process.
    ~TaskLogWriter();
    TaskLogWriter(const TaskLogWriter&) = delete;
    TaskLogWriter& operator=(const TaskLogWriter&) = delete;

    // Hands the record over; never waits for the file.
    void Record(const TaskRecord& record);
    // Lines lost since the start: those that found no room and those that
    // could not be written.
    std::uint64_t LinesLost() const;
    // Waits until every record handed over so far has been tried; false
    // after the timeout.
    bool AwaitTried(std::chrono::milliseconds timeout) const;

private:
    struct State;
    // Shared with the thread, which may outlive this object when a write
    // never returns.
    std::shared_ptr<State> state_;
    std::chrono::milliseconds endWait_;
};
