// End to end: the real program in a folder of its own with a fixture dialer
// rasdial.cmd; its buttons are clicked and its fields read from outside.
#include "app/dial_form.h"
#include "app/form_layout.h"
#include "app/timestamp.h"
#include "runner/win32_owners.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bounds every wait on the program, so that one that hangs fails the test
// instead of stopping it; far beyond what any step takes.
constexpr DWORD kReplyTimeoutMs = 120000;
constexpr int kPollCount = 1200;
constexpr DWORD kPollIntervalMs = 100;

// Logs the start and the end of every call with its arguments and prints one
// known line. The loop between the markers keeps a call busy for a moment, so
// that two calls running at once would interleave their markers.
constexpr char kLoggingDialer[] =
    "@echo off\r\n"
    ">>rasdial.log echo.start %*\r\n"
    "for /l %%i in (1,1,300) do rem\r\n"
    ">>rasdial.log echo.end %*\r\n"
    "echo.Fixture dialer: %*\r\n";

// Makes an empty file named after each argument: the file system takes the
// names in UTF-16, so they show what arrived whatever the code pages.
constexpr char kNamingDialer[] =
    "@echo off\r\n"
    "echo.>\"%~1.entry\"\r\n"
    "echo.>\"%~2.user\"\r\n"
    "echo.>\"%~3.password\"\r\n"
    "echo.Fixture dialer\r\n";

std::wstring FromCodePage936(const AnsiText& text)
{
    if (text.empty()) return {};
    const int length = MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(936, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    return {text.begin(), text.end()};  // for failure messages of ASCII texts only
}

// A fresh folder holding a copy of the program and the fixture dialer.
class ProgramFolder {
public:
    explicit ProgramFolder(const char* dialer)
    {
        static int serial = 0;
        path_ = fs::temp_directory_path() /
                (L"dial-buttons-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++serial));
        // What a killed earlier run may have left under the same name.
        fs::remove_all(path_);
        fs::create_directories(path_);
        fs::copy_file(fs::path(L"" DIAL_WIN_BINARY_DIR) / L"app" / L"DialServer.exe", Program());
        std::ofstream(path_ / L"rasdial.cmd", std::ios::binary) << dialer;
    }
    ~ProgramFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    fs::path Program() const { return path_ / L"DialServer.exe"; }
    bool Holds(const std::wstring& name) const { return fs::exists(path_ / name); }

    std::string Log() const
    {
        std::ifstream file(path_ / L"rasdial.log", std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    void ClearLog() const
    {
        std::error_code ignored;
        fs::remove(path_ / L"rasdial.log", ignored);
    }
    // Waits until the log holds the given number of lines; false when it
    // never does within the bound.
    bool AwaitLogLines(std::size_t count) const
    {
        for (int poll = 0; poll < kPollCount; ++poll) {
            const std::string log = Log();
            if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= count) return true;
            Sleep(kPollIntervalMs);
        }
        return false;
    }

private:
    fs::path path_;
};

struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchMainWindow(HWND window, LPARAM context)
{
    auto& search = *reinterpret_cast<WindowSearch*>(context);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t caption[16] = {};
    GetWindowTextW(window, caption, 16);
    if (processId != search.processId || !IsWindowVisible(window) || std::wstring(caption) != L"拨号服务端") {
        return TRUE;
    }
    search.found = window;
    return FALSE;
}

// The program started from its folder, and its main window once shown.
// Closed like a user closes it when the test is done.
class RunningProgram {
public:
    explicit RunningProgram(const ProgramFolder& folder)
    {
        const fs::path program = folder.Program();
        std::wstring commandLine = L"\"" + program.wstring() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &started)) {
            return;
        }
        process_.Attach(started.hProcess);
        CloseHandle(started.hThread);
        WaitForInputIdle(process_.Get(), kReplyTimeoutMs);
        WindowSearch search{started.dwProcessId, nullptr};
        for (int poll = 0; poll < kPollCount && !search.found; ++poll) {
            EnumWindows(&MatchMainWindow, reinterpret_cast<LPARAM>(&search));
            if (!search.found) Sleep(kPollIntervalMs);
        }
        window_ = search.found;
    }
    ~RunningProgram()
    {
        if (!process_) return;
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(process_.Get(), kReplyTimeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process_.Get(), 1);
            WaitForSingleObject(process_.Get(), kReplyTimeoutMs);
        }
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Shown() const { return window_ != nullptr; }

    // The program handles these between its actions only, so a read or a
    // write waits for a running action to end.
    std::wstring Text(FormField field) const
    {
        const HWND edit = Element(FieldItem(field));
        DWORD_PTR length = 0;
        if (!SendMessageTimeoutW(edit, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, kReplyTimeoutMs, &length)) {
            ADD_FAILURE() << "the program did not answer";
            return {};
        }
        std::wstring text(length + 1, L'\0');
        DWORD_PTR copied = 0;
        SendMessageTimeoutW(edit, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                            kReplyTimeoutMs, &copied);
        text.resize(copied);
        return text;
    }
    void Type(FormField field, const std::wstring& text) const
    {
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(Element(FieldItem(field)), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                                 SMTO_NORMAL, kReplyTimeoutMs, &ignored)) {
            ADD_FAILURE() << "the program did not answer";
        }
    }
    // Returns once the click's action has ended.
    void Click(FormItem button) const
    {
        DWORD_PTR ignored = 0;
        if (!SendMessageTimeoutW(Element(button), BM_CLICK, 0, 0, SMTO_NORMAL, kReplyTimeoutMs, &ignored)) {
            ADD_FAILURE() << "the click's action did not end";
        }
    }
    // Queues a click and returns at once.
    void PostClick(FormItem button) const { PostMessageW(Element(button), BM_CLICK, 0, 0); }

private:
    HWND Element(FormItem item) const { return GetDlgItem(window_, ControlIdOf(item)); }

    UniqueHandle process_;
    HWND window_ = nullptr;
};

