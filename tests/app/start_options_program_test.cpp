// End to end: the real program started with options, its command line split
// by the system, and with an options file; its fields read, its calls of a
// fixture dialer counted, and the message box it shows for --help or a bad
// option found, read, measured and dismissed.
#include "tests/support/program_box.h"
#include "tests/support/program_under_test.h"

#include "app/start_options.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bounds every wait; far beyond what any step takes.
constexpr DWORD kTimeoutMs = 60000;
constexpr DWORD kPollIntervalMs = 50;

constexpr char kDialer[] =
    "@echo off\r\n"
    ">>calls.log echo.%*\r\n"
    "echo.Fixture dialer: %*\r\n";

const fs::path kBinaryDir(L"" DIAL_WIN_BINARY_DIR);

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '#';
    return narrow;
}

class DialerFolder : public ProgramFolder {
public:
    DialerFolder() : ProgramFolder(L"start-options", kBinaryDir) { Write(L"rasdial.cmd", kDialer); }

    std::vector<std::string> Calls() const { return ReadLines(L"calls.log"); }
};

struct Fields {
    std::wstring entryName, userName, password;
};

Fields ReadFields(const RunningProgram& program)
{
    const auto text = [&](FormField field) { return program.Text(field, kTimeoutMs).value_or(L"(no answer)"); };
    return {text(FormField::EntryName), text(FormField::UserName), text(FormField::Password)};
}

TEST(StartOptionsProgram, FieldsStartWithTheGivenTexts)
{
    const struct {
        const wchar_t* arguments;
        Fields fields;
    } cases[] = {
        {LR"(--entry "宽带 连接" --user=用户甲 --password "p&w|d")", {L"宽带 连接", L"用户甲", L"p&w|d"}},
        // Quotes that belong to the text are escaped as the system splits
        // them; a value that begins with -- is still a value.
        {LR"(--entry "\"My Line\"" --password --connect ignored)", {L"\"My Line\"", L"QRZT4827", L"--connect"}},
        {LR"(--user= /x)", {L"Velstrom", L"", L"502937"}},
    };
    WinsockSession winsock(MAKEWORD(2, 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        DialerFolder folder;
        RunningProgram program(folder, c.arguments);
        ASSERT_TRUE(program.Shown()) << "the program's window did not show";
        const Fields fields = ReadFields(program);
        EXPECT_EQ(fields.entryName, c.fields.entryName);
        EXPECT_EQ(fields.userName, c.fields.userName);
        EXPECT_EQ(fields.password, c.fields.password);
        // Nothing was dialed: whatever was queued at the start has been
        // handled once the program shows clients that came after.
        ASSERT_TRUE(AwaitEarlierReports(program, kTimeoutMs));
        EXPECT_EQ(program.Text(FormField::TaskCode, kTimeoutMs), L"");
        EXPECT_TRUE(folder.Calls().empty());
        EXPECT_TRUE(program.Close(kTimeoutMs));
    }
}

TEST(StartOptionsProgram, ConnectDialsOnceWithTheGivenTexts)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder folder;
    RunningProgram program(folder, LR"(--entry "\"My Line\"" --user u1 --password s3cret --connect)");
    ASSERT_TRUE(program.Shown()) << "the program's window did not show";
    ASSERT_TRUE(folder.AwaitLines(L"calls.log", 1, kTimeoutMs)) << "nothing was dialed";
    ASSERT_TRUE(AwaitEarlierReports(program, kTimeoutMs));

    EXPECT_EQ(folder.Calls(), std::vector<std::string>{"\"My Line\" u1 s3cret"});
    EXPECT_EQ(program.Text(FormField::TaskCode, kTimeoutMs), L"1");
    EXPECT_EQ(program.Text(FormField::ResultText, kTimeoutMs), L"Fixture dialer: \"My Line\" u1 s3cret\r\n");
    EXPECT_NE(program.Text(FormField::FinishTime, kTimeoutMs).value_or(L""), L"");
    EXPECT_TRUE(program.Close(kTimeoutMs));
}

constexpr wchar_t kMessageBoxClass[] = L"#32770";
constexpr wchar_t kMainWindowClass[] = L"DialServerMainWindow";

