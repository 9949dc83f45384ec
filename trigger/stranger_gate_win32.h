// Strangers refused on a thread of their own: the trigger's waiting
// connections taken as fast as the system gives them, those from addresses
// the guard does not allow closed there, and the rest handed to the window.
#pragma once

#include "owners/win32_owners.h"
#include "trigger/trigger_guard.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

class StrangerGate {
public:
    // Takes every connection of listener from now on, on a thread of its
    // own. Each allowed one is queued and message posted to reportWindow
    // once for it. Null when the thread or its events could not be made;
    // the listener is then as it was.
    static std::unique_ptr<StrangerGate> Start(SOCKET listener, const TriggerGuard& guard, HWND reportWindow,
                                               UINT message);
    // Ends the thread and closes the connections still queued; the
    // listener stays the caller's.
    ~StrangerGate();
    StrangerGate(const StrangerGate&) = delete;
    StrangerGate& operator=(const StrangerGate&) = delete;

    SOCKET Listener() const { return listener_; }
    // The oldest allowed connection not yet taken, now the caller's.
    std::optional<SOCKET> Take();
    // Strangers closed since the start.
    std::uint64_t Refused() const { return refused_; }

private:
    StrangerGate(SOCKET listener, const TriggerGuard& guard, HWND reportWindow, UINT message);
    void Run() noexcept;
    // Takes what waits; false when the queue is full and the rest must wait.
    bool AcceptWaiting();

    const SOCKET listener_;
    const TriggerGuard guard_;
    const HWND reportWindow_;
    const UINT message_;
    UniqueHandle stop_;
    UniqueHandle waiting_;
    std::atomic<std::uint64_t> refused_{0};
    std::mutex lock_;
    std::deque<UniqueSocket> allowed_;
    std::thread thread_;
};
