// The command runner with the real shell: fixture scripts and a small writer
// program run from a fresh folder made current for each test, as the program
// makes its own folder current before it runs any command.
#include "runner/command_runner.h"

#include "app/startup_win32.h"
#include "owners/win32_owners.h"
#include "process/process_values.h"
#include "runner/command_runner_calls_win32.h"
#include "tests/runner/output_pattern.h"
#include "tests/support/program_under_test.h"
#include "text/text_conversions.h"

#include <winsock2.h>
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class CommandRunnerTest : public testing::Test {
protected:
    void SetUp() override
    {
        TextCodePage = kChineseCodePage;
        VersionWord = ReadVersionWord();
        previous_ = fs::current_path();
        static int serial = 0;
        folder_ = fs::temp_directory_path() /
                  ("dial-runner-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial));
        fs::remove_all(folder_);  // left behind by a run that was killed
        fs::create_directories(folder_);
        for (const auto& entry : fs::directory_iterator(fs::path(DIAL_WIN_SOURCE_DIR) / "tests/runner/fixtures")) {
            if (entry.path().extension() == ".cmd") fs::copy_file(entry.path(), folder_ / entry.path().filename());
        }
        fs::copy_file(fs::path(RUNNER_OUTPUT_WRITER), folder_ / "output_writer.exe");
        fs::current_path(folder_);
    }
    void TearDown() override
    {
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    fs::path previous_;
};

double MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// What the runner's calls did in one run: the handles it opened and has not
// closed yet, and how the handles stood when the child was created.
enum class Forced { nothing, pipeFails, inputFails, processFails };

struct HandleLedger {
    Forced forced = Forced::nothing;

    std::set<HANDLE> open;
    int opened = 0;
    int strayCloses = 0;  // closing what was not open: a double close
    HANDLE readEnd = nullptr;
    bool processCreated = false;
    bool readEndInheritable = true;
    bool childEndsInheritable = false;
};

HandleLedger ledger;
CommandRunnerCalls realCalls;

void Opened(HANDLE handle)
{
    ledger.open.insert(handle);
    ++ledger.opened;
}

bool Inheritable(HANDLE handle)
{
    DWORD flags = 0;
    return GetHandleInformation(handle, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

BOOL WINAPI LedgerCreatePipe(PHANDLE readEnd, PHANDLE writeEnd, LPSECURITY_ATTRIBUTES attributes, DWORD size)
{
    if (ledger.forced == Forced::pipeFails || !realCalls.createPipe(readEnd, writeEnd, attributes, size)) return FALSE;
    Opened(*readEnd);
    Opened(*writeEnd);
    ledger.readEnd = *readEnd;
    return TRUE;
}

HANDLE WINAPI LedgerCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES attributes,
                               DWORD disposition, DWORD flags, HANDLE model)
{
    if (ledger.forced == Forced::inputFails) return INVALID_HANDLE_VALUE;
    const HANDLE file = realCalls.createFile(name, access, share, attributes, disposition, flags, model);
    if (file != INVALID_HANDLE_VALUE) Opened(file);
    return file;
}

BOOL WINAPI LedgerCreateProcess(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                                LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started)
{
    ledger.readEndInheritable = Inheritable(ledger.readEnd);
    ledger.childEndsInheritable =
        Inheritable(startup->hStdInput) && Inheritable(startup->hStdOutput) && Inheritable(startup->hStdError);
    if (ledger.forced == Forced::processFails ||
        !realCalls.createProcess(application, commandLine, processAttributes, threadAttributes, inherit, flags,
                                 environment, directory, startup, started)) {
        return FALSE;
    }
    ledger.processCreated = true;
    Opened(started->hProcess);
    Opened(started->hThread);
    return TRUE;
}

BOOL WINAPI LedgerCloseHandle(HANDLE handle)
{
    if (ledger.open.erase(handle) == 0) ++ledger.strayCloses;
    return realCalls.closeHandle(handle);
}

// The ledger's calls in place of the real ones for one scope.
class LedgerInPlace {
public:
    explicit LedgerInPlace(Forced forced)
    {
        ledger = HandleLedger{};
        ledger.forced = forced;
        CommandRunnerCalls calls = CurrentCommandRunnerCalls();
        calls.createPipe = &LedgerCreatePipe;
        calls.createFile = &LedgerCreateFile;
        calls.createProcess = &LedgerCreateProcess;
        calls.closeHandle = &LedgerCloseHandle;
        realCalls = SwapCommandRunnerCalls(calls);
    }
    ~LedgerInPlace() { SwapCommandRunnerCalls(realCalls); }
    LedgerInPlace(const LedgerInPlace&) = delete;
    LedgerInPlace& operator=(const LedgerInPlace&) = delete;
};

}  // namespace

TEST_F(CommandRunnerTest, GivesWhatTheCommandWrote)
{
    struct Case {
        const char* command;
        const char* output;
    };
    const Case cases[] = {
        {"echo hello", "hello\r\n"},
        {"two_lines.cmd", "first line\r\nsecond line\r\n"},
        {"silent.cmd", ""},
        {"rem nothing", ""},
        {"interleaved.cmd", "out 1\r\nerr 1\r\nout 2\r\nerr 2\r\nout 3\r\n"},
        {"output_writer.exe zero", "before"},  // the text ends at the zero byte
        // The child's input is at its end at once: asking or reading goes on.
        {"asks_for_input.cmd", "asking\r\nPassword: answered []\r\n"},
        {"reads_to_end.cmd", "before\r\nafter\r\n"},
        // Ending with the status that also means "still running".
        {"exits_still_active.cmd", "done\r\n"},
        {"no_such_program_here", nullptr},  // the shell's own complaint, whatever it says
    };
    for (const Case& c : cases) {
        const AnsiText output = RunCommand(c.command);
        if (c.output) {
            EXPECT_EQ(output, c.output) << c.command;
        } else {
            EXPECT_FALSE(output.empty()) << c.command;
        }
    }
}

TEST_F(CommandRunnerTest, CapturedBytesEndInOneZeroByte)
{
    const ByteBuffer zero = CaptureCommandOutput(TextToWide("output_writer.exe zero", false));
    EXPECT_EQ(std::string(zero.begin(), zero.end()), std::string("before\0after\0", 13));

    const ByteBuffer hello = CaptureCommandOutput(TextToWide("echo hello", false));
    EXPECT_EQ(std::string(hello.begin(), hello.end()), std::string("hello\r\n\0", 8));

    EXPECT_TRUE(CaptureCommandOutput(TextToWide("silent.cmd", false)).empty());
}

TEST_F(CommandRunnerTest, RunsInTheCurrentFolder)
{
    const AnsiText output = RunCommand("cd");
    EXPECT_TRUE(fs::equivalent(fs::path(output.substr(0, output.find('\r'))), folder_)) << output;
}

TEST_F(CommandRunnerTest, BothStreamsArriveInTheOrderWritten)
{
    constexpr int kTurns = 2000;
    std::string expected;
    for (int turn = 1; turn <= kTurns; ++turn) {
        expected += "out " + std::to_string(turn) + "\nerr " + std::to_string(turn) + "\n";
    }
    EXPECT_EQ(RunCommand("output_writer.exe turns " + std::to_string(kTurns)), expected);
}

TEST_F(CommandRunnerTest, LongOutputComesBackWhole)
{
    constexpr std::size_t kBytes = 6 * 1024 * 1024 + 123;
    const auto start = std::chrono::steady_clock::now();
    const AnsiText output = RunCommand("output_writer.exe long " + std::to_string(kBytes));
    std::printf("%zu bytes of output captured in %.0f ms\n", output.size(), MillisecondsSince(start));

    ASSERT_EQ(output.size(), kBytes);
    std::size_t firstWrong = 0;
    while (firstWrong < kBytes && output[firstWrong] == LongOutputByte(firstWrong)) ++firstWrong;
    EXPECT_EQ(firstWrong, kBytes) << "first wrong byte";
}

TEST_F(CommandRunnerTest, EveryHandleOpenedIsClosedOnEveryPath)
{
    struct Case {
        const char* what;
        Forced forced;
        std::int32_t versionWord;
        int opened;
        const char* output;
    };
    const std::int32_t running = VersionWord;
    const Case cases[] = {
        {"pipe cannot be created", Forced::pipeFails, running, 0, ""},
        {"input cannot be opened", Forced::inputFails, running, 2, ""},
        {"process cannot be created", Forced::processFails, running, 3, ""},
        // No command.com on this system: the real creation fails.
        {"shell file missing", Forced::nothing, 0x0500, 3, ""},
        {"command ran", Forced::nothing, running, 5, "x\r\n"},
    };
    for (const Case& c : cases) {
        VersionWord = c.versionWord;
        AnsiText output;
        {
            LedgerInPlace inPlace(c.forced);
            output = RunCommand("echo x");
        }
        EXPECT_EQ(output, c.output) << c.what;
        EXPECT_EQ(ledger.opened, c.opened) << c.what;
        EXPECT_TRUE(ledger.open.empty()) << c.what << ": " << ledger.open.size() << " left open";
        EXPECT_EQ(ledger.strayCloses, 0) << c.what;
        EXPECT_EQ(ledger.processCreated, c.opened == 5) << c.what;
    }
}

// The dial commands run "cmd /c rasdial ...": the outer shell's status is
// the inner shell's, which is the dialer's.
TEST_F(CommandRunnerTest, GivesTheShellsExitStatus)
{
    const struct {
        const char* command;
        const char* output;
        std::uint32_t status;
    } cases[] = {
        {"echo x", "x\r\n", 0},
        {"exit /b 7", "", 7},
        {"cmd /c exits_with.cmd 0", "exiting 0\r\n", 0},
        {"cmd /c exits_with.cmd 691", "exiting 691\r\n", 691},
        {"cmd /c exits_with 623", "exiting 623\r\n", 623},
        {"exits_still_active.cmd", "done\r\n", 259},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RunCommandWithStatus(c.command), (CommandResult{c.output, c.status})) << c.command;
    }
    // The shell's own complaint about a program it cannot find is a failure.
    const CommandResult missing = RunCommandWithStatus("cmd /c no_such_program_here");
    ASSERT_TRUE(missing.exitStatus.has_value());
    EXPECT_NE(*missing.exitStatus, 0u);

    // A shell that did not start has no status at all.
    LedgerInPlace inPlace(Forced::processFails);
    EXPECT_EQ(RunCommandWithStatus("echo x"), CommandResult{});
}

TEST_F(CommandRunnerTest, OnlyTheChildsEndsAreInherited)
{
    LedgerInPlace inPlace(Forced::nothing);
    EXPECT_EQ(RunCommand("echo x"), "x\r\n");
    EXPECT_FALSE(ledger.readEndInheritable);
    EXPECT_TRUE(ledger.childEndsInheritable);
}

namespace {

// How often each output came back when the windowed caller ran the command
// `runs` times; empty when the caller failed or did not end within the bound.
std::map<std::string, int> OutputsOfAWindowedCaller(const fs::path& folder, int runs, const std::wstring& command)
{
    const fs::path report = folder / L"report.txt";
    const UniqueHandle caller =
        StartProgram(L"" RUNNER_WINDOWED_CALLER,
                     L"\"" + report.wstring() + L"\" " + std::to_wstring(runs) + L" \"" + command + L"\"");
    if (!caller) return {};
    const bool ended = WaitForSingleObject(caller.Get(), 240000) == WAIT_OBJECT_0;
    if (!ended) TerminateProcess(caller.Get(), 1);
    DWORD status = 1;
    GetExitCodeProcess(caller.Get(), &status);
    if (!ended || status != 0) return {};

    std::map<std::string, int> outputs;
    std::ifstream lines(report, std::ios::binary);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) outputs[line.substr(tab + 1)] += std::stoi(line.substr(0, tab));
    }
    return outputs;
}

