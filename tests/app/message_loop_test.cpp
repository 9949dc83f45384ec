// The message loop with a real queue: real keys, posted messages and the
// listener's report messages, and another thread's sent messages meanwhile.
// Everything but the reports is taken in the system's own order, so what a
// key's translation posts (its character, an input method's messages) comes
// before the next key; the reports come last.
#include "app/message_loop_win32.h"
#include "tests/support/real_input.h"
#include "trigger/winsock_layer_win32.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kBoundMs = 30000;
constexpr UINT_PTR kGiveUpTimer = 1;
constexpr UINT kOwnMessage = WM_APP + 1;
// What the stand-in input method composes from the key A.
constexpr wchar_t kComposed = L'文';

std::vector<std::string> seen;
int reportsSeen = 0;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    switch (message) {
    case WM_KEYDOWN:
        seen.push_back("key " + std::string(1, static_cast<char>(wParam)));
        // As an input method does while a key is translated, the window
        // posts the messages of a composition when it sees the key A go down.
        if (wParam == 'A') PostComposition(window, kComposed);
        return 0;
    case WM_CHAR: seen.push_back("char " + std::string(1, static_cast<char>(wParam))); return 0;
    case WM_IME_STARTCOMPOSITION: seen.push_back("ime start"); return 0;
    case WM_IME_COMPOSITION: seen.push_back("ime composition"); return 0;
    case WM_IME_CHAR: seen.push_back(wParam == kComposed ? "ime char" : "ime char?"); return 0;
    case WM_IME_ENDCOMPOSITION: seen.push_back("ime end"); return 0;
    case kOwnMessage: seen.push_back("own"); return 0;
    case kConnectionReportMessage:
    case kAcceptReportMessage:
        seen.push_back("report");
        // The last report ends the loop: by then everything else must have come.
        if (++reportsSeen == 2) PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        if (wParam == kGiveUpTimer) PostQuitMessage(0);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

TEST(MessageLoop, TakesEverythingInTheSystemsOrderAndTheListenersReportsLast)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &RecordingProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"DialServerLoopTest";
    ASSERT_TRUE(RegisterClassW(&windowClass));
    const HWND window = CreateWindowExW(0, L"DialServerLoopTest", L"loop", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200,
                                        100, nullptr, nullptr, windowClass.hInstance, nullptr);
    ASSERT_TRUE(window);
    ASSERT_TRUE(BringForward(window, kBoundMs));
    SetFocus(window);
    // Whatever showing the window queued goes first.
    MSG pending;
    while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
    seen.clear();

    // Queued while the thread is busy, as during a task: a report, a posted
    // message of the program's own, keys typed ahead, the other report.
    PostMessageW(window, kConnectionReportMessage, 0, 0);
    PostMessageW(window, kOwnMessage, 0, 0);
    PressKeys({'A'});
    PressKeys({'B'});
    PostMessageW(window, kAcceptReportMessage, 0, 0);
    ASSERT_NE(HIWORD(GetQueueStatus(QS_KEY)) & QS_KEY, 0u) << "the keys did not reach the queue";

    // Another program asking the window whether it answers, all along; its
    // first question waits in the queue when the loop starts.
    std::atomic<bool> stop = false;
    std::atomic<int> asked = 0;
    std::atomic<int> answered = 0;
    std::thread pinger([&] {
        while (!stop) {
            DWORD_PTR ignored = 0;
            ++asked;
            if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kBoundMs, &ignored)) ++answered;
        }
    });
    while (asked == 0) Sleep(1);
    Sleep(50);
    SetTimer(window, kGiveUpTimer, kBoundMs, nullptr);
    RunMessageLoop();
    stop = true;
    pinger.join();
    KillTimer(window, kGiveUpTimer);
    DestroyWindow(window);
    UnregisterClassW(L"DialServerLoopTest", windowClass.hInstance);

    EXPECT_EQ(seen, (std::vector<std::string>{"own", "key A", "char a", "ime start", "ime composition", "ime char",
                                              "ime end", "key B", "char b", "report", "report"}));
    EXPECT_GT(answered, 0);
}

