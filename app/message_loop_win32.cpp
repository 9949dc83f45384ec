// The message loop. The listener's reports are posted messages, and the
// system hands a thread its posted messages before keyboard and mouse input
// and before paint: a client that sends during every Reconnect would always
// have a report waiting when the run ends, and the window would never take
// a key, a click or a repaint for as long as the client goes on. So the loop
// takes everything else first, in the system's own order (sent messages,
// posted ones, input, paint, timers): what a key's translation posts (its
// characters, an input method's messages) comes before the next key, as
// with any window. The reports come only when nothing else waits, in their
// own order, and each is still handled whole.
#include "app/message_loop_win32.h"

#include "app/main_window_win32.h"
#include "trigger/winsock_layer_win32.h"

#include <windows.h>

#include <climits>

namespace {

constexpr UINT kFirstReport = kFirstReportMessage;
constexpr UINT kLastReport = kLastReportMessage;

// Input that arrived while the peeks looked elsewhere counts as well, so
// nothing waits unseen until the next message.
DWORD WaitForever(UINT wakeKinds)
{
    return MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, wakeKinds, MWMO_INPUTAVAILABLE);
}

// The next message: first anything but a report (the messages numbered
// below the reports and those above them, the second group only posted
// messages of the program's own or registered ones), then a report. A peek
// delivers the messages sent by other threads and programs as it goes.
bool TakeMessage(MSG& message)
{
    return PeekMessageW(&message, nullptr, 0, kFirstReport - 1, PM_REMOVE) ||
           PeekMessageW(&message, nullptr, kLastReport + 1, UINT_MAX, PM_REMOVE) ||
           PeekMessageW(&message, nullptr, kFirstReport, kLastReport, PM_REMOVE);
}

}  // namespace

bool AwaitInput(UINT& wakeKinds, IdleWait wait)
{
    for (;;) {
        if (wait(wakeKinds) != WAIT_FAILED) return true;
        if (wakeKinds == kNarrowWakeKinds || GetLastError() != ERROR_INVALID_PARAMETER) return false;
        wakeKinds = kNarrowWakeKinds;
    }
}

void RunMessageLoop()
{
    MSG message;
    // Touch and pen wake the window too, where the system knows them.
    UINT wakeKinds = kWideWakeKinds;
    for (;;) {
        if (!TakeMessage(message)) {
            // Nothing waits: sleep until something comes.
            if (!AwaitInput(wakeKinds, WaitForever)) return;
            continue;
        }
        if (message.message == WM_QUIT) return;
        if (PreTranslateMainWindowMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
