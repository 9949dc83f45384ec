// End to end: the real program started with --log, its tasks run by its
// buttons, by --connect and by a client on loopback, and the log file read
// byte for byte against what the window shows.
#include "dial/task_log_file_win32.h"
#include "tests/support/program_under_test.h"
#include "tests/support/wide_utf8.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bounds every wait; far beyond what any step takes.
constexpr DWORD kTimeoutMs = 120000;

const fs::path kBinaryDir(L"" DIAL_WIN_BINARY_DIR);

// Prints a tab and a backslash on two lines.
constexpr char kDialer[] =
    "@echo off\r\n"
    "echo.Fixture dialer:\ttab \\ backslash\r\n";
constexpr wchar_t kShownOutput[] = L"Fixture dialer:\ttab \\ backslash\r\n";
const std::string kLoggedOutput = "Fixture dialer:\\ttab \\\\ backslash\\r\\n";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));  // a line cut short
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream stream(line);
    for (std::string field; std::getline(stream, field, '\t');) fields.push_back(field);
    if (!line.empty() && line.back() == '\t') fields.emplace_back();
    return fields;
}

enum class Dialer { Shell, Echo };

// The program started with the options and --log 任务.log in its own folder.
class LoggedProgram {
public:
    LoggedProgram(const std::wstring& options, Dialer dialer)
        : folder_(L"task-log", kBinaryDir),
          log_(folder_.Path() / L"任务.log"),
          program_(WithDialer(folder_, dialer), options + L" --log \"" + log_.wstring() + L"\"")
    {
    }

    const ProgramFolder& Folder() const { return folder_; }
    const RunningProgram& Program() const { return program_; }
    // The log, each line without its last two fields (the start and finish
    // with their offset, which only the wall clock knows).
    std::string Log() const
    {
        const std::string text = folder_.Read(log_.filename().wstring());
        std::string kept;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) return kept + text.substr(at);
            std::string line = text.substr(at, end - at);
            for (int field = 0; field < 2 && line.rfind('\t') != std::string::npos; ++field) {
                line.resize(line.rfind('\t'));
            }
            kept += line + "\r\n";
            at = end + 2;
        }
        return kept;
    }
    bool AwaitLogLines(std::size_t count) const
    {
        return folder_.AwaitLines(log_.filename().wstring(), count, kTimeoutMs);
    }
    const fs::path& LogPath() const { return log_; }

    std::wstring Text(FormField field) const { return program_.Text(field, kTimeoutMs).value_or(L"(no answer)"); }

    // The line the last task should have written: its stamps and code as the
    // window shows them, the client and the output as the log writes them,
    // every command's exit status 0, no line (no adapter has the entry's
    // name here), and the task's number since the start.
    std::string LineShown(int seq, const std::string& client, const std::string& output,
                          const std::string& lost = "0") const
    {
        const std::string code = Utf8(Text(FormField::TaskCode));
        return Utf8(Text(FormField::StartTime)) + "\t" + Utf8(Text(FormField::FinishTime)) + "\t" + code + "\t" +
               client + "\t" + output + "\t" + lost + "\t" + (code == "3" ? "0,0" : "0") + "\t\t\t" +
               std::to_string(seq) + "\r\n";
    }

private:
    static const ProgramFolder& WithDialer(const ProgramFolder& folder, Dialer dialer)
    {
        if (dialer == Dialer::Shell) {
            folder.Write(L"rasdial.cmd", kDialer);
        } else {
            fs::copy_file(kBinaryDir / L"tests" / L"dial" / L"echo_dialer.exe", folder.Path() / L"rasdial.exe");
        }
        return folder;
    }

    ProgramFolder folder_;
    fs::path log_;
    RunningProgram program_;
};

// What the echo dialer prints for the two commands of an entry, as the window
// shows it and as the log writes it.
struct Outputs {
    std::wstring shown;
    std::string logged;
};

// The window shows the password (502937) the dialer printed; the log never
// has it.
Outputs DialOutput(const std::wstring& entry, const std::string& entryUtf8)
{
    return {L"Fixture dialer:\t" + entry + L" QRZT4827 502937\r\nback\\slash\r\n",
            "Fixture dialer:\\t" + entryUtf8 + " QRZT4827 ***\\r\\nback\\\\slash\\r\\n"};
}

