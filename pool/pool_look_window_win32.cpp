// A message-only window that carries the pool's look timer.
#include "pool/pool_look_window_win32.h"

#include "owners/hidden_window_win32.h"

namespace {

constexpr wchar_t kWindowClass[] = L"DialServerPoolLook";
constexpr UINT_PTR kLookTimer = 1;
constexpr UINT kChangedMessage = WM_APP + 1;

}  // namespace

std::unique_ptr<PoolLookWindow> PoolLookWindow::Create(std::function<void()> look, std::function<void()> changed)
{
    std::unique_ptr<PoolLookWindow> timer(new PoolLookWindow(std::move(look), std::move(changed)));
    // HWND_MESSAGE makes a message-only window: it gets the timer and posted messages but is never
    // shown.
    timer->window_ = CreateHiddenWindow(kWindowClass, &WindowProc, HWND_MESSAGE);
    if (!timer->window_) return nullptr;
    // The object is on the window before the timer starts, so WindowProc finds it from the first
    // tick.
    SetWindowLongPtrW(timer->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(timer.get()));
    SetTimer(timer->window_, kLookTimer, kPoolLookMilliseconds, nullptr);
    return timer;
}

void PoolLookWindow::Nudge() const
{
    // PostMessageW queues without waiting, so changed_ runs later on the window's thread.
    PostMessageW(window_, kChangedMessage, 0, 0);
}

PoolLookWindow::~PoolLookWindow()
{
    if (!window_) return;
    KillTimer(window_, kLookTimer);
    // Cleared before DestroyWindow, so messages handled during destruction find no object and go
    // to DefWindowProcW.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

// noexcept: nothing may unwind through the window system.
LRESULT CALLBACK PoolLookWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    auto* timer = reinterpret_cast<PoolLookWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (timer && message == WM_TIMER && wParam == kLookTimer) {
        timer->look_();
        return 0;
    }
    if (timer && message == kChangedMessage) {
        // changed_ may be empty, as Create's default leaves it.
        if (timer->changed_) timer->changed_();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
