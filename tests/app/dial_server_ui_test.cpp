// The real program as a user meets it: a copy of DialServer.exe started in a
// folder of its own, its window found by caption, and real key presses.
//
// Keys go through SendInput after SetForegroundWindow: only real input sets
// the keyboard state that the program reads for Shift, Ctrl and Alt, and
// posted messages would skip the window's own look at keys. The focus of the
// program's thread is read with GetGUIThreadInfo. Every wait is bounded.
#include "tests/support/real_input.h"
#include "tests/support/started_program.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr wchar_t kCaption[] = L"拨号服务端";
constexpr DWORD kStartWaitMs = 30000;
constexpr DWORD kStepWaitMs = 10000;

// What the window must show, row by row in the order the elements are made.
struct ExpectedElement {
    const wchar_t* className;
    int left, top, width, height;
    const wchar_t* text;
    DWORD styleSet;    // bits that must be set
    DWORD styleClear;  // bits that must be clear
    DWORD exStyleSet;
};

constexpr DWORD kEditSet = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
constexpr DWORD kEditClear = ES_PASSWORD | ES_READONLY | ES_MULTILINE | ES_UPPERCASE | ES_LOWERCASE | ES_NUMBER |
                             ES_CENTER | ES_RIGHT | WS_HSCROLL | WS_VSCROLL | WS_DISABLED;
constexpr DWORD kCaptionSet = WS_CHILD | WS_VISIBLE;
constexpr DWORD kCaptionClear = SS_TYPEMASK | WS_BORDER | SS_SUNKEN | WS_DISABLED;  // SS_LEFT is 0
constexpr DWORD kButtonSet = WS_CHILD | WS_VISIBLE;
constexpr DWORD kButtonClear = BS_DEFPUSHBUTTON | BS_BITMAP | BS_ICON | WS_DISABLED;

constexpr ExpectedElement Caption(int left, int top, const wchar_t* text)
{
    return {L"Static", left, top, 80, 24, text, kCaptionSet, kCaptionClear, 0};
}
constexpr ExpectedElement Field(int left, int top, int width, const wchar_t* text)
{
    return {L"Edit", left, top, width, 20, text, kEditSet, kEditClear, WS_EX_CLIENTEDGE};
}
constexpr ExpectedElement Button(int left, const wchar_t* text)
{
    return {L"Button", left, 292, 80, 32, text, kButtonSet, kButtonClear, 0};
}

const ExpectedElement kExpected[] = {
    Caption(20, 20, L"名称"),  Field(120, 20, 80, L"Velstrom"),
    Caption(20, 54, L"用户"),  Field(120, 54, 80, L"QRZT4827"),
    Caption(20, 88, L"密码"),  Field(120, 88, 80, L"502937"),
    Caption(20, 122, L"客户"), Field(120, 122, 180, L""),
    Caption(20, 156, L"时间"), Field(120, 152, 180, L""),
    Caption(20, 190, L"任务"), Field(120, 190, 80, L""),
    Caption(20, 224, L"时间"), Field(120, 224, 180, L""),
    Caption(20, 258, L"结果"), Field(120, 258, 180, L""),
    Button(20, L"连接"),       Button(120, L"断开"),
    Button(220, L"重连"),
};

// Indexes into kExpected of the elements that take the focus.
enum Element : int {
    EntryName = 1,
    UserName = 3,
    Password = 5,
    ClientAddress = 7,
    StartTime = 9,
    TaskCode = 11,
    FinishTime = 13,
    ResultText = 15,
    ConnectButton = 16,
    DisconnectButton = 17,
    ReconnectButton = 18,
};

const int kFocusOrder[] = {ConnectButton, DisconnectButton, ClientAddress, StartTime,  EntryName,      UserName,
                           Password,      TaskCode,         FinishTime,    ResultText, ReconnectButton};

template <typename Condition>
bool WaitFor(Condition condition, DWORD limitMs)
{
    const ULONGLONG deadline = GetTickCount64() + limitMs;
    while (!condition()) {
        if (GetTickCount64() > deadline) return false;
        Sleep(20);
    }
    return true;
}

std::wstring TextOf(HWND window)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kStepWaitMs, &length)) return L"?";
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        kStepWaitMs, &got);
    text.resize(got);
    return text;
}

