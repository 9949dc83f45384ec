// Sent messages from another program at a steady pace.
#include "tests/support/window_pinger.h"

namespace {

// Longer than any run the tests hold, so that a ping sent during one still
// waits in the queue when it ends.
constexpr DWORD kAnswerTimeoutMs = 5000;
// Long enough for a ping to have reached the program's queue.
constexpr ULONGLONG kSettledMs = 50;
constexpr DWORD kPollMs = 5;

}  // namespace

WindowPinger::WindowPinger(HWND window, DWORD intervalMs) : window_(window), intervalMs_(intervalMs)
{
    thread_ = std::thread([this] {
        while (!stop_) {
            DWORD_PTR ignored = 0;
            waitingSince_ = GetTickCount64();
            if (SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs, &ignored)) ++answered_;
            waitingSince_ = 0;
            Sleep(intervalMs_);
        }
    });
}

WindowPinger::~WindowPinger()
{
    Stop();
}

bool WindowPinger::AwaitWaitingPing(DWORD timeoutMs) const
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const ULONGLONG since = waitingSince_;
        if (since != 0 && GetTickCount64() >= since + kSettledMs) return true;
        if (GetTickCount64() > deadline) return false;
        Sleep(kPollMs);
    }
}

void WindowPinger::Stop()
{
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}
