// Runs one shell command in a hidden console and captures its output.
#include "runner/command_runner.h"

#include "owners/win32_owners.h"
#include "process/process_values.h"
#include "runner/command_line_buffer.h"
#include "runner/command_runner_calls_win32.h"
#include "text/text_conversions.h"

#include <shlobj.h>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>

namespace {

CommandRunnerCalls gCalls{&::CreatePipe, &::CreateFileW, &::CreateProcessW, &::CloseHandle, &::PeekNamedPipe};

// Closed through the calls table, so that a test sees every handle go.
struct RunnerHandleTraits {
    static HANDLE Invalid() noexcept { return nullptr; }
    static void Close(HANDLE handle) noexcept { gCalls.closeHandle(handle); }
};
using RunnerHandle = UniqueOwner<HANDLE, RunnerHandleTraits>;

// The child's standard input: always at end-of-file, so a command that asks
// for input goes on at once instead of waiting for ever or reading its own
// output back from the pipe.
RunnerHandle OpenEmptyInput(SECURITY_ATTRIBUTES& inheritable)
{
    const HANDLE nul = gCalls.createFile(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                         OPEN_EXISTING, 0, nullptr);
    return RunnerHandle(nul == INVALID_HANDLE_VALUE ? nullptr : nul);
}

// A process may end with status 259 (STILL_ACTIVE) itself; the zero wait
// tells that apart from one that still runs.
bool HasEnded(HANDLE process)
{
    DWORD status = 0;
    GetExitCodeProcess(process, &status);
    return status != STILL_ACTIVE || WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
}

// How long the pipe may stay open without data once the process has ended.
// The shell's own tail arrives within milliseconds; a process it left behind
// that inherited the write end would otherwise hold the call as long as it
// lives.
constexpr ULONGLONG kQuietAfterEndMs = 500;
// How long the call may go on after the end, whatever arrives: a process
// left behind that writes more often than the quiet allows must not hold it
// either.
constexpr ULONGLONG kMostAfterEndMs = 2000;

// Reads whatever the pipe holds until the process has ended and every write
// end is closed; at the bound, endTree ends the process and those it started,
// and the reading goes on as after any end. An ended process is not enough: under Wine its exit status
// can be read before its last output is in the pipe, and only the broken pipe
// says that nothing more can come. Each read takes exactly what the peek
// reported, straight into the output's tail, so the output grows amortized
// rather than being copied whole for every chunk.
template <typename EndTree>
ByteBuffer DrainUntilClosed(HANDLE readEnd, HANDLE process, ULONGLONG boundMs, EndTree endTree)
{
    const ULONGLONG startedAt = GetTickCount64();
    bool ended = false;
    ByteBuffer output;
    ULONGLONG endedAt = 0;     // when the process was first seen ended; 0 not yet
    ULONGLONG quietSince = 0;  // since when no data has come after the end; 0 not quiet
    for (;;) {
        DWORD waiting = 0;
        const bool peeked = gCalls.peekPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr);
        const bool closed = !peeked && GetLastError() == ERROR_BROKEN_PIPE;
        if (!peeked) waiting = 0;
        if (waiting > 0) {
            const std::size_t before = output.size();
            output.resize(before + waiting);
            DWORD got = 0;
            if (!ReadFile(readEnd, output.data() + before, waiting, &got, nullptr)) got = 0;
            output.resize(before + got);
        }
        // Asked after every read, not only when the pipe is empty: a writer
        // left behind that keeps it full would otherwise hide the end.
        if (endedAt == 0 && !ended && GetTickCount64() - startedAt >= boundMs) {
            endTree();
            ended = true;
        }
        if (endedAt == 0 && HasEnded(process)) endedAt = GetTickCount64();
        if (endedAt != 0) {
            if (waiting == 0 && closed) break;
            const ULONGLONG now = GetTickCount64();
            if (now - endedAt >= kMostAfterEndMs) break;
            if (waiting > 0) {
                quietSince = 0;
            } else if (quietSince == 0) {
                quietSince = now;
            } else if (now - quietSince >= kQuietAfterEndMs) {
                break;
            }
        }
        Sleep(1);
    }
    return output;
}

// The handles the child inherits, and no others. Inheritance has to be on
// for its ends, and it would hand the shell every handle the process holds
// inheritable at that moment: one that another thread has just made (a
// socket of the status answer's, accepted a moment before it was marked)
// would stay open in the shell and in whatever the dialer leaves behind.
class InheritedHandles {
public:
    InheritedHandles(HANDLE first, HANDLE second) : handles_{first, second}
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_ = std::make_unique<std::byte[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_, sizeof handles_, nullptr,
                                       nullptr)) {
            Release();
        }
    }
    ~InheritedHandles() { Release(); }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    // Null when the list could not be made: the child then inherits as the
    // system does it without one.
    LPPROC_THREAD_ATTRIBUTE_LIST List() const noexcept { return list_; }

