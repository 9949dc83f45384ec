// Programs started beside this process, in a job that ends with it.
#include "tests/support/started_program.h"

namespace {

// Everything in it is ended when its last handle closes: at the latest when
// this process ends, however it ends.
HANDLE EndsWithThisProcess()
{
    static const UniqueHandle job = [] {
        UniqueHandle made(CreateJobObjectW(nullptr, nullptr));
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (made && !SetInformationJobObject(made.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            made.Reset();
        }
        return made;
    }();
    return job.Get();
}

}  // namespace

UniqueHandle StartProgram(const std::filesystem::path& program, const std::wstring& arguments, DWORD* processId,
                          DWORD* threadId)
{
    std::wstring commandLine = L"\"" + program.wstring() + L"\"";
    if (!arguments.empty()) commandLine += L" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // Suspended until it is in the job, so that whatever it starts is too.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &started)) {
        return {};
    }
    UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    // Where a job cannot be had, the program runs all the same.
    if (const HANDLE job = EndsWithThisProcess()) AssignProcessToJobObject(job, process.Get());
    ResumeThread(thread.Get());
    if (processId) *processId = started.dwProcessId;
    if (threadId) *threadId = started.dwThreadId;
    return process;
}
