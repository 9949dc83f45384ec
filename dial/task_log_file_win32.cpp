// Appends to the task log's file.
#include "dial/task_log_file_win32.h"

#include "owners/win32_owners.h"

#include <windows.h>

namespace {

// One byte far beyond any data, locked by whoever appends: copies of the
// program that share the file take turns. Append access alone makes each
// write go to the end as it is then on Windows' own file systems, but not
// everywhere (under Wine two processes' appends can overwrite each other).
constexpr DWORD kTurnOffsetHigh = 0x7FFFFFFF;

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

    OVERLAPPED turn{};
    turn.OffsetHigh = kTurnOffsetHigh;
    // Another copy holds the turn for one write at most. A file system
    // without locks still gets the append.
    const bool locked = LockFileEx(file.Get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn);
    DWORD written = 0;
    const bool appended = WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size();
    if (locked) UnlockFileEx(file.Get(), 0, 1, 0, &turn);
    return appended;
}
