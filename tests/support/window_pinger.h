// Another program's sent messages, as a monitoring tool sends them to see
// whether a window is hung: a message every so often with SendMessageTimeout.
// They reach the program whenever it looks at its queue, ahead of everything
// posted and of input.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

class WindowPinger {
public:
    // Sends WM_NULL to the window every intervalMs from a thread of its own,
    // each waiting up to five seconds for the answer, until stopped.
    WindowPinger(HWND window, DWORD intervalMs);
    ~WindowPinger();
    WindowPinger(const WindowPinger&) = delete;
    WindowPinger& operator=(const WindowPinger&) = delete;

    // Pings the window has answered so far.
    int Answered() const { return answered_; }
    // Waits until a ping has waited for an answer for a while, so that the
    // program, busy meanwhile, finds it in its queue when it next looks;
    // false after timeoutMs.
    bool AwaitWaitingPing(DWORD timeoutMs) const;
    void Stop();

private:
    const HWND window_;
    const DWORD intervalMs_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    // When the ping that waits for its answer was sent; 0 while none waits.
    std::atomic<ULONGLONG> waitingSince_{0};
    std::thread thread_;
};
