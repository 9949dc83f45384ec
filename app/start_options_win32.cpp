// Reads the start options from this process's command line and the options
// file it names.
#include "app/start_options_win32.h"

#include "app/front_message_box_win32.h"
#include "dial/task_log_file_win32.h"
#include "owners/win32_owners.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

// Copies each argument after the program's name into UTF-16 strings; when CommandLineToArgvW
// fails, words is null and the result is empty.
std::vector<std::u16string> CommandLineArguments()
{
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    const UniqueLocalMemory owner(words);
    std::vector<std::u16string> arguments;
    // The first word is the program's own name.
    for (int index = 1; words && index < count; ++index) {
        // On Windows wchar_t is 16 bits, so each word's UTF-16 units are read as char16_t as they
        // stand.
        arguments.emplace_back(reinterpret_cast<const char16_t*>(words[index]));
    }
    return arguments;
}

// Empty when the path cannot be made full (an empty one, for instance).
std::wstring FullPathOf(const std::wstring& path)
{
    // The first call, with no buffer, returns the size needed, counting the terminating null.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    // On success the second call returns the length without the null (needed - 1); a value of
    // needed or more means the buffer was too small.
    if (length == 0 || length >= needed) return {};
    full.resize(length);
    return full;
}

// The options file's full path and its first bytes: one more than the
// largest file taken, so that a larger file shows as one.
OptionsFileContent ReadOptionsFile(std::u16string_view given)
{
    OptionsFileContent content;
    const std::wstring full = FullPathOf(std::wstring(given.begin(), given.end()));
    // A problem still names the path as it was given when no full path could be made.
    content.path = full.empty() ? std::u16string(given) : std::u16string(full.begin(), full.end());
    if (full.empty()) {
        content.error = ERROR_INVALID_NAME;
        return content;
    }
    const HANDLE opened = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        content.error = GetLastError();
        return content;
    }
    const UniqueHandle file(opened);
    // With a 64 KiB limit, at most 65537 bytes are read, so a 70000-byte file arrives 65537 bytes
    // long and the parser sees it as too large.
    content.bytes.resize(kLargestOptionsFile + 1);
    DWORD filled = 0;
    // read starts at 1 only to enter the loop, which stops when ReadFile reads 0 bytes (end of
    // file) or the buffer is full.
    for (DWORD read = 1; read != 0 && filled < content.bytes.size(); filled += read) {
        if (!ReadFile(file.Get(), content.bytes.data() + filled, static_cast<DWORD>(content.bytes.size()) - filled,
                      &read, nullptr)) {
            content.error = GetLastError();
            return content;
        }
    }
    content.bytes.resize(filled);
    return content;
}

}  // namespace

ParsedStartOptions ReadStartOptions()
{
    ParsedStartOptions parsed = ParseStartOptions(CommandLineArguments(), ReadOptionsFile);
    // The log file is checked only when the run will use it.
    if (parsed.problem || parsed.options.help || !parsed.options.logFile) return parsed;
    const std::u16string& given = *parsed.options.logFile;
    const std::wstring full = FullPathOf(std::wstring(given.begin(), given.end()));
    // An empty append is the test that the log file can be written.
    if (full.empty() || !AppendToFile(full, {})) {
        const std::u16string named = full.empty() ? given : std::u16string(full.begin(), full.end());
        parsed.problem = OptionProblem{OptionProblemKind::LogFileNotOpened, named};
    } else {
        // The full path is kept, so later appends do not depend on the current directory.
        parsed.options.logFile = std::u16string(full.begin(), full.end());
    }
    return parsed;
}

void ShowStartOptionsText(std::u16string_view text, bool problem)
{
    const std::wstring shown(text.begin(), text.end());
    ShowMessageInFront(shown.c_str(), MB_OK | (problem ? MB_ICONERROR : MB_ICONINFORMATION));
}