// The moment a stamp stands for; none unless the text is exactly what
// TimestampText writes for that moment.
std::optional<DateTime> StampMoment(const std::wstring& text)
{
    static const std::wregex form(LR"(^(\d+)年(\d+)月(\d+)日(?:(\d+)时(?:(\d+)分(?:(\d+)秒)?)?)?$)");
    std::wsmatch parts;
    if (!std::regex_match(text, parts, form)) return std::nullopt;
    const auto number = [&parts](int index) { return parts[index].matched ? std::stoi(parts[index].str()) : 0; };
    const DateTime moment = DateTimeFromCivil({number(1), number(2), number(3), number(4), number(5), number(6)});
    if (FromCodePage936(TimestampText(moment)) != text) return std::nullopt;
    return moment;
}

// Both stamps well formed, and StartTime <= FinishTime within the moments
// the test read its own clock before and after the action.
void ExpectStampsFrame(const RunningProgram& program, DateTime before, DateTime after)
{
    const std::optional<DateTime> start = StampMoment(program.Text(FormField::StartTime));
    const std::optional<DateTime> finish = StampMoment(program.Text(FormField::FinishTime));
    ASSERT_TRUE(start.has_value()) << "StartTime is not a time stamp";
    ASSERT_TRUE(finish.has_value()) << "FinishTime is not a time stamp";
    EXPECT_LE(before, *start);
    EXPECT_LE(*start, *finish);
    EXPECT_LE(*finish, after);
}

std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class DialButtons : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(program_.Shown()) << "the program's window did not show"; }

    ProgramFolder folder_{kLoggingDialer};
    RunningProgram program_{folder_};
};

