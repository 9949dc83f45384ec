// The look at the line that keeps the pool's entry right while nothing else
// looks: every 5 s, on the window's thread, between tasks.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

inline constexpr UINT kPoolLookMilliseconds = 5000;

class PoolLookWindow {
public:
    // look runs at each tick, changed after each Nudge; null when the timer's
    // window could not be made.
    static std::unique_ptr<PoolLookWindow> Create(std::function<void()> look, std::function<void()> changed = {});
    // From any thread: runs changed on the window's thread, soon.
    void Nudge() const;
    ~PoolLookWindow();
    PoolLookWindow(const PoolLookWindow&) = delete;
    PoolLookWindow& operator=(const PoolLookWindow&) = delete;

private:
    PoolLookWindow(std::function<void()> look, std::function<void()> changed)
        : look_(std::move(look)), changed_(std::move(changed))
    {
    }
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    std::function<void()> look_;
    std::function<void()> changed_;
    HWND window_ = nullptr;
};
