// Dialers that misbehave, and a port that is taken: the program does what it
// should and can still be closed afterwards.
#include "tests/load/fast_dialer_program.h"
#include "tests/support/program_under_test.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr DWORD kBoundMs = 60000;

// Logs its arguments, then acts by the entry name it is given.
constexpr char kMisbehavingDialer[] =
    "@echo off\r\n"
    ">>calls.log echo.%*\r\n"
    "goto %1\r\n"
    ":trickle\r\n"
    "load_dialer_helper.exe trickle 20 100\r\n"
    "goto end\r\n"
    ":background\r\n"
    "start /b load_dialer_helper.exe hold release\r\n"
    "goto end\r\n"
    ":asks\r\n"
    "set /p answer=Password? \r\n"
    "echo.\r\n"
    "echo.answer [%answer%]\r\n"
    "pause\r\n"
    "goto end\r\n"
    ":Velstrom\r\n"
    ":end\r\n"
    "echo.done %1\r\n"
    ">>ended.log echo.%1\r\n";

std::wstring TrickledLines()
{
    std::wstring lines;
    for (int line = 1; line <= 20; ++line) lines += L"line " + std::to_wstring(line) + L"\r\n";
    return lines;
}

class DialerFaults : public testing::Test {
protected:
    void SetUp() override
    {
        folder_.Write(L"rasdial.cmd", kMisbehavingDialer);
        CopyInDialerHelper(folder_);
        program_.emplace(folder_);
        ASSERT_TRUE(program_->Shown());
    }
    // A writer left behind waits for this file; it must not outlive the test.
    void TearDown() override { folder_.Write(L"release", "\n"); }

    // Connect with the entry name that tells the dialer what to do; true
    // once the action has ended.
    bool ConnectAs(const std::wstring& entryName)
    {
        return program_->SetText(FormField::EntryName, entryName, kBoundMs) &&
               program_->Click(FormItem::ConnectButton, kBoundMs);
    }
    std::wstring Result() const { return program_->Text(FormField::ResultText, kBoundMs).value_or(L"(no answer)"); }

    WinsockSession winsock_{MAKEWORD(2, 2)};
    ProgramFolder folder_{L"dial-fault-dialer", L"" DIAL_WIN_BINARY_DIR};
    std::optional<RunningProgram> program_;
};

// The action lasts as long as the dialer prints, and gets every line.
TEST_F(DialerFaults, ADialerThatTricklesItsOutputIsReadToItsEnd)
{
    ASSERT_TRUE(ConnectAs(L"trickle"));
    EXPECT_EQ(Result(), TrickledLines() + L"done trickle\r\n");
    EXPECT_EQ(program_->Text(FormField::TaskCode, kBoundMs), L"1");
    EXPECT_NE(program_->Text(FormField::FinishTime, kBoundMs), L"");
}

// A close request that comes while the action runs is handled once it has
// ended; the program then ends normally. The dialer trickles for two
// seconds, so a program that ended before the action had would end while
// the dialer still runs.
TEST_F(DialerFaults, ACloseRequestDuringALongActionEndsTheProgramAfterIt)
{
    ASSERT_TRUE(program_->SetText(FormField::EntryName, L"trickle", kBoundMs));
    PostMessageW(GetDlgItem(program_->Window(), ControlIdOf(FormItem::ConnectButton)), BM_CLICK, 0, 0);
    ASSERT_TRUE(folder_.AwaitLines(L"calls.log", 1, kBoundMs));
    ASSERT_EQ(folder_.LineCount(L"ended.log"), 0u) << "the dialer ended before the close request";
    PostMessageW(program_->Window(), WM_CLOSE, 0, 0);

    ASSERT_EQ(WaitForSingleObject(program_->Process(), kBoundMs), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the program did not end";
    EXPECT_EQ(folder_.Read(L"ended.log"), "trickle\r\n") << "the program ended before the action did";
    DWORD status = 1;
    EXPECT_TRUE(GetExitCodeProcess(program_->Process(), &status));
    EXPECT_EQ(status, 0u);
}

// The shell has ended while a process it left behind still holds the output
// pipe open: the action ends with the shell, not with that process.
TEST_F(DialerFaults, ADialerThatLeavesAWriterBehindEndsWithTheShell)
{
    ASSERT_TRUE(ConnectAs(L"background"));
    EXPECT_NE(Result().find(L"done background\r\n"), std::wstring::npos) << "the shell's own output is missing";
    EXPECT_TRUE(program_->Answers(kBoundMs));
    EXPECT_FALSE(folder_.Read(L"calls.log").empty());
}

// A dialer that asks for input gets none at once, instead of waiting for
// ever or reading its own output back.
TEST_F(DialerFaults, ADialerThatReadsItsInputGetsNothingAndGoesOn)
{
    ASSERT_TRUE(ConnectAs(L"asks"));
    const std::wstring result = Result();
    EXPECT_NE(result.find(L"answer []\r\n"), std::wstring::npos) << result.size() << " characters";
    EXPECT_NE(result.find(L"done asks\r\n"), std::wstring::npos);
    EXPECT_TRUE(program_->Close(kBoundMs));
}

// With the port taken at start the window works without a listener, and
// does not start listening later when the port becomes free.
TEST(PortTaken, TheWindowWorksWithoutListeningAndNeverListensLater)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    UniqueSocket taken(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(kTriggerPort);
    ASSERT_EQ(bind(taken.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken.Get(), SOMAXCONN), 0);

    ProgramFolder folder(L"dial-fault-port", L"" DIAL_WIN_BINARY_DIR);
    folder.Write(L"rasdial.cmd", kMisbehavingDialer);
    RunningProgram program(folder);
    ASSERT_TRUE(program.Shown());
    taken.Reset();

    ASSERT_TRUE(program.Click(FormItem::ReconnectButton, kBoundMs));
    EXPECT_EQ(folder.Read(L"calls.log"), "Velstrom /disconnect\r\nVelstrom QRZT4827 502937\r\n");
    EXPECT_EQ(program.Text(FormField::ResultText, kBoundMs), L"done Velstrom\r\ndone Velstrom\r\n");
    EXPECT_FALSE(ConnectToProgram()) << "the program listens after all";
    EXPECT_EQ(program.Text(FormField::ClientAddress, kBoundMs), L"");
    EXPECT_TRUE(program.Close(kBoundMs));
}

}  // namespace