Outputs HangUpOutput(const std::wstring& entry, const std::string& entryUtf8)
{
    return {L"Fixture dialer:\t" + entry + L" /disconnect\r\nback\\slash\r\n",
            "Fixture dialer:\\t" + entryUtf8 + " /disconnect\\r\\nback\\\\slash\\r\\n"};
}

Outputs BothOutputs(const Outputs& first, const Outputs& second)
{
    return {first.shown + second.shown, first.logged + second.logged};
}

TEST(TaskLogProgram, EachTaskWritesOneExactLine)
{
    WinsockSession winsock(MAKEWORD(2, 2));
    LoggedProgram logged(L"--entry 宽带连接 --connect", Dialer::Echo);
    ASSERT_TRUE(logged.Program().Shown()) << "the program's window did not show";
    const Outputs dial = DialOutput(L"宽带连接", "宽带连接");
    const Outputs hangUp = HangUpOutput(L"宽带连接", "宽带连接");
    std::string expected;

    ASSERT_TRUE(logged.AwaitLogLines(1)) << "--connect wrote no line";
    EXPECT_EQ(logged.Text(FormField::ResultText), dial.shown);
    expected += logged.LineShown(1, "", dial.logged);

    int seq = 1;
    const struct {
        FormItem button;
        Outputs output;
    } clicks[] = {
        {FormItem::DisconnectButton, hangUp},
        {FormItem::ReconnectButton, BothOutputs(hangUp, dial)},
        {FormItem::ConnectButton, dial},
    };
    for (const auto& click : clicks) {
        ASSERT_TRUE(logged.Program().Click(click.button, kTimeoutMs));
        EXPECT_EQ(logged.Text(FormField::ResultText), click.output.shown);
        expected += logged.LineShown(++seq, "", click.output.logged);
    }

    const UniqueSocket client = ConnectToProgram();
    ASSERT_TRUE(client);
    ASSERT_TRUE(SendAll(client.Get(), "x"));
    ASSERT_TRUE(logged.AwaitLogLines(5)) << "the trigger wrote no line";
    EXPECT_EQ(logged.Text(FormField::TaskCode), L"3");
    EXPECT_EQ(logged.Text(FormField::ResultText), BothOutputs(hangUp, dial).shown);
    expected += logged.LineShown(5, Utf8(AddressTextOf(client.Get())), BothOutputs(hangUp, dial).logged);

    EXPECT_EQ(logged.Log(), expected);
}

TEST(TaskLogProgram, ARelativeLogIsInTheFolderTheProgramWasStartedIn)
{
    const ProgramFolder startedIn(L"task-log-started-in", kBinaryDir);
    ProgramFolder folder(L"task-log-relative", kBinaryDir);
    folder.Write(L"rasdial.cmd", kDialer);

    wchar_t previous[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(startedIn.Path().c_str()));
    RunningProgram program(folder, L"--connect --log relative.log");
    SetCurrentDirectoryW(previous);
    ASSERT_TRUE(program.Shown());

    EXPECT_TRUE(startedIn.AwaitLines(L"relative.log", 1, kTimeoutMs));
    EXPECT_FALSE(fs::exists(folder.Path() / L"relative.log"));
    EXPECT_TRUE(program.Close(kTimeoutMs));
}

// Prints 16 lines of 1000 characters, so each task's line is long.
std::string LongOutputDialer()
{
    return "@echo off\r\n"
           "for /l %%i in (1,1,16) do echo.%1 " +
           std::string(1000, 'x') + "\r\n";
}

// A third copy's appends, far more often than a task's: short lines through
// the program's own AppendToFile, one every millisecond or so until stopped.
class AppendingWriter {
public:
    explicit AppendingWriter(const fs::path& file)
        : thread_([this, file] {
              while (!stop_ && attempts_ < kMostLines) {
                  const std::string line = "writer " + std::to_string(attempts_++) + "\r\n";
                  if (AppendToFile(file.wstring(), line)) written_.push_back(line.substr(0, line.size() - 2));
                  Sleep(1);
              }
          })
    {
    }
    ~AppendingWriter() { Stop(); }
    AppendingWriter(const AppendingWriter&) = delete;
    AppendingWriter& operator=(const AppendingWriter&) = delete;