// What a start that shows a message box instead of the window left behind.
struct ShownBox {
    std::wstring caption;
    std::wstring message;
    bool mainWindow = false;
    bool listening = false;
    // Above windows that are not topmost, and the window in front.
    bool topmost = false;
    bool inFront = false;
    // Where the box stood on the screen.
    RECT rect{};
    std::optional<DWORD> status;
};

// Starts the program, waits for its message box, reads it, looks for a
// main window and a listener while it shows, dismisses it and waits for the
// program to end.
ShownBox StartShowingABox(const ProgramFolder& folder, const std::wstring& arguments)
{
    ShownBox outcome;
    DWORD processId = 0;
    const UniqueHandle process = StartProgram(folder.Program(), arguments, &processId);
    if (!process) return outcome;
    HWND box = nullptr;
    const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
    while (!box && GetTickCount64() < deadline && WaitForSingleObject(process.Get(), 0) == WAIT_TIMEOUT) {
        for (HWND window : WindowsOf(processId, kMessageBoxClass)) {
            if (IsWindowVisible(window)) box = window;
        }
        if (!box) Sleep(kPollIntervalMs);
    }
    if (box) {
        const ULONGLONG frontDeadline = GetTickCount64() + kTimeoutMs;
        for (;;) {
            outcome.topmost = (GetWindowLongW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
            outcome.inFront = GetForegroundWindow() == box;
            if ((outcome.topmost && outcome.inFront) || GetTickCount64() > frontDeadline) break;
            Sleep(kPollIntervalMs);
        }
        GetWindowRect(box, &outcome.rect);
        outcome.caption = TextOf(box, kTimeoutMs);
        outcome.message = MessageOf(box, kTimeoutMs);
        outcome.mainWindow = !WindowsOf(processId, kMainWindowClass).empty();
        outcome.listening = static_cast<bool>(ConnectToProgram());
        PostMessageW(box, WM_COMMAND, IDOK, 0);
    }
    DWORD status = 0;
    if (WaitForSingleObject(process.Get(), kTimeoutMs) == WAIT_OBJECT_0 && GetExitCodeProcess(process.Get(), &status)) {
        outcome.status = status;
    } else {
        TerminateProcess(process.Get(), 1);
    }
    return outcome;
}

std::wstring FirstLine(const std::wstring& text)
{
    return text.substr(0, text.find(L'\n'));
}

TEST(StartOptionsProgram, BadOptionsShowTheProblemAndEndWithStatus2)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder folder;
    const std::wstring missingFolder = (folder.Path() / L"missing" / L"task.log").wstring();
    const struct {
        std::wstring arguments;
        std::wstring problem;
    } cases[] = {
        {L"--connect --bogus", L"未知的选项：--bogus"},
        // What follows "=" may be the password: it is not shown.
        {L"--connect --pasword=Secret", L"未知的选项：--pasword"},
        {L"--connect --", L"未知的选项：--"},
        {L"--connect --entry", L"选项缺少值：--entry"},
        {L"--entry a --connect --entry=b", L"选项给了两次：--entry"},
        {L"--connect=yes", L"选项不带值：--connect=yes"},
        {L"--connect --user 한", L"文字含有代码页 936 没有的字符 U+D55C：--user"},
        // No best fit: À does not become A.
        {L"--connect --user À", L"文字含有代码页 936 没有的字符 U+00C0：--user"},
        // The status answer on the trigger's own socket would keep both from
        // listening.
        {L"--connect --status 127.0.0.1:19730", L"选项的值永远不能生效：--status 127.0.0.1:19730"},
        {L"--connect --log \"" + missingFolder + L"\"", L"无法打开日志文件：" + missingFolder},
        // The pool's options; the Redis password and the proxy's login never
        // in the box.
        {L"--redis rediss://:s3cret@10.0.0.5 --proxy-port 3128",
         L"不支持 TLS（rediss://），请用 redis://：--redis rediss://***@10.0.0.5"},
        {L"--redis redis://:s3cret@10.0.0.5:0 --proxy-port 3128", L"选项的值不合格式：--redis redis://***@10.0.0.5:0"},
        {L"--redis redis://:s3cret@10.0.0.5", L"选项须与另一个选项一同给出：--redis --proxy-port"},
        {L"--proxy-port 65536", L"选项的值不合格式：--proxy-port 65536"},
        {L"--redis redis://10.0.0.5 --proxy-port 3128 --proxy-login s3cret", L"选项的值不合格式：--proxy-login ***"},
        {L"--redis redis://10.0.0.5 --proxy-port 3128 --drain 61", L"选项的值不合格式：--drain 61"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.arguments));
        const ShownBox outcome = StartShowingABox(folder, c.arguments);
        EXPECT_EQ(outcome.caption, L"拨号服务端");
        EXPECT_EQ(FirstLine(outcome.message), c.problem);
        // The box says where the options are described.
        EXPECT_NE(outcome.message.find(L"DialServer.exe --help"), std::wstring::npos) << Narrow(outcome.message);
        EXPECT_NE(outcome.message.find(L"docs/options.md"), std::wstring::npos) << Narrow(outcome.message);
        EXPECT_EQ(outcome.message.find(L"Secret"), std::wstring::npos) << Narrow(outcome.message);
        EXPECT_FALSE(outcome.mainWindow) << "the window opened";
        EXPECT_FALSE(outcome.listening) << "the program listened";
        EXPECT_EQ(outcome.status, 2u);
        EXPECT_EQ(outcome.message.find(L"s3cret"), std::wstring::npos) << Narrow(outcome.message);
    }
    EXPECT_TRUE(folder.Calls().empty()) << "something was dialed";
    EXPECT_FALSE(fs::exists(folder.Path() / L"missing")) << "the log's folder was made";
}

