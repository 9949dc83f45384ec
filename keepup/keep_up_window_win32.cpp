// The keep-up schedule's timer and the look at the line, on the window's
// thread.
#include "keepup/keep_up_window_win32.h"

#include "keepup/dial_outcome.h"
#include "owners/hidden_window_win32.h"
#include "trigger/winsock_layer_win32.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr wchar_t kWindowClass[] = L"DialServerKeepUp";
constexpr UINT_PTR kLookTimer = 1;
// How soon a look that gave way to a waiting report comes again.
constexpr UINT kGiveWayMs = 100;

}  // namespace

KeepUpWindow::KeepUpWindow(std::uint32_t periodSeconds, KeepUpActions actions)
    : periodSeconds_(periodSeconds), schedule_(periodSeconds, GetTickCount64()), actions_(std::move(actions))
{
}

std::unique_ptr<KeepUpWindow> KeepUpWindow::Create(std::uint32_t periodSeconds, KeepUpActions actions)
{
    std::unique_ptr<KeepUpWindow> keepUp(new KeepUpWindow(periodSeconds, std::move(actions)));
    // A message-only window: it only carries the timer.
    keepUp->window_ = CreateHiddenWindow(kWindowClass, &WindowProc, HWND_MESSAGE);
    if (!keepUp->window_) return nullptr;
    SetWindowLongPtrW(keepUp->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(keepUp.get()));
    keepUp->ArmTimer();
    return keepUp;
}

KeepUpWindow::~KeepUpWindow()
{
    if (!window_) return;
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

// noexcept: nothing may unwind through the window system.
LRESULT CALLBACK KeepUpWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    auto* keepUp = reinterpret_cast<KeepUpWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (keepUp && message == WM_TIMER && wParam == kLookTimer) {
        keepUp->OnTimer();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void KeepUpWindow::OnTimer()
{
    // A timer comes only when no input and no posted message of the window's
    // own waits; a timer that was due during a task comes after it, when that
    // task's end may have moved the look. The listener's reports wait longer
    // than timers (until nothing else does): a look that finds one waiting
    // gives way and comes again a moment later, so a trigger still goes
    // first, and its Reconnect may bring the line up by itself.
    MSG report;
    if (PeekMessageW(&report, nullptr, kFirstReportMessage, kLastReportMessage, PM_NOREMOVE | PM_NOYIELD)) {
        SetTimer(window_, kLookTimer, kGiveWayMs, nullptr);
        return;
    }
    const SteadyMilliseconds now = GetTickCount64();
    if (schedule_.LookDue(now) && actions_.lineUp) {
        if (schedule_.LineLookedAt(now, actions_.lineUp()) && actions_.connect) {
            // Its click is keep-up's own: while stopped, it must not count as
            // the person's and lift the stop before its dial has shown
            // anything.
            ++ownClicks_;
            actions_.connect();
        }
        Changed();
    }
    ArmTimer();
}

void KeepUpWindow::TaskFinished(const TaskRecord& record)
{
    if (!EndedWithDial(record)) return;
    // The dial is the last command.
    const std::optional<std::uint32_t> status = record.exitStatuses.empty() ? std::nullopt : record.exitStatuses.back();
    schedule_.DialEnded(GetTickCount64(), DialBroughtLineUp(record), status);
    ArmTimer();
}

void KeepUpWindow::FieldEdited()
{
    schedule_.FieldEdited(GetTickCount64());
    ArmTimer();
    Changed();
}

void KeepUpWindow::ButtonClicked()
{
    if (ownClicks_ > 0) {
        --ownClicks_;
        return;
    }
    const bool stopped = schedule_.Stopped();
    schedule_.ButtonClicked(GetTickCount64());
    if (!stopped) return;
    ArmTimer();
    Changed();
}

void KeepUpWindow::Changed()
{
    if (actions_.changed) actions_.changed();
}

void KeepUpWindow::ArmTimer()
{
    const SteadyMilliseconds now = GetTickCount64();
    const SteadyMilliseconds due = schedule_.DueAt();
    // At least the system's shortest timer; the schedule's waits are far
    // below the longest.
    const UINT wait =
        static_cast<UINT>(std::clamp<std::uint64_t>(due > now ? due - now : 0, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM));
    // Setting it again replaces the timer and restarts its count.
    SetTimer(window_, kLookTimer, wait, nullptr);
}
