// Fixture helper for the dialer scripts: waits until a file exists, for at
// most two minutes. With --linger it leaves a copy of itself waiting in the
// background, started with handle inheritance on as a shell starts children,
// and returns at once.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    if (argc == 3 && std::wstring(argv[1]) == L"--linger") {
        std::wstring commandLine = L"\"" + std::wstring(argv[0]) + L"\" \"" + argv[2] + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &started)) {
            return 1;
        }
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return 0;
    }
    if (argc != 2) return 2;
    for (int poll = 0; poll < 6000; ++poll) {
        if (GetFileAttributesW(argv[1]) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(20);
    }
    return 3;
}