TEST(StartOptionsProgram, HelpListsTheOptionsInBothLanguagesAndEndsWithStatus0)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder folder;
    const ShownBox outcome = StartShowingABox(folder, L"--connect --help");
    EXPECT_EQ(outcome.caption, L"拨号服务端");
    // One line an option, in both languages.
    for (const wchar_t* line :
         {L"拨号服务端的启动选项 DialServer start options\n", L"\n--entry 名称 / NAME — ", L"\n--user 用户名 / NAME — ",
          L"\n--password 密码 / TEXT — ", L"\n--connect — ", L"\n--log 文件 / FILE — ",
          L"\n--help — 显示本说明 / show this help\n", L"\n@文件 / @FILE — "}) {
        EXPECT_NE(outcome.message.find(line), std::wstring::npos) << Narrow(line);
    }
    EXPECT_FALSE(outcome.mainWindow) << "the window opened";
    EXPECT_FALSE(outcome.listening) << "the program listened";
    EXPECT_EQ(outcome.status, 0u);
    EXPECT_TRUE(folder.Calls().empty()) << "something was dialed";
}

// At an unattended start the box may open behind other windows, where
// nobody would see why the program is not running: it comes to the front
// and stays above windows that are not topmost.
TEST(StartOptionsProgram, AProblemBoxComesToTheFront)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder folder;
    // Another program's window in front when the program starts.
    const HWND other = CreateWindowExW(0, L"STATIC", L"in front", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(other);
    SetForegroundWindow(other);
    const ShownBox outcome = StartShowingABox(folder, L"--connect --keep-up 0");
    DestroyWindow(other);
    EXPECT_EQ(FirstLine(outcome.message), L"选项的值不合格式：--keep-up 0");
    EXPECT_TRUE(outcome.topmost);
    EXPECT_TRUE(outcome.inFront);
    EXPECT_EQ(outcome.status, 2u);
}

// The box is read whole on a small screen: with the whole help in it, a
// problem's box was 908 pixels tall, its first line and its button off a
// 1024x768 screen. The help's own box must fit too.
TEST(StartOptionsProgram, AProblemBoxFitsTheScreen)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder folder;
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    // This test's display is a small screen; a larger one would prove nothing.
    ASSERT_LE(screenHeight, 768);
    const struct {
        const wchar_t* arguments;
        DWORD status;
    } cases[] = {{L"--status 19731", 2}, {L"--connect --user 한", 2}, {L"--help", 0}};
    for (const auto& [arguments, status] : cases) {
        SCOPED_TRACE(Narrow(arguments));
        const ShownBox outcome = StartShowingABox(folder, arguments);
        ASSERT_EQ(outcome.status, status);
        const RECT& box = outcome.rect;
        EXPECT_GE(box.top, 0);
        EXPECT_GE(box.left, 0);
        EXPECT_LE(box.bottom, screenHeight) << "the box is " << box.bottom - box.top << " pixels tall";
        EXPECT_LE(box.right, screenWidth) << "the box is " << box.right - box.left << " pixels wide";
    }
}

