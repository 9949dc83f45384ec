// Keeps the line up on the window's thread: a hidden window of its own whose
// timer looks at the line when the schedule says, and asks for the Connect
// task when the line is down and the person is not typing.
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
    // Called after the schedule changed: a look, a dial's end, a stop or a
    // start again. May be empty.
    std::function<void()> changed;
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
    // The person changed a field of the form, or clicked a button.
    void FieldEdited();
    void ButtonClicked();

    const KeepUpSchedule& Schedule() const { return schedule_; }
    std::uint32_t PeriodSeconds() const { return periodSeconds_; }

private:
    KeepUpWindow(std::uint32_t periodSeconds, KeepUpActions actions);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept;
    void OnTimer();
    void ArmTimer();
    void Changed();

    std::uint32_t periodSeconds_;
    KeepUpSchedule schedule_;
    KeepUpActions actions_;
    HWND window_ = nullptr;
    // Connect clicks asked for by the looks and not yet seen back.
    std::uint32_t ownClicks_ = 0;
};