TEST_F(DialButtons, EachButtonRunsItsActionAndShowsWhatTheDialerPrinted)
{
    const struct {
        FormItem button;
        const wchar_t* taskCode;
        const char* log;
        const wchar_t* result;
    } cases[] = {
        {FormItem::ConnectButton, L"1",
         "start Velstrom QRZT4827 502937\r\nend Velstrom QRZT4827 502937\r\n",
         L"Fixture dialer: Velstrom QRZT4827 502937\r\n"},
        {FormItem::DisconnectButton, L"2",
         "start Velstrom /disconnect\r\nend Velstrom /disconnect\r\n",
         L"Fixture dialer: Velstrom /disconnect\r\n"},
        {FormItem::ReconnectButton, L"3",
         "start Velstrom /disconnect\r\nend Velstrom /disconnect\r\n"
         "start Velstrom QRZT4827 502937\r\nend Velstrom QRZT4827 502937\r\n",
         L"Fixture dialer: Velstrom /disconnect\r\nFixture dialer: Velstrom QRZT4827 502937\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(std::wstring(L"task ") + c.taskCode));
        folder_.ClearLog();
        program_.Type(FormField::ResultText, L"earlier output");
        program_.Type(FormField::ClientAddress, L"192.0.2.1:50000");

        const DateTime before = CurrentDateTime();
        program_.Click(c.button);
        const DateTime after = CurrentDateTime();

        EXPECT_EQ(folder_.Log(), c.log);
        EXPECT_EQ(program_.Text(FormField::TaskCode), c.taskCode);
        EXPECT_EQ(program_.Text(FormField::ResultText), c.result);
        EXPECT_EQ(program_.Text(FormField::ClientAddress), L"192.0.2.1:50000");
        ExpectStampsFrame(program_, before, after);
    }
}

TEST_F(DialButtons, ClicksInQuickSuccessionRunOneWholeActionAfterTheOther)
{
    folder_.ClearLog();
    program_.PostClick(FormItem::ReconnectButton);
    program_.PostClick(FormItem::ConnectButton);
    ASSERT_TRUE(folder_.AwaitLogLines(6)) << folder_.Log();

    EXPECT_EQ(folder_.Log(),
              "start Velstrom /disconnect\r\nend Velstrom /disconnect\r\n"
              "start Velstrom QRZT4827 502937\r\nend Velstrom QRZT4827 502937\r\n"
              "start Velstrom QRZT4827 502937\r\nend Velstrom QRZT4827 502937\r\n");
    // Read once the second action has ended: the last one started wins.
    EXPECT_EQ(program_.Text(FormField::TaskCode), L"1");
    EXPECT_EQ(program_.Text(FormField::ResultText), L"Fixture dialer: Velstrom QRZT4827 502937\r\n");
}

// The command line is handed to the shell as typed; the shell then reads &
// and | outside quotes as its own operators, exactly as it would from a
// prompt. The log shows what reached the dialer after that.
TEST_F(DialButtons, FieldTextsReachTheShellAsTyped)
{
    const struct {
        const char* what;
        FormItem button;
        std::wstring entryName, userName, password;
        std::vector<std::string> logLines;  // sorted
        std::wstring result;
    } cases[] = {
        {"& and | inside quotes reach the dialer", FormItem::DisconnectButton, L"\"a&b|c\"", L"", L"",
         {"end \"a&b|c\" /disconnect\r", "start \"a&b|c\" /disconnect\r"},
         L"Fixture dialer: \"a&b|c\" /disconnect\r\n"},
        {"& outside quotes ends the dialer's command", FormItem::DisconnectButton, L"a&echo tail", L"", L"",
         {"end a\r", "start a\r"},
         L"Fixture dialer: a\r\ntail /disconnect\r\n"},
        {"| outside quotes pipes the dialer into the rest", FormItem::DisconnectButton, L"a|rasdial piped", L"", L"",
         {"end a\r", "end piped /disconnect\r", "start a\r", "start piped /disconnect\r"},
         L"Fixture dialer: piped /disconnect\r\n"},
        {"a lone quote and blanks pass unchanged", FormItem::ConnectButton, L"My Line", L"u\"v w", L"p",
         {"end My Line u\"v w p\r", "start My Line u\"v w p\r"},
         L"Fixture dialer: My Line u\"v w p\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder_.ClearLog();
        program_.Type(FormField::EntryName, c.entryName);
        program_.Type(FormField::UserName, c.userName);
        program_.Type(FormField::Password, c.password);
        program_.Click(c.button);

        EXPECT_EQ(SortedLines(folder_.Log()), c.logLines);
        EXPECT_EQ(program_.Text(FormField::ResultText), c.result);
    }
}

TEST(DialButtonsChinese, ChineseFieldTextsReachTheDialerUnchanged)
{
    ProgramFolder folder(kNamingDialer);
    RunningProgram program(folder);
    ASSERT_TRUE(program.Shown());
    program.Type(FormField::EntryName, L"宽带连接");
    program.Type(FormField::UserName, L"用户甲");
    program.Type(FormField::Password, L"密码");
    program.Click(FormItem::ConnectButton);

    EXPECT_TRUE(folder.Holds(L"宽带连接.entry"));
    EXPECT_TRUE(folder.Holds(L"用户甲.user"));
    EXPECT_TRUE(folder.Holds(L"密码.password"));
    EXPECT_EQ(program.Text(FormField::ResultText), L"Fixture dialer\r\n");
}

// Wine takes command lines beyond the platform's 32767 units, and its shell
// then crashes on them; its crash dialog would hold the crashed shell, and
// so the action, until someone closed it. Windows itself refuses to start
// such a line. Either way the action must end.
void LetCrashedChildrenEnd()
{
    const DWORD no = 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg", L"ShowCrashDialog", REG_DWORD, &no, sizeof no);
}

// Far beyond what a command line may hold: the program must neither crash
// nor hang, and must still finish the action and keep working.
TEST_F(DialButtons, AnOverlongEntryNameEndsTheActionAndLeavesTheProgramWorking)
{
    LetCrashedChildrenEnd();
    const std::wstring overlong(40000, L'x');
    folder_.ClearLog();
    program_.Type(FormField::EntryName, overlong);
    program_.Type(FormField::ResultText, L"earlier output");

    const DateTime before = CurrentDateTime();
    program_.Click(FormItem::ConnectButton);
    const DateTime after = CurrentDateTime();

    EXPECT_EQ(program_.Text(FormField::EntryName).size(), overlong.size());
    EXPECT_EQ(program_.Text(FormField::TaskCode), L"1");
    ExpectStampsFrame(program_, before, after);
    // The dialer never ran; whatever the shell said about the line, if it
    // started at all, is what ResultText shows.
    EXPECT_EQ(folder_.Log(), "");
    const std::wstring result = program_.Text(FormField::ResultText);
    EXPECT_EQ(result.find(L"Fixture dialer"), std::wstring::npos);
    EXPECT_NE(result, L"earlier output");
    std::cout << "ResultText after the overlong entry name (" << result.size() << " characters): \""
              << Narrow(result.substr(0, 100)) << "\"\n";

    program_.Type(FormField::EntryName, L"Velstrom");
    program_.Click(FormItem::DisconnectButton);
    EXPECT_EQ(program_.Text(FormField::ResultText), L"Fixture dialer: Velstrom /disconnect\r\n");
}

}  // namespace