// Tells a process that the shell left behind when to write: sets a named
// event the first time the runner finds its pipe empty after the shell has
// ended. That is the moment a runner that stopped at the shell's end would
// stop; the runner asks whether the shell has ended only after it has looked
// into the pipe, so it sees the end that this saw.
class LateWriteCue {
public:
    explicit LateWriteCue(const std::wstring& name) : event_(CreateEventW(nullptr, TRUE, FALSE, name.c_str()))
    {
        current_ = this;
        CommandRunnerCalls watching = CurrentCommandRunnerCalls();
        watching.createProcess = &KeepShell;
        watching.peekPipe = &Peek;
        previous_ = SwapCommandRunnerCalls(watching);
    }
    ~LateWriteCue()
    {
        SwapCommandRunnerCalls(previous_);
        current_ = nullptr;
    }
    LateWriteCue(const LateWriteCue&) = delete;
    LateWriteCue& operator=(const LateWriteCue&) = delete;

    explicit operator bool() const { return static_cast<bool>(event_); }

private:
    static BOOL WINAPI KeepShell(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                                 LPCWSTR directory, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION started)
    {
        LateWriteCue& self = *current_;
        if (!self.previous_.createProcess(application, commandLine, processAttributes, threadAttributes, inherit, flags,
                                          environment, directory, startup, started)) {
            return FALSE;
        }
        DuplicateHandle(GetCurrentProcess(), started->hProcess, GetCurrentProcess(), self.shell_.Receive(), SYNCHRONIZE,
                        FALSE, 0);
        return TRUE;
    }
    static BOOL WINAPI Peek(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD waiting, LPDWORD left)
    {
        LateWriteCue& self = *current_;
        const BOOL peeked = self.previous_.peekPipe(pipe, buffer, size, read, waiting, left);
        const DWORD error = GetLastError();  // the runner reads it next
        if (peeked && *waiting == 0 && self.shell_ && WaitForSingleObject(self.shell_.Get(), 0) == WAIT_OBJECT_0) {
            SetEvent(self.event_.Get());
        }
        SetLastError(error);
        return peeked;
    }