// The idle wait as different systems answer it: each wait's kinds are
// recorded, and the system refuses or fails as a row says.
std::vector<UINT> waitedFor;
DWORD refusal = 0;      // the last error of a refused wait
UINT refusedKinds = 0;  // a wait that holds any of these is refused

DWORD StandInWait(UINT wakeKinds)
{
    waitedFor.push_back(wakeKinds);
    if ((wakeKinds & refusedKinds) == 0) return WAIT_OBJECT_0;
    SetLastError(refusal);
    return WAIT_FAILED;
}

TEST(MessageLoop, TheIdleWaitWakesForTouchAndPenAndFallsBackWhereTheSystemRefusesThem)
{
    const struct {
        const char* system;
        UINT refusedKinds;
        DWORD refusal;
        bool woke;
        std::vector<UINT> waits;
        UINT kindsAfter;
    } cases[] = {
        {"Windows 8 and later", 0, 0, true, {kWideWakeKinds}, kWideWakeKinds},
        {"Windows 7",
         kTouchWakeKind | kPointerWakeKind,
         ERROR_INVALID_PARAMETER,
         true,
         {kWideWakeKinds, kNarrowWakeKinds},
         kNarrowWakeKinds},
        // Another failure is not the system refusing the bits: the loop ends.
        {"a failing queue", kTouchWakeKind, ERROR_NOT_ENOUGH_MEMORY, false, {kWideWakeKinds}, kWideWakeKinds},
        // Refused again with the narrow kinds: no endless retry.
        {"one that refuses everything",
         QS_KEY,
         ERROR_INVALID_PARAMETER,
         false,
         {kWideWakeKinds, kNarrowWakeKinds},
         kNarrowWakeKinds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        waitedFor.clear();
        refusedKinds = c.refusedKinds;
        refusal = c.refusal;
        UINT kinds = kWideWakeKinds;
        EXPECT_EQ(AwaitInput(kinds, StandInWait), c.woke);
        EXPECT_EQ(waitedFor, c.waits);
        EXPECT_EQ(kinds, c.kindsAfter);
    }
    // Once narrowed, the kinds stay narrow: one wait, not a refused one first.
    waitedFor.clear();
    refusedKinds = kTouchWakeKind;
    refusal = ERROR_INVALID_PARAMETER;
    UINT narrowed = kNarrowWakeKinds;
    EXPECT_TRUE(AwaitInput(narrowed, StandInWait));
    EXPECT_EQ(waitedFor, std::vector<UINT>{kNarrowWakeKinds});
}

// The real system's wait, woken by a message that another thread posts once
// the wait has begun, whichever kinds it takes: it must come back for the
// message, well before its own time-out, not merely return when that ends.
DWORD realWaitResult = WAIT_FAILED;

TEST(MessageLoop, TheRealIdleWaitWakesForAPostedMessage)
{
    MSG pending;
    while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) {
    }
    const DWORD thread = GetCurrentThreadId();
    std::thread poster([thread] {
        Sleep(200);
        PostThreadMessageW(thread, kOwnMessage, 0, 0);
    });
    UINT kinds = kWideWakeKinds;
    const ULONGLONG began = GetTickCount64();
    const bool woke = AwaitInput(kinds, [](UINT wakeKinds) {
        return realWaitResult = MsgWaitForMultipleObjectsEx(0, nullptr, kBoundMs, wakeKinds, MWMO_INPUTAVAILABLE);
    });
    const ULONGLONG waited = GetTickCount64() - began;
    poster.join();
    std::printf("the system took the %s wake kinds\n", kinds == kWideWakeKinds ? "wide" : "narrow");
    EXPECT_TRUE(woke);
    EXPECT_EQ(realWaitResult, WAIT_OBJECT_0) << "the wait ended without the message";
    EXPECT_LT(waited, kBoundMs / 2);
    EXPECT_TRUE(PeekMessageW(&pending, nullptr, kOwnMessage, kOwnMessage, PM_REMOVE));
}

}  // namespace
