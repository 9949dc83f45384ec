// Reads and dismisses the box of a start that shows one.
#include "tests/support/program_box.h"

#include <vector>

namespace {

// Pause between searches for the box, so the loop does not spin while the program starts.
constexpr DWORD kPollIntervalMs = 50;
// The class of system dialogs, which message boxes use; WindowsOf matches it exactly.
constexpr wchar_t kMessageBoxClass[] = L"#32770";
constexpr wchar_t kMainWindowClass[] = L"DialServerMainWindow";

}  // namespace

std::vector<HWND> WindowsOf(DWORD processId, const wchar_t* className)
{
    struct Search {
        DWORD processId;
        const wchar_t* className;
        std::vector<HWND> found;
    } search{processId, className, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t name[64] = {};
            GetClassNameW(window, name, 64);
            if (owner == search.processId && std::wstring_view(name) == search.className)
                search.found.push_back(window);
            // TRUE keeps the enumeration going, so every matching window is collected, not just
            // the first.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TextOf(HWND window, DWORD timeoutMs)
{
    // A buffer of 32768 characters; WM_GETTEXT fills at most one fewer and ends them with a zero.
    std::wstring text(1 << 15, L'\0');
    DWORD_PTR copied = 0;
    // A bounded send, so a program stuck in a handler yields an empty text after timeoutMs instead
    // of holding up the test.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                             timeoutMs, &copied)) {
        return {};
    }
    // The answer is the count of characters copied, so the string is cut to the text without its
    // terminating zero.
    text.resize(copied);
    return text;
}

std::wstring MessageOf(HWND box, DWORD timeoutMs)
{
    std::vector<HWND> children;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM context) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(context)->push_back(child);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    std::wstring message;
    for (HWND child : children) {
        wchar_t name[16] = {};
        GetClassNameW(child, name, 16);
        // Only Static children are read; buttons are skipped, and an empty text loses to any
        // longer one.
        if (_wcsicmp(name, L"Static") != 0) continue;
        std::wstring text = TextOf(child, timeoutMs);
        if (text.size() > message.size()) message = std::move(text);
    }
    return message;
}

BoxOutcome StartExpectingABox(const ProgramFolder& folder, const std::wstring& arguments, DWORD timeoutMs)
{
    BoxOutcome outcome;
    DWORD processId = 0;
    const UniqueHandle process = StartProgram(folder.Program(), arguments, &processId);
    if (!process) return outcome;
    HWND box = nullptr;
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    // Polls until a visible box shows, the deadline passes or the process has ended, whichever
    // comes first.
    while (!box && GetTickCount64() < deadline && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
        for (HWND window : WindowsOf(processId, kMessageBoxClass)) {
            if (IsWindowVisible(window)) box = window;
        }
        if (!box) Sleep(kPollIntervalMs);
    }
    if (box) {
        outcome.caption = TextOf(box, timeoutMs);
        outcome.message = MessageOf(box, timeoutMs);
        outcome.mainWindow = !WindowsOf(processId, kMainWindowClass).empty();
        // Posted rather than sent, so the test does not wait on the box; IDOK closes it as its OK
        // button would.
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    DWORD status = 0;
    // status is set only when the program ended within timeoutMs and its exit code could be read;
    // otherwise the program is ended with code 1.
    if (WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process.Get(), &status)) {
        outcome.status = status;
    } else {
        TerminateProcess(process.Get(), 1);
    }
    return outcome;
}