// The options file in a folder whose path has blanks, as a Run value would
// name it: UTF-8 with a byte order mark, CRLF, a comment and the password
// with the shell's operators, quotes and blanks, taken whole.
TEST(StartOptionsProgram, OptionsFileFillsTheFields)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder folder;
    fs::create_directories(folder.Path() / L"my options");
    folder.Write(L"my options\\server options.txt",
                 "\xEF\xBB\xBF# DialServer\r\n"
                 "--entry 宽带连接\r\n"
                 "--user user one\r\n"
                 "--password p&ss w%x\"q^ \r\n"
                 "\r\n"
                 "--connect\r\n");
    const std::wstring path = (folder.Path() / L"my options" / L"server options.txt").wstring();
    // The command line's own value wins over the file's.
    RunningProgram program(folder, L"\"@" + path + L"\" --user \"typed user\"");
    ASSERT_TRUE(program.Shown()) << "the program's window did not show";
    const Fields fields = ReadFields(program);
    EXPECT_EQ(fields.entryName, L"宽带连接");
    EXPECT_EQ(fields.userName, L"typed user");
    EXPECT_EQ(fields.password, L"p&ss w%x\"q^ ");
    // --connect from the file dialed once.
    ASSERT_TRUE(folder.AwaitLines(L"calls.log", 1, kTimeoutMs)) << "nothing was dialed";
    ASSERT_TRUE(AwaitEarlierReports(program, kTimeoutMs));
    EXPECT_EQ(program.Text(FormField::TaskCode, kTimeoutMs), L"1");
    EXPECT_TRUE(program.Close(kTimeoutMs));
}

TEST(StartOptionsProgram, AFaultInTheOptionsFileShowsTheFileAndTheLine)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder folder;
    fs::create_directories(folder.Path() / L"my options");
    const fs::path place = folder.Path() / L"my options";
    const struct {
        const wchar_t* name;
        std::string contents;
        std::wstring problem;
        // The line named, or none for a fault of the whole file.
        int line;
    } cases[] = {
        {L"unknown.options", "--connect\n--pasword Secret\n", L"未知的选项：--pasword", 2},
        {L"bad-value.options", "# x\r\n--connect\r\n--keep-up 0\r\n", L"选项的值不合格式：--keep-up 0", 3},
        {L"no-value.options", "--connect\n--password\n", L"选项缺少值：--password", 2},
        {L"nested.options", "--connect\n@other.options\n", L"选项文件中不能再用 @：@other.options", 2},
        {L"gbk.options", "--connect\n--user \xbf\xed\xb4\xf8\n", L"这一行不是 UTF-8 文字，请以 UTF-8 保存选项文件", 2},
        {L"large.options", "--connect\n#" + std::string(kLargestOptionsFile, 'x') + "\n",
         L"选项文件超过 64 KiB：" + (place / L"large.options").wstring(), 0},
        {L"missing.options", "", L"无法读取选项文件：" + (place / L"missing.options").wstring(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.name));
        const fs::path file = place / c.name;
        if (!c.contents.empty()) folder.Write(std::wstring(L"my options\\") + c.name, c.contents);
        const ShownBox outcome = StartShowingABox(folder, L"\"@" + file.wstring() + L"\"");
        EXPECT_EQ(FirstLine(outcome.message), c.problem);
        if (c.line != 0) {
            const std::wstring named = L"\n选项文件 " + file.wstring() + L" 第 " + std::to_wstring(c.line) + L" 行\n";
            EXPECT_NE(outcome.message.find(named), std::wstring::npos) << Narrow(outcome.message);
        }
        EXPECT_EQ(outcome.message.find(L"Secret"), std::wstring::npos) << Narrow(outcome.message);
        EXPECT_FALSE(outcome.mainWindow) << "the window opened";
        EXPECT_FALSE(outcome.listening) << "the program listened";
        EXPECT_EQ(outcome.status, 2u);
    }
    EXPECT_TRUE(folder.Calls().empty()) << "something was dialed";
}

}  // namespace
