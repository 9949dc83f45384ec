// The message loop. The system hands a thread its posted messages before
// keyboard and mouse input and before paint, and the listener's reports are
// posted: a client that sends during every Reconnect would always have a
// report waiting when the run ends, and the window would never take a key, a
// click or a repaint for as long as the client goes on. So between two
// messages the loop first takes what the person did meanwhile; the reports
// keep their order among themselves, and each is still handled whole.
#include "app/message_loop_win32.h"

#include "app/main_window_win32.h"

#include <windows.h>

namespace {

// Spelled out rather than QS_INPUT, which newer headers widen with bits that
// Windows 7 refuses.
constexpr UINT kInputKinds = QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr UINT kPersonKinds = kInputKinds | QS_PAINT;
// A peek that delivered a message sent by another thread or program comes
// back empty although input waits; the loop then asks again, but never more
// than this many times for one message.
constexpr int kPeekAttempts = 8;

// One message of the person's, if any waits: a character that translating a
// key has posted (it belongs before anything that came after the key), then
// keyboard and mouse input in the order it came (client and non-client
// areas alike), then paint. The queue's own word on input and paint comes
// first, so that a loop with nobody at the window pays one look for it; a
// posted character it cannot tell from a report, so after a key the loop
// asks for one all the same.
bool TakePersonMessage(MSG& message, bool characterMayWait)
{
    for (int attempt = 0; attempt < kPeekAttempts; ++attempt) {
        if (!characterMayWait && HIWORD(GetQueueStatus(kPersonKinds)) == 0) return false;
        if (PeekMessageW(&message, nullptr, WM_CHAR, WM_DEADCHAR, PM_REMOVE) ||
            PeekMessageW(&message, nullptr, WM_SYSCHAR, WM_SYSDEADCHAR, PM_REMOVE) ||
            PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | (kInputKinds << 16)) ||
            PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void RunMessageLoop()
{
    bool characterMayWait = false;
    MSG message;
    for (;;) {
        if (!TakePersonMessage(message, characterMayWait) && GetMessageW(&message, nullptr, 0, 0) <= 0) return;
        // A filtered peek takes the quit message too.
        if (message.message == WM_QUIT) return;
        characterMayWait = false;
        if (PreTranslateMainWindowMessage(message)) continue;
        TranslateMessage(&message);
        characterMayWait = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
        DispatchMessageW(&message);
    }
}
