// Reads /proc through Wine's Z: drive.
#include "bench/unix_process_stats.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The Linux kernel counts process times in USER_HZ ticks, 100 a second.
constexpr double kMillisecondsPerTick = 10.0;

std::string ReadWhole(const std::wstring& path)
{
    // On open failure the result is empty, which every caller below then treats as nothing found.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string contents;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) contents.append(chunk, got);
    CloseHandle(file);
    return contents;
}

std::wstring Lowered(std::wstring_view text)
{
    std::wstring lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](wchar_t c) { return std::towlower(c); });
    return lowered;
}

std::wstring ProcPath(int unixPid, const wchar_t* entry)
{
    // Under Wine the Z: drive shows the Unix root, so e.g. pid 1234 gives Z:\proc\1234\stat.
    return L"Z:\\proc\\" + std::to_wstring(unixPid) + L"\\" + entry;
}

}  // namespace

std::optional<int> FindUnixProcess(std::wstring_view commandLinePart)
{
    const std::wstring wanted = Lowered(commandLinePart);
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(L"Z:\\proc\\*", &entry);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<int> found;
    do {
        const std::wstring name = entry.cFileName;
        // Only entries named wholly by digits are processes; others such as "self" are skipped.
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; })) {
            continue;
        }
        const std::string commandLine = ReadWhole(L"Z:\\proc\\" + name + L"\\cmdline");
        // The command line's arguments stay separated by NUL bytes, so text that spans two
        // arguments never matches.
        const std::wstring wide(commandLine.begin(), commandLine.end());  // the paths we look for are ASCII
        if (Lowered(wide).find(wanted) != std::wstring::npos) found = std::stoi(name);
    } while (!found && FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

std::optional<double> CpuMilliseconds(int unixPid)
{
    // Fields after the parenthesised name: state is the 3rd field, utime
    // the 14th and stime the 15th.
    const std::string stat = ReadWhole(ProcPath(unixPid, L"stat"));
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::vector<std::string> values;
    for (std::string value; fields >> value;) values.push_back(value);
    // After the name, values[0] is field 3, so field n is values[n - 3]: utime (14) is values[11]
    // and stime (15) values[12], which needs at least 13 values.
    if (values.size() < 13) return std::nullopt;
    return (std::stod(values[11]) + std::stod(values[12])) * kMillisecondsPerTick;
}

std::optional<std::size_t> StatusKiB(int unixPid, std::string_view field)
{
    std::istringstream status(ReadWhole(ProcPath(unixPid, L"status")));
    for (std::string line; std::getline(status, line);) {
        // rfind at position 0 is a prefix test; stoull skips the spaces after the field name and
        // stops before " kB".
        if (line.rfind(field, 0) == 0) return static_cast<std::size_t>(std::stoull(line.substr(field.size())));
    }
    return std::nullopt;
}