    // The lines it appended.
    std::vector<std::string> Stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return written_;
    }

private:
    static constexpr int kMostLines = 1000000;

    std::atomic<bool> stop_ = false;
    int attempts_ = 0;
    std::vector<std::string> written_;
    std::thread thread_;
};

// Lines of the log that the two programs wrote, whole or not.
std::size_t TaskLines(const std::vector<std::string>& lines)
{
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [](const std::string& line) { return !line.starts_with("writer "); }));
}

TEST(TaskLogProgram, CopiesAppendingToOneLogLoseNoLine)
{
    constexpr int kTasksEach = 40;
    const std::string dialer = LongOutputDialer();
    const ProgramFolder logFolder(L"task-log-shared", kBinaryDir);
    const fs::path log = logFolder.Path() / L"shared.log";
    AppendingWriter writer(log);
    ProgramFolder first(L"task-log-first", kBinaryDir), second(L"task-log-second", kBinaryDir);
    first.Write(L"rasdial.cmd", dialer);
    second.Write(L"rasdial.cmd", dialer);
    const std::wstring logOption = L" --log \"" + log.wstring() + L"\"";
    RunningProgram firstProgram(first, L"--entry first" + logOption);
    RunningProgram secondProgram(second, L"--entry second" + logOption);
    ASSERT_TRUE(firstProgram.Shown());
    ASSERT_TRUE(secondProgram.Shown());

    // Queued at once, so that the two programs' tasks overlap.
    for (int task = 0; task < kTasksEach; ++task) {
        for (const RunningProgram* program : {&firstProgram, &secondProgram}) {
            PostMessageW(GetDlgItem(program->Window(), ControlIdOf(FormItem::ConnectButton)), BM_CLICK, 0, 0);
        }
    }
    const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
    while (TaskLines(Lines(logFolder.Read(L"shared.log"))) < 2 * kTasksEach && GetTickCount64() < deadline) {
        Sleep(200);
    }
    const std::vector<std::string> writerLines = writer.Stop();
    ASSERT_TRUE(firstProgram.Answers(kTimeoutMs));
    ASSERT_TRUE(secondProgram.Answers(kTimeoutMs));

    std::map<std::string, int> linesOf;
    std::vector<std::string> linesOfWriter;
    for (const std::string& line : Lines(logFolder.Read(L"shared.log"))) {
        if (line.starts_with("writer ")) {
            linesOfWriter.push_back(line);
            continue;
        }
        const std::vector<std::string> fields = Fields(line);
        ASSERT_EQ(fields.size(), 12u) << "a line is not whole: " << line.substr(0, 200);
        std::string output;
        const std::string entry = fields[4].substr(0, fields[4].find(' '));
        for (int printed = 0; printed < 16; ++printed) output += entry + " " + std::string(1000, 'x') + "\\r\\n";
        EXPECT_EQ(fields[4], output) << "a line is not whole: " << line.substr(0, 200);
        EXPECT_EQ(fields[2], "1");
        EXPECT_EQ(fields[5], "0") << "lines were lost";
        ++linesOf[entry];
    }
    EXPECT_FALSE(writerLines.empty());
    EXPECT_TRUE(linesOfWriter == writerLines) << "the third copy's lines are not all there, whole and in order ("
                                              << linesOfWriter.size() << " of " << writerLines.size() << ")";
    EXPECT_EQ(linesOf, (std::map<std::string, int>{{"first", kTasksEach}, {"second", kTasksEach}}));
}

// Top-level windows of the program's process that are visible.
std::size_t VisibleWindowsOf(HANDLE process)
{
    struct Search {
        DWORD processId;
        std::size_t count;
    } search{GetProcessId(process), 0};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto& search = *reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == search.processId && IsWindowVisible(window)) ++search.count;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.count;
}

