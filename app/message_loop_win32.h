// The thread's message loop: everything in the system's own order, except
// the listener's reports, which wait until nothing else does.
#pragma once

#include <windows.h>

// Runs until the quit message is taken (or the queue fails).
void RunMessageLoop();

// What wakes the idle wait, spelled out rather than QS_ALLINPUT, which newer
// headers widen with bits that older systems refuse. The wide set adds touch
// and pen input (Windows 8 and later); the narrow one is what Windows 7 takes.
inline constexpr UINT kNarrowWakeKinds =
    QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE;
inline constexpr UINT kTouchWakeKind = 0x0800;    // QS_TOUCH
inline constexpr UINT kPointerWakeKind = 0x1000;  // QS_POINTER
inline constexpr UINT kWideWakeKinds = kNarrowWakeKinds | kTouchWakeKind | kPointerWakeKind;

// One idle wait for the given kinds, as MsgWaitForMultipleObjectsEx gives it
// (WAIT_FAILED with the thread's last error).
using IdleWait = DWORD (*)(UINT wakeKinds);
// Sleeps until something of `wakeKinds` comes. Where the system refuses the
// kinds as an invalid parameter, they are narrowed for good and the wait
// tried again; false when the wait fails otherwise.
bool AwaitInput(UINT& wakeKinds, IdleWait wait);
