// Helper of the fixture dialers of the fault tests:
//   load_dialer_helper trickle COUNT INTERVAL_MS   COUNT lines, a pause after each
//   load_dialer_helper hold FILE                   "held", then waits (at most two
//                                                  minutes) for FILE, then "released"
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
    return 2;
}