std::wstring ClassOf(HWND window)
{
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// A copy of the program in a fresh folder, ended and removed afterwards.
class RunningProgram {
public:
    RunningProgram()
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        static int serial = 0;
        folder_ = std::wstring(temp) + L"dial_ui_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                  std::to_wstring(++serial);
        CreateDirectoryW(folder_.c_str(), nullptr);
        program_ = folder_ + L"\\DialServer.exe";
        const std::wstring source = DIAL_WIN_BINARY_DIR L"\\app\\DialServer.exe";
        if (!CopyFileW(source.c_str(), program_.c_str(), FALSE)) return;

        process_ = StartProgram(program_, {}, &processId_, &threadId_);
        if (!process_) return;
        WaitFor([&] { return (window_ = FindWindowOfProcess()) != nullptr; }, kStartWaitMs);
    }

    ~RunningProgram()
    {
        if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
            TerminateProcess(process_.Get(), 1);
            WaitForSingleObject(process_.Get(), kStepWaitMs);
        }
        process_.Reset();
        DeleteFileW(program_.c_str());
        RemoveDirectoryW(folder_.c_str());
    }

    HWND Window() const { return window_; }

    // True once the window shows all its elements, the first focus has come
    // to ConnectButton and the window is in front for the keys.
    bool ReadyForKeys()
    {
        if (!window_) return false;
        children_ = VisibleChildren();
        if (children_.size() != std::size(kExpected) || !WaitForFocus(children_[ConnectButton])) return false;
        BringForward(window_, kStepWaitMs);
        return true;
    }

    HWND Child(int element) const { return children_.at(static_cast<std::size_t>(element)); }
    const std::vector<HWND>& Children() const { return children_; }

    // Children in the order they were made: the order of the layout.
    std::vector<HWND> VisibleChildren() const
    {
        std::vector<HWND> children;
        for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            if (IsWindowVisible(child)) children.push_back(child);
        }
        return children;
    }

    HWND Focus() const { return FocusOfThread(threadId_); }

    bool WaitForFocus(HWND expected) const
    {
        return WaitFor([&] { return Focus() == expected; }, kStepWaitMs);
    }

    // The exit status once the program has ended, or nothing within the limit.
    std::optional<DWORD> ExitCode() const
    {
        if (WaitForSingleObject(process_.Get(), kStartWaitMs) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.Get(), &code);
        return code;
    }

