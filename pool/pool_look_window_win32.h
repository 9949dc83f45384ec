// The look at the line that keeps the pool's entry right while nothing else
// looks: every 5 s, on the window's thread, between tasks.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

inline constexpr UINT kPoolLookMilliseconds = 5000;

class PoolLookWindow {
public:
    // look runs at each tick; null when the timer's window could not be made.
    static std::unique_ptr<PoolLookWindow> Create(std::function<void()> look);
    ~PoolLookWindow();
    PoolLookWindow(const PoolLookWindow&) = delete;
    PoolLookWindow& operator=(const PoolLookWindow&) = delete;

private:
    explicit PoolLookWindow(std::function<void()> look) : look_(std::move(look)) {}
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;

    std::function<void()> look_;
    HWND window_ = nullptr;
};
