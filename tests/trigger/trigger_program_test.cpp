// End to end: the real program listening on port 19730, clients on real
// sockets on 127.0.0.1, and a fixture dialer rasdial.cmd that logs its calls
// and can be held, so that clients act while a dial sequence runs.
#include "app/dial_form.h"
#include "app/form_layout.h"
#include "runner/win32_owners.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr u_short kTriggerPort = 19730;
// Bounds every wait, so that a program that hangs fails the test instead of
// stopping it; far beyond what any step takes.
constexpr DWORD kReplyTimeoutMs = 60000;
constexpr int kPollCount = 1200;
constexpr DWORD kPollIntervalMs = 50;
// A read that gets nothing for this long counts as a connection left open.
constexpr DWORD kReadTimeoutMs = 20000;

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

// A fresh folder holding a copy of the program, the fixture dialer and its
// helper.
class ProgramFolder {
public:
    ProgramFolder()
    {
        static int serial = 0;
        // Process ids repeat across runs under Wine; the clock keeps a folder
        // that a run could not remove from being taken again.
        path_ = fs::temp_directory_path() / (L"dial-trigger-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                             std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++serial));
        fs::create_directories(path_);
        const fs::path binaries(L"" DIAL_WIN_BINARY_DIR);
        fs::copy_file(binaries / L"app" / L"DialServer.exe", Program());
        fs::copy_file(binaries / L"tests" / L"trigger" / L"wait_for_file.exe", path_ / L"wait_for_file.exe");
        std::ofstream(path_ / L"rasdial.cmd", std::ios::binary) << kDialer;
    }
    ~ProgramFolder()
    {
        // Lets held and lingering helpers end; their program file can go once
        // the last of them has seen its file and ended.
        Create(L"release");
        Create(L"linger-end");
        for (int poll = 0; poll < kPollCount; ++poll) {
            std::error_code inUse;
            fs::remove(path_ / L"wait_for_file.exe", inUse);
            if (!inUse) break;
            Sleep(kPollIntervalMs);
        }
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    fs::path Program() const { return path_ / L"DialServer.exe"; }
    void Create(const wchar_t* name) const { std::ofstream(path_ / name).put('\n'); }
    void Remove(const wchar_t* name) const
    {
        std::error_code ignored;
        fs::remove(path_ / name, ignored);
    }

    std::vector<std::string> Calls() const
    {
        std::ifstream file(path_ / L"calls.log", std::ios::binary);
        std::vector<std::string> calls;
        for (std::string line; std::getline(file, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            calls.push_back(line);
        }
        return calls;
    }
    bool AwaitCalls(std::size_t count) const
    {
        for (int poll = 0; poll < kPollCount; ++poll) {
            if (Calls().size() >= count) return true;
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
    if (processId != search.processId || !IsWindowVisible(window) || GetParent(window)) return TRUE;
    search.found = window;
    return FALSE;
}

// The program started from its folder, and its main window once shown.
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
        WindowSearch search{started.dwProcessId, nullptr};
        for (int poll = 0; poll < kPollCount && !search.found; ++poll) {
            EnumWindows(&MatchMainWindow, reinterpret_cast<LPARAM>(&search));
            if (!search.found) Sleep(kPollIntervalMs);
        }
        window_ = search.found;
    }
    ~RunningProgram()
    {
        if (!Close()) TerminateProcess(process_.Get(), 1);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Shown() const { return window_ != nullptr; }

    // Closes the window as the user does; true once the program has ended
    // with status 0.
    bool Close()
    {
        if (!process_) return true;
        if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
        DWORD status = 1;
        const bool ended = WaitForSingleObject(process_.Get(), kReplyTimeoutMs) == WAIT_OBJECT_0 &&
                           GetExitCodeProcess(process_.Get(), &status);
        if (ended) process_.Reset();
        return ended && status == 0;
    }

    // The program answers between its handlers only, so this waits for a
    // running dial sequence to end.
    std::wstring Text(FormField field) const
    {
        const HWND edit = GetDlgItem(window_, ControlIdOf(FieldItem(field)));
        wchar_t text[512] = {};
        DWORD_PTR copied = 0;
        if (!SendMessageTimeoutW(edit, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_NORMAL,
                                 kReplyTimeoutMs, &copied)) {
            ADD_FAILURE() << "the program did not answer";
        }
        return std::wstring(text, copied);
    }
    bool AwaitText(FormField field, const std::wstring& expected) const
    {
        for (int poll = 0; poll < kPollCount; ++poll) {
            if (Text(field) == expected) return true;
            Sleep(kPollIntervalMs);
        }
        return false;
    }
    // Returns once the click's action has ended.
    void Click(FormItem button) const
    {
        DWORD_PTR ignored = 0;
        const HWND element = GetDlgItem(window_, ControlIdOf(button));
        if (!SendMessageTimeoutW(element, BM_CLICK, 0, 0, SMTO_NORMAL, kReplyTimeoutMs, &ignored)) {
            ADD_FAILURE() << "the click's action did not end";
        }
    }

private:
    UniqueHandle process_;
    HWND window_ = nullptr;
};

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

// A client of the program; every read on it gives up after a while.
class Client {
public:
    Client()
    {
        socket_.Attach(socket(AF_INET, SOCK_STREAM, 0));
        DWORD timeout = kReadTimeoutMs;
        setsockopt(socket_.Get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        BOOL noDelay = TRUE;  // each send its own segment
        setsockopt(socket_.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(kTriggerPort);
        if (connect(socket_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "cannot connect to the program";
            socket_.Reset();
        }
    }

    // How the program names this client: its address and its own port.
    std::wstring AddressText() const
    {
        sockaddr_in address{};
        int length = sizeof address;
        getsockname(socket_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
        return L"127.0.0.1:" + std::to_wstring(ntohs(address.sin_port));
    }
    void SendByte(char byte) const
    {
        if (send(socket_.Get(), &byte, 1, 0) != 1) ADD_FAILURE() << "send failed";
    }
    // True when the first thing read is the end of the connection: nothing
    // was ever written to it.
    bool ReadsEndOfFile() const
    {
        char byte;
        return recv(socket_.Get(), &byte, 1, 0) == 0;
    }

private:
    UniqueSocket socket_;
};

class TriggerProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(winsock_.Ready());
        ASSERT_TRUE(program_.Shown()) << "the program's window did not show";
    }

    // Waits until the program shows the client; reports that it handled
    // before that one are done by then.
    bool Shows(const Client& client) const { return program_.AwaitText(FormField::ClientAddress, client.AddressText()); }

    WinsockSession winsock_{MAKEWORD(2, 2)};
    ProgramFolder folder_;
    RunningProgram program_{folder_};
};

TEST_F(TriggerProgram, ClientThatConnectsIsShownAndRunsNothing)
{
    Client client;
    ASSERT_TRUE(Shows(client));
    const std::wstring stamp = program_.Text(FormField::StartTime);
    EXPECT_NE(stamp.find(L"年"), std::wstring::npos) << "StartTime holds no time stamp";
    EXPECT_EQ(program_.Text(FormField::TaskCode), L"");
    EXPECT_TRUE(folder_.Calls().empty());
}

TEST_F(TriggerProgram, OneByteRunsTheReconnectSequenceOnce)
{
    Client client;
    ASSERT_TRUE(Shows(client));
    client.SendByte('\xFF');
    ASSERT_TRUE(folder_.AwaitCalls(2));

    // Any further run would have been queued before this client's arrival.
    Client later;
    ASSERT_TRUE(Shows(later));
    EXPECT_EQ(folder_.Calls(), (std::vector<std::string>{kHangUp, kDial}));
    EXPECT_EQ(program_.Text(FormField::TaskCode), L"3");
    EXPECT_EQ(program_.Text(FormField::ResultText),
              L"Fixture dialer: Velstrom /disconnect\r\nFixture dialer: Velstrom QRZT4827 502937\r\n");
}

TEST_F(TriggerProgram, SendsDuringASequenceRunItOncePerConnectionAfterwards)
{
    Client first, second, trigger;
    ASSERT_TRUE(Shows(trigger));
    folder_.Create(L"hold");

    // Two clients that each send once while a sequence runs: two more runs.
    trigger.SendByte('x');
    ASSERT_TRUE(folder_.AwaitCalls(1));
    first.SendByte('a');
    second.SendByte('b');
    Client arriving;
    folder_.Create(L"release");
    ASSERT_TRUE(Shows(arriving));
    EXPECT_GE(folder_.Calls().size(), 2u) << "a client was shown while a sequence ran";
    ASSERT_TRUE(folder_.AwaitCalls(6));
    Client sentinel;
    ASSERT_TRUE(Shows(sentinel));
    EXPECT_EQ(folder_.Calls().size(), 6u);

    // One client that sends five times while a sequence runs: one more run.
    folder_.Remove(L"release");
    trigger.SendByte('x');
    ASSERT_TRUE(folder_.AwaitCalls(7));
    for (int i = 0; i < 5; ++i) first.SendByte('a');
    folder_.Create(L"release");
    ASSERT_TRUE(folder_.AwaitCalls(10));
    Client lastSentinel;
    ASSERT_TRUE(Shows(lastSentinel));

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
    folder_.Create(L"linger");
    Client quiet, sender;
    sender.SendByte('s');
    ASSERT_TRUE(folder_.AwaitCalls(2));
    Client last;
    ASSERT_TRUE(Shows(last));

    ASSERT_TRUE(program_.Close());
    EXPECT_TRUE(quiet.ReadsEndOfFile());
    EXPECT_TRUE(sender.ReadsEndOfFile());
    EXPECT_TRUE(last.ReadsEndOfFile());
    EXPECT_TRUE(ListenOnTriggerPort()) << "port 19730 is still bound";
}

TEST(TriggerProgramPortTaken, WindowOpensAndButtonsWork)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    UniqueSocket taken = ListenOnTriggerPort();
    ASSERT_TRUE(taken);
    ProgramFolder folder;
    RunningProgram program(folder);
    ASSERT_TRUE(program.Shown());

    program.Click(FormItem::ConnectButton);
    EXPECT_EQ(folder.Calls(), std::vector<std::string>{kDial});
    EXPECT_EQ(program.Text(FormField::TaskCode), L"1");
    EXPECT_TRUE(program.Close());
}

}  // namespace