private:
    void Release() noexcept
    {
        if (list_) DeleteProcThreadAttributeList(list_);
        list_ = nullptr;
    }

    HANDLE handles_[2];  // read by the system when the child is created
    std::unique_ptr<std::byte[]> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

const CommandRunnerCalls& CurrentCommandRunnerCalls() noexcept
{
    return gCalls;
}

CommandRunnerCalls SwapCommandRunnerCalls(const CommandRunnerCalls& calls) noexcept
{
    return std::exchange(gCalls, calls);
}

ByteBuffer CaptureCommandOutput(const ByteBuffer& wideCommand, std::optional<std::uint32_t>* exitStatus,
                                std::uint32_t boundMilliseconds, bool* timedOut)
{
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

    HANDLE readRaw = nullptr;
    HANDLE writeRaw = nullptr;
    if (!gCalls.createPipe(&readRaw, &writeRaw, &inheritable, 0)) return {};
    RunnerHandle readEnd(readRaw);
    RunnerHandle writeEnd(writeRaw);
    // The read end is ours alone: a child (or its children) holding it would
    // keep the pipe open after we have gone.
    SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0);
    RunnerHandle input = OpenEmptyInput(inheritable);

    const InheritedHandles inherited(input.Get(), writeEnd.Get());
    STARTUPINFOEXW extended{};
    STARTUPINFOW& startup = extended.StartupInfo;
    startup.cb = inherited.List() ? sizeof extended : sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    startup.hStdInput = input.Get();
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    extended.lpAttributeList = inherited.List();

    ByteBuffer systemFolder(2 * kApplicationPathUnits, 0);
    SHGetSpecialFolderPathW(nullptr, reinterpret_cast<LPWSTR>(systemFolder.data()), CSIDL_SYSTEM, FALSE);
    ByteBuffer applicationPath = ApplicationPath(systemFolder, VersionWord);
    ByteBuffer commandLine = CommandLineBuffer(wideCommand);

    // The shell and everything it starts go into a job, so that a command
    // ended at its bound takes its children with it. Started suspended, so
    // that it starts none before it is in the job.
    const UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    PROCESS_INFORMATION started{};
    const DWORD flags = CREATE_SUSPENDED | (inherited.List() ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const bool created = input && !applicationPath.empty() && FitsProcessCommandLine(commandLine) &&
                         gCalls.createProcess(reinterpret_cast<LPCWSTR>(applicationPath.data()),
                                              reinterpret_cast<LPWSTR>(commandLine.data()), &inheritable, nullptr, TRUE,
                                              flags, nullptr, nullptr, &startup, &started);
    // Only the child writes into the pipe from here on.
    writeEnd.Reset();
    input.Reset();
    if (!created) return {};

    RunnerHandle process(started.hProcess);
    // Windows 7 refuses a job for a process that is in one already (the
    // program itself started in one): then only the shell can be ended.
    const bool inJob = job && AssignProcessToJobObject(job.Get(), process.Get());
    ResumeThread(started.hThread);
    RunnerHandle(started.hThread).Reset();
    WaitForInputIdle(process.Get(), 1000);

    bool ended = false;
    ByteBuffer output = DrainUntilClosed(readEnd.Get(), process.Get(), boundMilliseconds, [&] {
        ended = true;
        if (!inJob || !TerminateJobObject(job.Get(), kCommandTimedOutStatus)) {
            TerminateProcess(process.Get(), kCommandTimedOutStatus);
        }
    });
    if (timedOut) *timedOut = ended;
    // The drain returns only once the shell has ended.
    DWORD status = 0;
    if (exitStatus && GetExitCodeProcess(process.Get(), &status)) *exitStatus = status;
    process.Reset();
    readEnd.Reset();
    if (output.empty()) return {};
    output.push_back(0);
    return output;
}

CommandResult RunCommandWithin(const AnsiText& command, std::uint32_t boundMilliseconds)
{
    std::optional<std::uint32_t> exitStatus;
    bool timedOut = false;
    AnsiText output =
        BytesToText(CaptureCommandOutput(TextToWide(command, false), &exitStatus, boundMilliseconds, &timedOut));
    if (timedOut) {
        // The shell ended with the status it was given; said in words too,
        // on a line of its own.
        exitStatus = kCommandTimedOutStatus;
        // Digits are the same bytes in every code page the program uses.
        const std::string seconds = std::to_string(boundMilliseconds / 1000);
        const auto text = [](std::u16string_view part) { return WideToText(part).value_or(AnsiText{}); };
        output = ConcatTexts(output, output.empty() || output.back() == '\n' ? "" : "\r\n", text(u"--- 命令 "), seconds,
                             text(u" 秒未结束, 已终止 (the command did not end within "), seconds,
                             text(u" s and was ended) ---\r\n"));
    }
    return {std::move(output), exitStatus};
}

CommandResult RunCommandWithStatus(const AnsiText& command)
{
    return RunCommandWithin(command, kCommandBoundMilliseconds);
}

AnsiText RunCommand(const AnsiText& command)
{
    return RunCommandWithStatus(command).output;
}