    static inline LateWriteCue* current_ = nullptr;
    UniqueHandle event_;
    UniqueHandle shell_;
    CommandRunnerCalls previous_{};
};

// Waits a few seconds at most for the file to appear.
bool AwaitFile(const fs::path& file)
{
    for (int attempt = 0; attempt < 250 && !fs::exists(file); ++attempt) Sleep(20);
    return fs::exists(file);
}

// Waits until no process runs the folder's output writer any more, so that
// the folder can go; false when one still runs after a few seconds.
bool AwaitWritersGone(const fs::path& folder)
{
    for (int attempt = 0; attempt < 250; ++attempt) {
        std::error_code inUse;
        fs::remove(folder / "output_writer.exe", inUse);
        if (!fs::exists(folder / "output_writer.exe")) return true;
        Sleep(20);
    }
    return false;
}

}  // namespace

// Output that a process started by the shell writes after the shell has
// ended is read: the call ends when the pipe's last write end is closed.
// The script ends only once the writer it left behind waits to be told, and
// the writer is told when the runner has found the pipe empty after the end:
// it writes after the moment a runner that stopped at the end would stop,
// and with no process start, poll or pause between that moment and the
// write.
TEST_F(CommandRunnerTest, OutputWrittenAfterTheShellHasEndedIsRead)
{
    const std::wstring name = L"dial-runner-write-now-" + std::to_wstring(GetCurrentProcessId());
    AnsiText output;
    {
        LateWriteCue cue(name);
        ASSERT_TRUE(cue);
        output = RunCommand("leaves_a_late_writer.cmd " + std::string(name.begin(), name.end()));
    }
    EXPECT_EQ(output, "first\r\nlate\n");
    EXPECT_TRUE(AwaitWritersGone(folder_));
}

