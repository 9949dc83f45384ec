// End to end: the real program listening on port 19730, clients on real
// sockets on 127.0.0.1, and a fixture dialer rasdial.cmd that logs its calls
// and can be held, so that clients act while a dial sequence runs.
#include "tests/support/program_under_test.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bounds every wait, so that a program that hangs fails the test instead of
// stopping it; far beyond what any step takes.
constexpr DWORD kTimeoutMs = 60000;
constexpr DWORD kPollIntervalMs = 50;
// A read that gets nothing for this long counts as a connection left open.
constexpr DWORD kReadTimeoutMs = 20000;
// How long a held sequence is watched for a client shown too early: far
// longer than accepting and showing one takes when the window is free.
constexpr DWORD kHeldWatchMs = 1500;

// Logs each call; while a file "hold" exists it waits for "release" before
// it answers. With "linger" it leaves a process behind that inherited every
// inheritable handle of the program.
constexpr char kDialer[] =
    "@echo off\r\n"
    ">>calls.log echo.%*\r\n"
    "if exist linger wait_for_file.exe --linger linger-end\r\n"
    "if exist hold wait_for_file.exe release\r\n"
    "echo.Fixture dialer: %*\r\n";

const std::string kHangUp = "Velstrom /disconnect";
const std::string kDial = "Velstrom QRZT4827 502937";

const fs::path kBinaryDir(L"" DIAL_WIN_BINARY_DIR);

// The program's folder with the fixture dialer and its helper.
class DialerFolder : public ProgramFolder {
public:
    DialerFolder() : ProgramFolder(L"dial-trigger", kBinaryDir)
    {
        Write(L"rasdial.cmd", kDialer);
        CopyIn(kBinaryDir / L"tests" / L"trigger" / L"wait_for_file.exe");
    }
    // Lets held and lingering helpers end before the folder goes: they stop
    // once they have seen their file, and the folder must keep it till then.
    ~DialerFolder()
    {
        Write(L"release", "\n");
        Write(L"linger-end", "\n");
        for (DWORD waited = 0; waited < kTimeoutMs; waited += kPollIntervalMs) {
            std::error_code inUse;
            fs::remove(Path() / L"wait_for_file.exe", inUse);
            if (!inUse) return;
            Sleep(kPollIntervalMs);
        }
    }

    std::vector<std::string> Calls() const
    {
        std::istringstream log(Read(L"calls.log"));
        std::vector<std::string> calls;
        for (std::string line; std::getline(log, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            calls.push_back(line);
        }
        return calls;
    }
    bool AwaitCalls(std::size_t count) const { return AwaitLines(L"calls.log", count, kTimeoutMs); }
};

void SendByte(const UniqueSocket& client, char byte)
{
    EXPECT_TRUE(SendAll(client.Get(), std::string_view(&byte, 1))) << "send failed";
}

// True when the first thing read is the end of the connection: nothing was
// ever written to it.
bool ReadsEndOfFile(const UniqueSocket& client)
{
    DWORD timeout = kReadTimeoutMs;
    setsockopt(client.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
    char byte;
    return recv(client.Get(), &byte, 1, 0) == 0;
}

UniqueSocket ListenOnTriggerPort()
{
    UniqueSocket listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(kTriggerPort);
    if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.Get(), SOMAXCONN) != 0) {
        listener.Reset();
    }
    return listener;
}

class TriggerProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(winsock_.Ready());
        ASSERT_TRUE(program_.Shown()) << "the program's window did not show";
    }

    std::wstring Text(FormField field) const { return program_.Text(field, kTimeoutMs).value_or(L"(no answer)"); }
    UniqueSocket Connect() const
    {
        UniqueSocket client = ConnectToProgram();
        EXPECT_TRUE(client) << "cannot connect to the program";
        return client;
    }
    // Waits until the program shows the client; reports that it handled
    // before that one are done by then.
    bool Shows(const UniqueSocket& client) const { return ShownWithin(client, kTimeoutMs); }
    // Whether the program shows the client within the time; a program that
    // does not answer shows nothing new.
    bool ShownWithin(const UniqueSocket& client, DWORD timeoutMs) const
    {
        const std::wstring shown = AddressTextOf(client.Get());
        const ULONGLONG deadline = GetTickCount64() + timeoutMs;
        for (ULONGLONG now = GetTickCount64(); now < deadline; now = GetTickCount64()) {
            if (program_.Text(FormField::ClientAddress, static_cast<DWORD>(deadline - now)) == shown) return true;
            Sleep(kPollIntervalMs);
        }
        return false;
    }
    bool AwaitEarlierReports() const { return ::AwaitEarlierReports(program_, kTimeoutMs); }

    WinsockSession winsock_{MAKEWORD(2, 2)};
    DialerFolder folder_;
    RunningProgram program_{folder_};
};

