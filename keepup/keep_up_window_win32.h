// Keeps the line up on the window's thread: a hidden window of its own whose
// timer looks at the line when the schedule says, and asks for the Connect
// task when the line is down.
#pragma once

#include "dial/task_record.h"
#include "keepup/keep_up_schedule.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>

struct KeepUpActions {
    // Looks at the line now: whether it is up.
    std::function<bool()> lineUp;
    // Asks for the Connect task exactly as its button does; it runs once the
    // person's input and the reports already waiting have been served.
    std::function<void()> connect;
};

class KeepUpWindow {
public:
    // Null when the window cannot be created.
    static std::unique_ptr<KeepUpWindow> Create(std::uint32_t periodSeconds, KeepUpActions actions);
    ~KeepUpWindow();
    KeepUpWindow(const KeepUpWindow&) = delete;
    KeepUpWindow& operator=(const KeepUpWindow&) = delete;

    // Every finished task's record; those that ended with a dial set the
    // next look.
    void TaskFinished(const TaskRecord& record);

private:
    KeepUpWindow(std::uint32_t periodSeconds, KeepUpActions actions);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void OnTimer();
    void ArmTimer();

    KeepUpSchedule schedule_;
    KeepUpActions actions_;
    HWND window_ = nullptr;
};
