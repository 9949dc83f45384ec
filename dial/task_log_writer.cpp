// The task log's thread and its bounded queue.
#include "dial/task_log_writer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

// Shared by the writer and its detached thread: the mutex guards the queue, waitingBytes,
// droppedSinceQueued and the three flags, while linesLost is atomic so that LinesLost reads it
// without the lock.
struct TaskLogWriter::State {
    struct Waiting {
        TaskRecord record;
        // Lines that found no room just before this one.
        std::uint64_t droppedBefore;
    };

    State(TaskLog::AppendLine append, std::size_t mostLines, std::size_t mostBytes)
        : log(std::move(append)), mostLines(mostLines), mostBytes(mostBytes)
    {
    }

    // The thread: writes each record in turn until told to end with nothing
    // left.
    void Write()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // Wakes for a new record or for the end; it breaks only once the queue is empty, so an
            // ending writer still drains what waits.
            changed.wait(lock, [this] { return ending || !waiting.empty(); });
            if (waiting.empty()) break;
            Waiting next = std::move(waiting.front());
            waiting.pop_front();
            // The bytes are freed as the record leaves the queue, not after its write, so Record
            // finds room again at once.
            waitingBytes -= next.record.output.size();
            writing = true;
            // The lock is dropped across the write so that Record never waits on the file; writing
            // keeps Tried false meanwhile.
            lock.unlock();
            // A failed line is counted here, and TaskLog also carries it onto the next line it
            // writes.
            if (!log.Record(next.record, next.droppedBefore)) ++linesLost;
            lock.lock();
            writing = false;
            changed.notify_all();
        }
        ended = true;
        changed.notify_all();
    }

    bool Tried() const { return waiting.empty() && !writing; }

    TaskLog log;  // the thread's alone
    const std::size_t mostLines;
    const std::size_t mostBytes;
    std::atomic<std::uint64_t> linesLost = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Waiting> waiting;
    std::size_t waitingBytes = 0;
    std::uint64_t droppedSinceQueued = 0;
    bool writing = false;
    bool ending = false;
    bool ended = false;
};

TaskLogWriter::TaskLogWriter(TaskLog::AppendLine append, std::size_t mostLines, std::size_t mostBytes,
                             std::chrono::milliseconds endWait)
    : state_(std::make_shared<State>(std::move(append), mostLines, mostBytes)), endWait_(endWait)
{
    // The thread holds its own copy of state_, so a write that never returns keeps State alive
    // after the writer is gone.
    std::thread([state = state_] { state->Write(); }).detach();
}

TaskLogWriter::~TaskLogWriter()
{
    std::unique_lock lock(state_->mutex);
    state_->ending = true;
    state_->changed.notify_all();
    // Bounded by endWait_: the destructor returns then even if ended is still false.
    state_->changed.wait_for(lock, endWait_, [this] { return state_->ended; });
}

void TaskLogWriter::Record(const TaskRecord& record)
{
    std::lock_guard lock(state_->mutex);
    State& state = *state_;
    // A record always fits an empty queue, however long its output.
    const bool room = state.waiting.empty() || (state.waiting.size() < state.mostLines &&
                                                state.waitingBytes + record.output.size() <= state.mostBytes);
    if (!room) {
        ++state.droppedSinceQueued;
        ++state.linesLost;
        return;
    }
    // The drops since the last queued record go with this one, and the count restarts at zero.
    state.waiting.push_back({record, std::exchange(state.droppedSinceQueued, 0)});
    state.waitingBytes += record.output.size();
    state.changed.notify_all();
}

std::uint64_t TaskLogWriter::LinesLost() const
{
    return state_->linesLost;
}

bool TaskLogWriter::AwaitTried(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(state_->mutex);
    // Write notifies after each record, so this wakes once the queue is empty and no write is
    // running.
    return state_->changed.wait_for(lock, timeout, [this] { return state_->Tried(); });
}