TEST_F(TriggerProgram, ClientThatConnectsIsShownAndRunsNothing)
{
    const UniqueSocket client = Connect();
    ASSERT_TRUE(Shows(client));
    EXPECT_NE(Text(FormField::StartTime).find(L"年"), std::wstring::npos) << "StartTime holds no time stamp";
    EXPECT_EQ(Text(FormField::TaskCode), L"");
    EXPECT_TRUE(folder_.Calls().empty());
}

TEST_F(TriggerProgram, OneByteRunsTheReconnectSequenceOnce)
{
    const UniqueSocket client = Connect();
    ASSERT_TRUE(Shows(client));
    SendByte(client, '\xFF');
    ASSERT_TRUE(folder_.AwaitCalls(2));

    ASSERT_TRUE(AwaitEarlierReports());
    EXPECT_EQ(folder_.Calls(), (std::vector<std::string>{kHangUp, kDial}));
    EXPECT_EQ(Text(FormField::TaskCode), L"3");
    EXPECT_EQ(Text(FormField::ResultText),
              L"Fixture dialer: Velstrom /disconnect\r\nFixture dialer: Velstrom QRZT4827 502937\r\n");
}

TEST_F(TriggerProgram, SendsDuringASequenceRunItOncePerConnectionAfterwards)
{
    const UniqueSocket first = Connect(), second = Connect(), trigger = Connect();
    ASSERT_TRUE(Shows(trigger));
    folder_.Write(L"hold", "\n");

    // Two clients that each send once while a sequence runs: two more runs.
    SendByte(trigger, 'x');
    ASSERT_TRUE(folder_.AwaitCalls(1));
    SendByte(first, 'a');
    SendByte(second, 'b');
    // A client that connects while the sequence runs is not shown during it:
    // the window is watched for a while, and either does not answer or
    // shows an earlier client.
    const UniqueSocket arriving = Connect();
    EXPECT_FALSE(ShownWithin(arriving, kHeldWatchMs)) << "a client was shown while a sequence ran";
    EXPECT_EQ(folder_.Calls().size(), 1u) << "the sequence went on while held";
    folder_.Write(L"release", "\n");
    ASSERT_TRUE(Shows(arriving));
    EXPECT_GE(folder_.Calls().size(), 2u) << "the client was shown before the sequence ended";
    ASSERT_TRUE(folder_.AwaitCalls(6));
    ASSERT_TRUE(AwaitEarlierReports());
    EXPECT_EQ(folder_.Calls().size(), 6u);

    // One client that sends five times while a sequence runs: one more run.
    folder_.Remove(L"release");
    SendByte(trigger, 'x');
    ASSERT_TRUE(folder_.AwaitCalls(7));
    for (int i = 0; i < 5; ++i) SendByte(first, 'a');
    folder_.Write(L"release", "\n");
    ASSERT_TRUE(folder_.AwaitCalls(10));
    ASSERT_TRUE(AwaitEarlierReports());

    std::vector<std::string> expected;
    for (int run = 0; run < 5; ++run) {
        expected.push_back(kHangUp);
        expected.push_back(kDial);
    }
    EXPECT_EQ(folder_.Calls(), expected);
}

// The dialer leaves processes behind that inherited whatever the program let
// them inherit; the connections and the port must close all the same.
TEST_F(TriggerProgram, ClosingTheWindowClosesConnectionsAndFreesThePort)
{
    folder_.Write(L"linger", "\n");
    const UniqueSocket quiet = Connect(), sender = Connect();
    SendByte(sender, 's');
    ASSERT_TRUE(folder_.AwaitCalls(2));
    const UniqueSocket last = Connect();
    ASSERT_TRUE(Shows(last));

    ASSERT_TRUE(program_.Close(kTimeoutMs));
    EXPECT_TRUE(ReadsEndOfFile(quiet));
    EXPECT_TRUE(ReadsEndOfFile(sender));
    EXPECT_TRUE(ReadsEndOfFile(last));
    EXPECT_TRUE(ListenOnTriggerPort()) << "port 19730 is still bound";
}

TEST(TriggerProgramPortTaken, WindowOpensAndButtonsWork)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    const UniqueSocket taken = ListenOnTriggerPort();
    ASSERT_TRUE(taken);
    DialerFolder folder;
    RunningProgram program(folder);
    ASSERT_TRUE(program.Shown());

    EXPECT_TRUE(program.Click(FormItem::ConnectButton, kTimeoutMs));
    EXPECT_EQ(folder.Calls(), std::vector<std::string>{kDial});
    EXPECT_EQ(program.Text(FormField::TaskCode, kTimeoutMs), L"1");
    EXPECT_TRUE(program.Close(kTimeoutMs));
}

}  // namespace