// Another program holds the log without sharing it.
UniqueHandle HoldUnshared(const fs::path& file)
{
    HANDLE opened = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    return UniqueHandle(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
}

TEST(TaskLogProgram, ALockedLogLosesLinesWithoutChangingTheWindowAndTheNextLineCountsThem)
{
    LoggedProgram logged(L"", Dialer::Shell);
    ASSERT_TRUE(logged.Program().Shown());
    {
        const UniqueHandle lock = HoldUnshared(logged.LogPath());
        ASSERT_TRUE(lock);
        for (const FormItem button : {FormItem::ConnectButton, FormItem::ReconnectButton}) {
            ASSERT_TRUE(logged.Program().Click(button, kTimeoutMs));
        }
        EXPECT_EQ(logged.Text(FormField::TaskCode), L"3");
        EXPECT_EQ(logged.Text(FormField::ResultText), std::wstring(kShownOutput) + kShownOutput);
        EXPECT_EQ(logged.Text(FormField::ClientAddress), L"");
        wchar_t caption[32] = {};
        GetWindowTextW(logged.Program().Window(), caption, 32);
        EXPECT_STREQ(caption, L"拨号服务端");
        EXPECT_EQ(VisibleWindowsOf(logged.Program().Process()), 1u) << "the program showed another window";
        // Held past the second each line waits for the file, for both lines.
        Sleep(3 * kAppendTurnWaitMs);
    }
    EXPECT_EQ(logged.Log(), "");

    ASSERT_TRUE(logged.Program().Click(FormItem::DisconnectButton, kTimeoutMs));
    ASSERT_TRUE(logged.AwaitLogLines(1));
    EXPECT_EQ(logged.Log(), logged.LineShown(3, "", kLoggedOutput, "2"));
}

// An antivirus or backup program that holds the log a moment without sharing
// it costs no line: the open is tried again within the line's second.
TEST(TaskLogProgram, ALogHeldForAMomentLosesNoLine)
{
    LoggedProgram logged(L"", Dialer::Shell);
    ASSERT_TRUE(logged.Program().Shown());
    std::string expected;
    {
        const UniqueHandle lock = HoldUnshared(logged.LogPath());
        ASSERT_TRUE(lock);
        ASSERT_TRUE(logged.Program().Click(FormItem::ConnectButton, kTimeoutMs));
        expected = logged.LineShown(1, "", kLoggedOutput);
        Sleep(kAppendTurnWaitMs / 4);
    }
    ASSERT_TRUE(logged.Program().Click(FormItem::DisconnectButton, kTimeoutMs));
    expected += logged.LineShown(2, "", kLoggedOutput);
    // Once the Disconnect's line is there, the Connect's is before it, or lost.
    const ULONGLONG deadline = GetTickCount64() + kTimeoutMs;
    while (logged.Log().find("\t2\t") == std::string::npos && GetTickCount64() < deadline) Sleep(50);
    EXPECT_EQ(logged.Log(), expected);
}

// A copy stuck while it holds the appenders' turn holds no other copy's
// window, and its lines only a moment: a line waits its second for the turn,
// then is written without it.
TEST(TaskLogProgram, ATurnHeldForGoodDelaysALineOnlyAMoment)
{
    LoggedProgram logged(L"", Dialer::Shell);
    ASSERT_TRUE(logged.Program().Shown());
    HANDLE opened = CreateFileW(logged.LogPath().c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    const UniqueHandle stuck(opened);
    OVERLAPPED turn{};
    turn.Offset = static_cast<DWORD>(kAppendTurnOffset);
    turn.OffsetHigh = static_cast<DWORD>(kAppendTurnOffset >> 32);
    ASSERT_TRUE(LockFileEx(stuck.Get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn));

    // Far beyond the wait for the turn; a task that waited for the turn
    // itself would not end before it is given back.
    constexpr DWORD kStuckBoundMs = 30000;
    ASSERT_TRUE(logged.Program().Click(FormItem::ConnectButton, kStuckBoundMs)) << "the task waited for the turn";
    // Generous: the line waits a second; one that waited for the turn would
    // not come before it is given back.
    const ULONGLONG clicked = GetTickCount64();
    ASSERT_TRUE(logged.AwaitLogLines(1));
    EXPECT_LT(GetTickCount64() - clicked, 10 * kAppendTurnWaitMs) << "the line waited for the turn";
    EXPECT_EQ(logged.Log(), logged.LineShown(1, "", kLoggedOutput));
    UnlockFileEx(stuck.Get(), 0, 1, 0, &turn);
}

}  // namespace
