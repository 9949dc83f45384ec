// Appends to the task log's file.
#include "dial/task_log_file_win32.h"

#include "owners/win32_owners.h"

#include <windows.h>

#include <algorithm>

namespace {

// How often a refused open or a turn that another holds is asked for again.
constexpr DWORD kRetryIntervalMs = 10;

// An antivirus or backup program may hold the file a moment without sharing
// it: the open is tried again until the deadline. Any other refusal (no such
// folder, no right to write) is final.
HANDLE OpenForAppend(const std::wstring& path, ULONGLONG deadline)
{
    for (;;) {
        const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) return file;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) || GetTickCount64() >= deadline) {
            return nullptr;
        }
        Sleep(kRetryIntervalMs);
    }
}

// Copies of the program that share the file take turns. Append access alone
// makes each write go to the end as it is then on Windows' own file systems,
// but not everywhere (under Wine two processes' appends can overwrite each
// other). False when the turn could not be had by the deadline, or the file
// system has no locks.
bool TakeTurn(HANDLE file, OVERLAPPED& turn, ULONGLONG deadline)
{
    turn.Offset = static_cast<DWORD>(kAppendTurnOffset);
    turn.OffsetHigh = static_cast<DWORD>(kAppendTurnOffset >> 32);
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &turn)) return true;
        if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount64() >= deadline) return false;
        Sleep(kRetryIntervalMs);
    }
}

}  // namespace

bool AppendToFile(const std::wstring& path, std::string_view bytes)
{
    if (bytes.size() > MAXDWORD) return false;
    // The open and the turn share one wait: a line waits at most that long.
    const ULONGLONG deadline = GetTickCount64() + kAppendTurnWaitMs;
    // Read access only for the lock, which asks for it; without write access
    // beside append access, no write lands anywhere but at the end.
    const UniqueHandle file(OpenForAppend(path, deadline));
    if (!file) return false;
    if (bytes.empty()) return true;

    // Another copy holds the turn for one write; one that holds it longer is
    // stuck, and the line goes without it, as on a file system without locks.
    OVERLAPPED turn{};
    const bool locked = TakeTurn(file.Get(), turn, deadline);
    DWORD written = 0;
    const bool appended = WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                          written == bytes.size();
    if (locked) UnlockFileEx(file.Get(), 0, 1, 0, &turn);
    return appended;
}

FileTail ReadFileTail(const std::wstring& path, std::uint64_t mostBytes)
{
    FileTail tail;
    const HANDLE opened =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        tail.error = GetLastError();
        return tail;
    }
    const UniqueHandle file(opened);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.Get(), &size)) {
        tail.error = GetLastError();
        return tail;
    }
    const auto total = static_cast<std::uint64_t>(size.QuadPart);
    const std::uint64_t start = total > mostBytes ? total - mostBytes : 0;
    LARGE_INTEGER offset{};
    offset.QuadPart = static_cast<LONGLONG>(start);
    if (!SetFilePointerEx(file.Get(), offset, nullptr, FILE_BEGIN)) {
        tail.error = GetLastError();
        return tail;
    }
    tail.bytes.resize(static_cast<std::size_t>(total - start));
    std::size_t got = 0;
    while (got < tail.bytes.size()) {
        DWORD read = 0;
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(tail.bytes.size() - got, 1 << 20));
        if (!ReadFile(file.Get(), tail.bytes.data() + got, chunk, &read, nullptr)) {
            tail.error = GetLastError();
            tail.bytes.clear();
            return tail;
        }
        if (read == 0) break;
        got += read;
    }
    tail.bytes.resize(got);
    // A tail that begins within a line begins with its next one.
    if (start > 0) {
        const std::size_t next = tail.bytes.find("\r\n");
        tail.bytes.erase(0, next == std::string::npos ? tail.bytes.size() : next + 2);
    }
    return tail;
}