// Under Wine a shell's exit status can be read before its output is in the
// pipe, which a program without a console of its own, as the dial server is,
// meets in about two runs in a hundred. Each run must give the whole output.
TEST_F(CommandRunnerTest, ACallerWithoutAConsoleGetsTheWholeOutputOfEveryRun)
{
    constexpr int kRuns = 300;
    const std::map<std::string, int> whole{{"first line\\r\\nsecond line\\r\\n", kRuns}};
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OutputsOfAWindowedCaller(folder_, kRuns, L"two_lines.cmd"), whole)
        << "how often each output (escaped) came back";
    std::printf("%d runs from a windowed caller in %.0f ms\n", kRuns, MillisecondsSince(start));
}

// A process the shell left behind holds the pipe's write end: the call ends
// a little after the shell, with what had been written, not with that
// process (which here waits up to 30 s for the release file).
TEST_F(CommandRunnerTest, AProcessLeftBehindWithTheOutputOpenDoesNotHoldTheCall)
{
    const auto start = std::chrono::steady_clock::now();
    const AnsiText output = RunCommand("echo before& start /b output_writer.exe hold release");
    const double elapsed = MillisecondsSince(start);
    std::ofstream(folder_ / "release").put('\n');
    // Let that process go before the folder is removed.
    AwaitWritersGone(folder_);
    std::printf("returned after %.0f ms with \"%s\"\n", elapsed, output.c_str());
    EXPECT_EQ(output.substr(0, 8), "before\r\n");
    EXPECT_LT(elapsed, 15000.0) << "the call waited for the process left behind";
}

