// End to end: the real program in a folder of its own with a fixture dialer
// rasdial.cmd; its buttons are clicked and its fields read from outside.
#include "app/form_layout.h"
#include "clock/timestamp.h"
#include "form/dial_form.h"
#include "tests/support/program_under_test.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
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

// A copy of the program with the fixture dialer beside it, started and shown.
struct DialerSetup {
    explicit DialerSetup(const char* dialer) : folder(L"dial-buttons", fs::path(L"" DIAL_WIN_BINARY_DIR))
    {
        folder.Write(L"rasdial.cmd", dialer);
    }

    std::string Log() const { return folder.Read(L"rasdial.log"); }
    void ClearLog() const { folder.Remove(L"rasdial.log"); }

    std::wstring Text(FormField field) const
    {
        const std::optional<std::wstring> text = program.Text(field, kReplyTimeoutMs);
        if (!text) ADD_FAILURE() << "the program did not answer";
        return text.value_or(L"");
    }
    void Type(FormField field, const std::wstring& text) const
    {
        if (!program.SetText(field, text, kReplyTimeoutMs)) ADD_FAILURE() << "the program did not answer";
    }
    // Returns once the click's action has ended.
    void Click(FormItem button) const
    {
        if (!program.Click(button, kReplyTimeoutMs)) ADD_FAILURE() << "the click's action did not end";
    }
    // Queues a click and returns at once.
    void PostClick(FormItem button) const
    {
        PostMessageW(GetDlgItem(program.Window(), ControlIdOf(button)), BM_CLICK, 0, 0);
    }