private:
    HWND FindWindowOfProcess() const
    {
        struct Search {
            DWORD processId;
            HWND found;
        } search{processId_, nullptr};
        EnumWindows(
            [](HWND window, LPARAM parameter) -> BOOL {
                auto* s = reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(window, &owner);
                if (owner != s->processId || !IsWindowVisible(window)) return TRUE;
                wchar_t caption[32] = {};
                GetWindowTextW(window, caption, 32);
                if (std::wstring_view(caption) != kCaption) return TRUE;
                s->found = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    std::wstring folder_;
    std::wstring program_;
    UniqueHandle process_;
    DWORD processId_ = 0;
    DWORD threadId_ = 0;
    HWND window_ = nullptr;
    std::vector<HWND> children_;
};

// A field lower than one line of the default font plus its sunken edges is
// raised to that height when built.
int ExpectedFieldHeight(int tableHeight)
{
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return std::max<int>(tableHeight, metrics.tmHeight + 2 * GetSystemMetrics(SM_CYEDGE));
}

TEST(DialServerUi, WindowIsCentredWithItsElementsAsLaidOut)
{
    RunningProgram program;
    ASSERT_NE(program.Window(), nullptr) << "no window captioned 拨号服务端";
    HWND window = program.Window();

    RECT frame{};
    GetWindowRect(window, &frame);
    EXPECT_EQ(frame.right - frame.left, 325);
    EXPECT_EQ(frame.bottom - frame.top, 370);
    EXPECT_EQ(frame.left, (GetSystemMetrics(SM_CXSCREEN) - 325) / 2);
    EXPECT_EQ(frame.top, (GetSystemMetrics(SM_CYSCREEN) - 370) / 2);

    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), DWORD{WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX});
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0u);
    EXPECT_EQ(exStyle & WS_EX_TOPMOST, 0u);
    EXPECT_EQ(GetMenu(window), nullptr);

    const std::vector<HWND> children = program.VisibleChildren();
    ASSERT_EQ(children.size(), std::size(kExpected));
    for (std::size_t i = 0; i < children.size(); ++i) {
        const ExpectedElement& expected = kExpected[i];
        HWND child = children[i];
        SCOPED_TRACE(testing::Message() << "element " << i);
        EXPECT_EQ(lstrcmpiW(ClassOf(child).c_str(), expected.className), 0);
        RECT box{};
        GetWindowRect(child, &box);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&box), 2);
        EXPECT_EQ(box.left, expected.left);
        EXPECT_EQ(box.top, expected.top);
        EXPECT_EQ(box.right - box.left, expected.width);
        const bool field = expected.exStyleSet & WS_EX_CLIENTEDGE;
        EXPECT_EQ(box.bottom - box.top, field ? ExpectedFieldHeight(expected.height) : expected.height);
        EXPECT_EQ(TextOf(child), expected.text);
        const auto childStyle = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
        EXPECT_EQ(childStyle & expected.styleSet, expected.styleSet);
        EXPECT_EQ(childStyle & expected.styleClear, 0u);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(child, GWL_EXSTYLE)) & expected.exStyleSet, expected.exStyleSet);
        if (ClassOf(child) == L"Button") {
            EXPECT_EQ(childStyle & BS_TYPEMASK, DWORD{BS_PUSHBUTTON});
        }
        if (field) {
            // The default limit of about 30 000 characters is lifted.
            DWORD_PTR limit = 0;
            SendMessageTimeoutW(child, EM_GETLIMITTEXT, 0, 0, SMTO_ABORTIFHUNG, kStepWaitMs, &limit);
            EXPECT_GE(limit, 0x7FFFFFFEu);
        }
    }
}

TEST(DialServerUi, TabAndShiftTabCycleThroughTheFocusOrder)
{
    RunningProgram program;
    ASSERT_TRUE(program.ReadyForKeys()) << "the first focus belongs to 连接";
    const std::vector<HWND>& children = program.Children();
    for (std::size_t step = 1; step <= 11; ++step) {
        const int expected = kFocusOrder[step % 11];
        PressKeys({VK_TAB});
        EXPECT_TRUE(program.WaitForFocus(children[expected])) << "Tab " << step;
    }
    for (std::size_t step = 1; step <= 11; ++step) {
        const int expected = kFocusOrder[(11 - step) % 11];
        PressKeys({VK_SHIFT, VK_TAB});
        EXPECT_TRUE(program.WaitForFocus(children[expected])) << "Shift+Tab " << step;
    }
}

TEST(DialServerUi, EnterStartsNothingAndMovesNothing)
{
    RunningProgram program;
    ASSERT_TRUE(program.ReadyForKeys());
    const std::vector<HWND>& children = program.Children();

    // On a button, then in a field. The Tab after each Enter shows, once its
    // focus has arrived, that the Enter before it was handled and moved nothing.
    PressKeys({VK_RETURN});
    PressKeys({VK_TAB});
    EXPECT_TRUE(program.WaitForFocus(children[DisconnectButton]));
    PressKeys({VK_TAB});
    ASSERT_TRUE(program.WaitForFocus(children[ClientAddress]));
    PressKeys({VK_RETURN});
    PressKeys({VK_TAB});
    EXPECT_TRUE(program.WaitForFocus(children[StartTime]));

    for (std::size_t i = 0; i < children.size(); ++i) EXPECT_EQ(TextOf(children[i]), kExpected[i].text) << i;
}

TEST(DialServerUi, EscapeClosesFromAButtonOrAFieldAndTheProgramEndsWithZero)
{
    for (int tabs : {0, 4}) {
        RunningProgram program;
        ASSERT_TRUE(program.ReadyForKeys());
        for (int i = 0; i < tabs; ++i) PressKeys({VK_TAB});
        ASSERT_TRUE(program.WaitForFocus(program.Child(kFocusOrder[tabs])));

        PressKeys({VK_ESCAPE});
        EXPECT_EQ(program.ExitCode(), std::optional<DWORD>{0}) << "after " << tabs << " Tabs";
    }
}

}  // namespace