// A command that does not end by its bound is ended there with the process
// it started (which here would wait 30 s for a file that never comes); the
// call gives the output so far, the time-out's status and a line saying it.
TEST_F(CommandRunnerTest, ACommandStillRunningAtItsBoundIsEndedWithItsChildren)
{
    const auto start = std::chrono::steady_clock::now();
    const CommandResult result = RunCommandWithin("echo before& output_writer.exe await never", 2000);
    const double elapsed = MillisecondsSince(start);
    std::printf("returned after %.0f ms\n", elapsed);
    EXPECT_EQ(result.exitStatus, kCommandTimedOutStatus);
    const std::string said = "(the command did not end within 2 s and was ended) ---\r\n";
    ASSERT_TRUE(result.output.ends_with(said)) << result.output;
    // Before that line, what the command wrote by then: on a slow machine
    // the shell may not have written even its echo.
    const std::string before = result.output.substr(0, result.output.rfind("--- "));
    EXPECT_TRUE(before.empty() || before == "before\r\n") << result.output;
    // Gone with the shell, not left to run out its 30 s.
    EXPECT_TRUE(AwaitWritersGone(folder_));
    EXPECT_LT(elapsed, 15000.0);
}

// A handle that the process holds inheritable when the shell starts (a
// socket that another thread has just accepted and not yet marked) does not
// go to the shell: only the child's own ends do. Otherwise the shell, and a
// process that the dialer leaves behind, would keep it open, here a port
// that listens after its owner has closed it.
TEST_F(CommandRunnerTest, AHandleHeldInheritableMeanwhileStaysWithTheProcess)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    ASSERT_TRUE(winsock.Ready());
    UniqueSocket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    ASSERT_TRUE(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener.Get(), 1), 0);
    int length = sizeof address;
    ASSERT_EQ(getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(listener.Get()), &flags));
    ASSERT_NE(flags & HANDLE_FLAG_INHERIT, 0u);

    // The shell waits until told, so the port is tried while it runs.
    auto call = std::async(std::launch::async, [] {
        return RunCommand("echo started>started& output_writer.exe await release& echo ended");
    });
    const bool started = AwaitFile(folder_ / "started");
    listener.Reset();
    const bool connected = static_cast<bool>(ConnectToProgram(ntohs(address.sin_port)));
    std::ofstream(folder_ / "release").put('\n');
    const AnsiText output = call.get();
    ASSERT_TRUE(started);
    EXPECT_EQ(output, "ended\r\n");
    EXPECT_FALSE(connected) << "the shell holds the test's listening socket";
}

// Nor does a process left behind that writes more often than the quiet
// allows: the wait after the shell's end has a bound of its own, whatever
// arrives. The call keeps the shell's output and what came meanwhile, and
// closing its end of the pipe makes the writer's next write fail, which ends
// the writer.
TEST_F(CommandRunnerTest, AWriterLeftBehindThatNeverStopsDoesNotHoldTheCall)
{
    const auto start = std::chrono::steady_clock::now();
    // The shell has written all its own output when it starts the writer,
    // and ends once the writer's first line is in the pipe.
    auto call = std::async(std::launch::async, [] {
        return RunCommand(
            "echo before& echo after& start /b output_writer.exe ticks writing broken& output_writer.exe await "
            "writing");
    });
    // Generous: the bound is two seconds after the shell's end. Past it the
    // writer is stopped, which ends the call, so that a run that fails ends.
    const bool returned = call.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    const double elapsed = MillisecondsSince(start);
    if (!returned) std::ofstream(folder_ / "broken").put('\n');
    const AnsiText output = call.get();
    ASSERT_TRUE(returned) << "the call waited for the writer left behind";
    // Generous as well: two seconds after the shell's end, and the shell's own
    // run; a bound of twenty would not pass.
    EXPECT_LT(elapsed, 10000) << "the wait after the shell's end went on past its bound";

    const std::string own = "before\r\nafter\r\n";
    std::string ticks;
    while (own.size() + ticks.size() < output.size()) ticks += "tick\n";
    std::printf("returned after %.0f ms with %zu lines of the writer\n", elapsed, ticks.size() / 5);
    EXPECT_EQ(output, own + ticks);
    EXPECT_FALSE(ticks.empty()) << "the writer's first line, written before the shell ended, is missing";
    EXPECT_TRUE(AwaitFile(folder_ / "broken")) << "the writer's writes did not fail: the pipe is still open";
    EXPECT_TRUE(AwaitWritersGone(folder_));
}

TEST_F(CommandRunnerTest, ReportsTheCostOfATrivialCommand)
{
    std::vector<double> costs;
    for (int run = 0; run < 7; ++run) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(RunCommand("echo x"), "x\r\n");
        costs.push_back(MillisecondsSince(start));
    }
    std::sort(costs.begin(), costs.end());
    std::printf("RunCommand(\"echo x\"): median %.1f ms, fastest %.1f ms, slowest %.1f ms over %zu runs\n",
                costs[costs.size() / 2], costs.front(), costs.back(), costs.size());
}