    ProgramFolder folder;
    RunningProgram program{folder};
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
void ExpectStampsFrame(const DialerSetup& setup, DateTime before, DateTime after)
{
    const std::optional<DateTime> start = StampMoment(setup.Text(FormField::StartTime));
    const std::optional<DateTime> finish = StampMoment(setup.Text(FormField::FinishTime));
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
    void SetUp() override { ASSERT_TRUE(setup_.program.Shown()) << "the program's window did not show"; }

    DialerSetup setup_{kLoggingDialer};
};

TEST_F(DialButtons, EachButtonRunsItsActionAndShowsWhatTheDialerPrinted)
{
    const struct {
        FormItem button;
        const wchar_t* taskCode;
        const char* log;
        const wchar_t* result;
    } cases[] = {
        {FormItem::ConnectButton, L"1", "start Velstrom QRZT4827 502937\r\nend Velstrom QRZT4827 502937\r\n",
         L"Fixture dialer: Velstrom QRZT4827 502937\r\n"},
        {FormItem::DisconnectButton, L"2", "start Velstrom /disconnect\r\nend Velstrom /disconnect\r\n",
         L"Fixture dialer: Velstrom /disconnect\r\n"},
        {FormItem::ReconnectButton, L"3",
         "start Velstrom /disconnect\r\nend Velstrom /disconnect\r\n"
         "start Velstrom QRZT4827 502937\r\nend Velstrom QRZT4827 502937\r\n",
         L"Fixture dialer: Velstrom /disconnect\r\nFixture dialer: Velstrom QRZT4827 502937\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(std::wstring(L"task ") + c.taskCode));
        setup_.ClearLog();
        setup_.Type(FormField::ResultText, L"earlier output");
        setup_.Type(FormField::ClientAddress, L"192.0.2.1:50000");

        const DateTime before = CurrentDateTime();
        setup_.Click(c.button);
        const DateTime after = CurrentDateTime();

        EXPECT_EQ(setup_.Log(), c.log);
        EXPECT_EQ(setup_.Text(FormField::TaskCode), c.taskCode);
        EXPECT_EQ(setup_.Text(FormField::ResultText), c.result);
        EXPECT_EQ(setup_.Text(FormField::ClientAddress), L"192.0.2.1:50000");
        ExpectStampsFrame(setup_, before, after);
    }
}

TEST_F(DialButtons, ClicksInQuickSuccessionRunOneWholeActionAfterTheOther)
{
    setup_.ClearLog();
    setup_.PostClick(FormItem::ReconnectButton);
    setup_.PostClick(FormItem::ConnectButton);
    ASSERT_TRUE(setup_.folder.AwaitLines(L"rasdial.log", 6, kReplyTimeoutMs)) << setup_.Log();

    EXPECT_EQ(setup_.Log(),
              "start Velstrom /disconnect\r\nend Velstrom /disconnect\r\n"
              "start Velstrom QRZT4827 502937\r\nend Velstrom QRZT4827 502937\r\n"
              "start Velstrom QRZT4827 502937\r\nend Velstrom QRZT4827 502937\r\n");
    // Read once the second action has ended: the last one started wins.
    EXPECT_EQ(setup_.Text(FormField::TaskCode), L"1");
    EXPECT_EQ(setup_.Text(FormField::ResultText), L"Fixture dialer: Velstrom QRZT4827 502937\r\n");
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
        std::optional<std::wstring> result;
    } cases[] = {
        {"& and | inside quotes reach the dialer",
         FormItem::DisconnectButton,
         L"\"a&b|c\"",
         L"",
         L"",
         {"end \"a&b|c\" /disconnect\r", "start \"a&b|c\" /disconnect\r"},
         L"Fixture dialer: \"a&b|c\" /disconnect\r\n"},
        {"& outside quotes ends the dialer's command",
         FormItem::DisconnectButton,
         L"a&echo tail",
         L"",
         L"",
         {"end a\r", "start a\r"},
         L"Fixture dialer: a\r\ntail /disconnect\r\n"},
        {"| outside quotes pipes the dialer into the rest",
         FormItem::DisconnectButton,
         L"a|rasdial piped",
         L"",
         L"",
         {"end a\r", "end piped /disconnect\r", "start a\r", "start piped /disconnect\r"},
         // Wine's shell now and then loses the far side's output of a pipe
         // (seen about once in four runs); what reached the dialer is the point.
         std::nullopt},
        {"a lone quote and blanks pass unchanged",
         FormItem::ConnectButton,
         L"My Line",
         L"u\"v w",
         L"p",
         {"end My Line u\"v w p\r", "start My Line u\"v w p\r"},
         L"Fixture dialer: My Line u\"v w p\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setup_.ClearLog();
        setup_.Type(FormField::EntryName, c.entryName);
        setup_.Type(FormField::UserName, c.userName);
        setup_.Type(FormField::Password, c.password);
        setup_.Click(c.button);

        EXPECT_EQ(SortedLines(setup_.Log()), c.logLines);
        if (c.result) {
            EXPECT_EQ(setup_.Text(FormField::ResultText), *c.result);
        }
    }
}

TEST(DialButtonsChinese, ChineseFieldTextsReachTheDialerUnchanged)
{
    DialerSetup setup(kNamingDialer);
    ASSERT_TRUE(setup.program.Shown());
    setup.Type(FormField::EntryName, L"宽带连接");
    setup.Type(FormField::UserName, L"用户甲");
    setup.Type(FormField::Password, L"密码");
    setup.Click(FormItem::ConnectButton);

    for (const wchar_t* name : {L"宽带连接.entry", L"用户甲.user", L"密码.password"}) {
        EXPECT_TRUE(fs::exists(setup.folder.Path() / name)) << "no file for one of the texts";
    }
    EXPECT_EQ(setup.Text(FormField::ResultText), L"Fixture dialer\r\n");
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
    setup_.ClearLog();
    setup_.Type(FormField::EntryName, overlong);
    setup_.Type(FormField::ResultText, L"earlier output");

    const DateTime before = CurrentDateTime();
    setup_.Click(FormItem::ConnectButton);
    const DateTime after = CurrentDateTime();

    EXPECT_EQ(setup_.Text(FormField::EntryName).size(), overlong.size());
    EXPECT_EQ(setup_.Text(FormField::TaskCode), L"1");
    ExpectStampsFrame(setup_, before, after);
    // The dialer never ran; whatever the shell said about the line, if it
    // started at all, is what ResultText shows.
    EXPECT_EQ(setup_.Log(), "");
    const std::wstring result = setup_.Text(FormField::ResultText);
    EXPECT_EQ(result.find(L"Fixture dialer"), std::wstring::npos);
    EXPECT_NE(result, L"earlier output");
    std::cout << "ResultText after the overlong entry name (" << result.size() << " characters): \""
              << Narrow(result.substr(0, 100)) << "\"\n";

    setup_.Type(FormField::EntryName, L"Velstrom");
    setup_.Click(FormItem::DisconnectButton);
    EXPECT_EQ(setup_.Text(FormField::ResultText), L"Fixture dialer: Velstrom /disconnect\r\n");
}

}  // namespace
