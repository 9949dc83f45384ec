// Unusual field texts under the remote trigger: the Reconnect run that a
// client's byte starts builds its command lines from them unchanged, the
// shell does with them what it does, and the program neither crashes nor
// stops answering. One program serves the whole table.
#include "tests/support/program_under_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr DWORD kBoundMs = 60000;

// Logs its arguments between brackets and says who it is; for the entry
// "long" it prints 400 lines of 100 characters first.
constexpr char kEchoDialer[] =
    "@echo off\r\n"
    ">>calls.log echo.[%*]\r\n"
    "if \"%1\"==\"long\" for /l %%i in (1,1,400) do "
    "echo.01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567\r\n"
    "echo.Fixture dialer: %*\r\n";

const std::wstring kLongLine =
    L"01234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567\r\n";

std::wstring Repeated(const std::wstring& text, int times)
{
    std::wstring all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text) narrow += c < 0x80 ? static_cast<char>(c) : '~';
    return narrow;
}

TEST(FieldFaults, UnusualFieldTextsReachTheShellUnchangedAndTheProgramKeepsWorking)
{
    const struct {
        const char* what;
        std::wstring entryName, userName, password;
        std::string log;      // what the dialer logged, both calls
        std::wstring result;  // ResultText
    } cases[] = {
        {"empty fields leave their blanks, so the dialer gets no words but /disconnect", L"", L"", L"",
         "[/disconnect]\r\n[]\r\n", L"Fixture dialer: /disconnect\r\nFixture dialer: \r\n"},
        {"characters outside code page 936 become the converter's stand-in", L"a\u0E01\u20A9b", L"\u0E3F", L"p",
         "[a??b /disconnect]\r\n[a??b ? p]\r\n", L"Fixture dialer: a??b /disconnect\r\nFixture dialer: a??b ? p\r\n"},
        {"40 000 characters of output, twice, show whole", L"long", L"u", L"p", "[long /disconnect]\r\n[long u p]\r\n",
         Repeated(kLongLine, 400) + L"Fixture dialer: long /disconnect\r\n" + Repeated(kLongLine, 400) +
             L"Fixture dialer: long u p\r\n"},
        {"a redirection sends both outputs to a file", L"x>redirected.txt", L"u", L"p",
         "[x /disconnect]\r\n[x u p]\r\n", L""},
        {"a variable is expanded by the shell", L"%OS%", L"u", L"p", "[Windows_NT /disconnect]\r\n[Windows_NT u p]\r\n",
         L"Fixture dialer: Windows_NT /disconnect\r\nFixture dialer: Windows_NT u p\r\n"},
    };

    WinsockSession winsock(MAKEWORD(2, 2));
    ProgramFolder folder(L"dial-fault-fields", L"" DIAL_WIN_BINARY_DIR);
    folder.Write(L"rasdial.cmd", kEchoDialer);
    RunningProgram program(folder);
    ASSERT_TRUE(program.Shown());

    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        folder.Remove(L"calls.log");
        ASSERT_TRUE(program.SetText(FormField::EntryName, c.entryName, kBoundMs));
        ASSERT_TRUE(program.SetText(FormField::UserName, c.userName, kBoundMs));
        ASSERT_TRUE(program.SetText(FormField::Password, c.password, kBoundMs));
        ASSERT_TRUE(program.SetText(FormField::ResultText, L"earlier output", kBoundMs));
        {
            UniqueSocket client = ConnectToProgram();
            ASSERT_TRUE(SendAll(client.Get(), "?"));
        }
        ASSERT_TRUE(AwaitEarlierReports(program, kBoundMs)) << "the program stopped answering";

        EXPECT_EQ(folder.Read(L"calls.log"), c.log);
        const std::wstring result = program.Text(FormField::ResultText, kBoundMs).value_or(L"(no answer)");
        EXPECT_TRUE(result == c.result) << Narrow(result.substr(0, 200)) << " (" << result.size() << " characters)";
        EXPECT_EQ(program.Text(FormField::TaskCode, kBoundMs), L"3");
        // The fields keep what was typed: GetText converts a copy.
        EXPECT_EQ(program.Text(FormField::EntryName, kBoundMs), c.entryName);
    }
    EXPECT_NE(folder.Read(L"redirected.txt").find("Fixture dialer: x u p"), std::string::npos);
    EXPECT_TRUE(program.Close(kBoundMs));
}

}  // namespace
