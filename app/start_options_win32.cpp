// Reads the start options from this process's command line.
#include "app/start_options_win32.h"

#include "app/front_message_box_win32.h"
#include "dial/task_log_file_win32.h"
#include "owners/win32_owners.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::vector<std::u16string> CommandLineArguments()
{
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    const UniqueLocalMemory owner(words);
    std::vector<std::u16string> arguments;
    // The first word is the program's own name.
    for (int index = 1; words && index < count; ++index) {
        arguments.emplace_back(reinterpret_cast<const char16_t*>(words[index]));
    }
    return arguments;
}

// Empty when the path cannot be made full (an empty one, for instance).
std::wstring FullPathOf(const std::wstring& path)
{
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return {};
    full.resize(length);
    return full;
}

}  // namespace

ParsedStartOptions ReadStartOptions()
{
    ParsedStartOptions parsed = ParseStartOptions(CommandLineArguments());
    if (parsed.problem || parsed.options.help || !parsed.options.logFile) return parsed;
    const std::u16string& given = *parsed.options.logFile;
    const std::wstring full = FullPathOf(std::wstring(given.begin(), given.end()));
    if (full.empty() || !AppendToFile(full, {})) {
        const std::u16string named = full.empty() ? given : std::u16string(full.begin(), full.end());
        parsed.problem = OptionProblem{OptionProblemKind::LogFileNotOpened, named};
    } else {
        parsed.options.logFile = std::u16string(full.begin(), full.end());
    }
    return parsed;
}

void ShowStartOptionsText(std::u16string_view text, bool problem)
{
    const std::wstring shown(text.begin(), text.end());
    ShowMessageInFront(shown.c_str(), MB_OK | (problem ? MB_ICONERROR : MB_ICONINFORMATION));
}
