// Real keys and clicks on the program's window.
#include "tests/support/program_input.h"

#include "app/focus_order.h"

namespace {

// A short pause, since focus moves within milliseconds of the input that causes it.
constexpr DWORD kPollIntervalMs = 2;

DWORD ThreadOf(const RunningProgram& program)
{
    return GetWindowThreadProcessId(program.Window(), nullptr);
}

}  // namespace

bool BringProgramForward(const RunningProgram& program, DWORD timeoutMs)
{
    return program.Window() && BringForward(program.Window(), timeoutMs);
}

std::optional<FormItem> FocusedItem(const RunningProgram& program)
{
    const HWND focus = FocusOfThread(ThreadOf(program));
    // Only direct children of the program's window count; any other focus, or none, gives nothing.
    if (!focus || GetParent(focus) != program.Window()) return std::nullopt;
    return ItemOfControlId(GetDlgCtrlID(focus));
}

bool AwaitFocus(const RunningProgram& program, FormItem item, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // An empty reading never equals item, so having no focus keeps the wait going.
    while (FocusedItem(program) != item) {
        if (GetTickCount64() > deadline) return false;
        Sleep(kPollIntervalMs);
    }
    return true;
}

void ClickItem(const RunningProgram& program, FormItem item)
{
    ClickAt(MiddleOf(GetDlgItem(program.Window(), ControlIdOf(item))));
}

bool TabMovesFocus(const RunningProgram& program, DWORD timeoutMs)
{
    // The target is worked out from the focus before the key goes down; with no focus, NextFocus
    // is given nothing.
    const FormItem next = NextFocus(FocusedItem(program), FocusDirection::Next);
    PressKeys({VK_TAB});
    return AwaitFocus(program, next, timeoutMs);
}
