// Appends to the task log's file.
#include "dial/task_log_file_win32.h"

#include "owners/win32_owners.h"

#include <windows.h>

bool AppendToFile(const std::wstring& path, std::string_view bytes)
{
    if (bytes.size() > MAXDWORD) return false;
    // Append access alone makes every write go to the end as it is then, so
    // lines of two programs that share the file never overwrite each other.
    HANDLE opened = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    const UniqueHandle file(opened);
    if (bytes.empty()) return true;
    DWORD written = 0;
    return WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}
