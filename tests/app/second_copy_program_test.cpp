// End to end: copies of the real program started beside one another for the
// same line and for others. A copy that dials by itself does not start beside
// one that holds its line: its box names that copy's process id and it ends
// with status 3; any other copy starts.
#include "tests/support/program_box.h"
#include "tests/support/program_under_test.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

namespace fs = std::filesystem;

// Bounds every wait; far beyond what any step takes.
constexpr DWORD kTimeoutMs = 60000;

// Answers at once, so that --connect and --keep-up's first look end quickly.
constexpr char kDialer[] = "@echo off\r\necho.Fixture dialer: %*\r\n";

const fs::path kBinaryDir(L"" DIAL_WIN_BINARY_DIR);

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t unit : text) narrow += unit < 0x80 ? static_cast<char>(unit) : '#';
    return narrow;
}

class DialerFolder : public ProgramFolder {
public:
    DialerFolder() : ProgramFolder(L"second-copy", kBinaryDir) { Write(L"rasdial.cmd", kDialer); }
};

void ExpectRefused(const std::wstring& arguments, DWORD holder)
{
    SCOPED_TRACE(Narrow(arguments));
    DialerFolder folder;
    const BoxOutcome outcome = StartExpectingABox(folder, arguments, kTimeoutMs);
    const std::wstring id = std::to_wstring(holder);
    EXPECT_EQ(outcome.caption, L"拨号服务端");
    EXPECT_NE(outcome.message.find(L"（进程号 " + id + L"）"), std::wstring::npos) << Narrow(outcome.message);
    EXPECT_NE(outcome.message.find(L"(process id " + id + L")"), std::wstring::npos) << Narrow(outcome.message);
    EXPECT_FALSE(outcome.mainWindow) << "the window opened";
    EXPECT_EQ(outcome.status, 3u);
}

void ExpectStarts(const std::wstring& arguments)
{
    SCOPED_TRACE(Narrow(arguments));
    DialerFolder folder;
    RunningProgram program(folder, arguments);
    EXPECT_TRUE(program.Shown()) << "the window did not show";
    EXPECT_TRUE(program.Close(kTimeoutMs));
}

TEST(SecondCopyProgram, ACopyThatDialsByItselfIsRefusedBesideOneOfTheSameLine)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder first;
    RunningProgram holder(first, LR"(--entry "\"My Line\"" --keep-up 60)");
    ASSERT_TRUE(holder.Shown()) << "the first copy's window did not show";
    const DWORD holderId = GetProcessId(holder.Process());

    // The same line, named as the line's lookup takes it: letters in other
    // cases, blanks around the quoted name.
    ExpectRefused(LR"(--entry "\"my LINE\"" --keep-up 30)", holderId);
    ExpectRefused(LR"(--entry " \"My Line\" " --connect)", holderId);
    ExpectRefused(LR"(--keep-up=5 --connect --entry "\"MY LINE\"")", holderId);

    // Without those options, as ever; and other lines, with them.
    ExpectStarts(LR"(--entry "\"My Line\"")");
    ExpectStarts(LR"(--entry "\"My Line\"" --listen 127.0.0.1 --allow 127.0.0.1)");
    ExpectStarts(LR"(--entry "\"Other Line\"" --keep-up 60)");
    // Unquoted, the entry is its first word: another line.
    ExpectStarts(LR"(--entry "My Line" --connect)");

    // Once the holder has ended, the line is free for the next.
    EXPECT_TRUE(holder.Close(kTimeoutMs));
    ExpectStarts(LR"(--entry "\"my line\"" --keep-up 60)");
}

// A copy started without those options dials too (its buttons, its
// triggers): one that dials by itself is refused beside it as well.
TEST(SecondCopyProgram, ACopyWithoutOptionsHoldsItsLineToo)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder first;
    RunningProgram holder(first, L"");
    ASSERT_TRUE(holder.Shown()) << "the first copy's window did not show";
    ExpectRefused(L"--connect", GetProcessId(holder.Process()));
    ExpectRefused(L"--entry Velstrom --keep-up 60", GetProcessId(holder.Process()));
    ExpectStarts(L"--entry Velstrom --user other");
    EXPECT_TRUE(holder.Close(kTimeoutMs));
}

// The system lets go of the line with the process, however it ends.
TEST(SecondCopyProgram, AHolderThatIsKilledFreesItsLine)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    DialerFolder first;
    RunningProgram holder(first, L"--keep-up 60");
    ASSERT_TRUE(holder.Shown()) << "the first copy's window did not show";
    ExpectRefused(L"--connect", GetProcessId(holder.Process()));
    ASSERT_TRUE(TerminateProcess(holder.Process(), 1));
    ASSERT_EQ(WaitForSingleObject(holder.Process(), kTimeoutMs), WAIT_OBJECT_0);
    ExpectStarts(L"--connect");
}

}  // namespace
