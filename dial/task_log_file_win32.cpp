// Appends to the task log's file.
#include "dial/task_log_file_win32.h"

#include "owners/win32_owners.h"

#include <windows.h>

namespace {

// Copies of the program that share the file take turns. Append access alone
// makes each write go to the end as it is then on Windows' own file systems,
// but not everywhere (under Wine two processes' appends can overwrite each
// other). False when the turn could not be had in time, or the file system
// has no locks.
bool TakeTurn(HANDLE file, OVERLAPPED& turn)
{
    turn.Offset = static_cast<DWORD>(kAppendTurnOffset);
    turn.OffsetHigh = static_cast<DWORD>(kAppendTurnOffset >> 32);
    const ULONGLONG deadline = GetTickCount64() + kAppendTurnWaitMs;
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn)) return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline) return false;
        Sleep(1);
    }
}

}  // namespace

bool AppendToFile(const std::wstring& path, std::string_view bytes)
{
    if (bytes.size() > MAXDWORD) return false;
    // Read access only for the lock, which asks for it; without write access
    // beside append access, no write lands anywhere but at the end.
    HANDLE opened = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    const UniqueHandle file(opened);
    if (bytes.empty()) return true;

    // Another copy holds the turn for one write; one that holds it longer is
    // stuck, and the line goes without it, as on a file system without locks.
    OVERLAPPED turn{};
    const bool locked = TakeTurn(file.Get(), turn);
    DWORD written = 0;
    const bool appended = WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size();
    if (locked) UnlockFileEx(file.Get(), 0, 1, 0, &turn);
    return appended;
}
