// Helper of the fixture dialers of the fault tests:
//   load_dialer_helper trickle COUNT INTERVAL_MS   COUNT lines, a pause after each
//   load_dialer_helper hold FILE                   "held", then waits (at most two
//                                                  minutes) for FILE, then "released"
//   load_dialer_helper stamp WORDS...              appends WORDS as one line to
//                                                  starts.log: the dialer has started
//   load_dialer_helper clock WORDS...              the same into clock.log, with the
//                                                  monotonic clock's milliseconds after them
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

void Say(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"trickle" && argc == 4) {
        const int count = std::wcstol(argv[2], nullptr, 10);
        const DWORD interval = static_cast<DWORD>(std::wcstol(argv[3], nullptr, 10));
        for (int line = 1; line <= count; ++line) {
            Say("line " + std::to_string(line) + "\n");
            Sleep(interval);
        }
        return 0;
    }
    if (mode == L"hold" && argc == 3) {
        Say("held\n");
        for (int poll = 0; poll < 6000; ++poll) {
            if (GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) break;
            Sleep(20);
        }
        Say("released\n");
        return 0;
    }
    if (mode == L"stamp" || mode == L"clock") {
        // Opened for appending and shared with every other writer and reader,
        // so that a stamp is never refused the way the shell's own ">>" can be.
        std::wstring line;
        for (int at = 2; at < argc; ++at) line += (at > 2 ? L" " : L"") + std::wstring(argv[at]);
        // The same clock as the program's own pauses.
        if (mode == L"clock") line += L" " + std::to_wstring(GetTickCount64());
        line += L"\r\n";
        const std::string bytes(line.begin(), line.end());
        const HANDLE log = CreateFileW(mode == L"clock" ? L"clock.log" : L"starts.log", FILE_APPEND_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        const bool stamped = log != INVALID_HANDLE_VALUE &&
                             WriteFile(log, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
        if (!stamped) Say("stamp failed " + std::to_string(GetLastError()) + "\n");
        return stamped ? 0 : 1;
    }
    return 2;
}
