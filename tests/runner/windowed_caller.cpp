// A windowed program (no console of its own, as the dial server is) for the
// command runner's tests: runs one command many times through RunCommand
// and writes how often each output came back.
//   windowed_caller REPORT RUNS COMMAND
// REPORT gets one line per distinct output: "<count>\t<output, escaped>".
#include "app/startup_win32.h"
#include "process/process_values.h"
#include "runner/command_runner.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Line ends and other controls written out, so that each output is one line.
std::string Escaped(const std::string& text)
{
    std::string escaped;
    for (const unsigned char c : text) {
        if (c == '\r') {
            escaped += "\\r";
        } else if (c == '\n') {
            escaped += "\\n";
        } else if (c == '\\') {
            escaped += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            escaped += hex;
        } else {
            escaped += static_cast<char>(c);
        }
    }
    return escaped;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    if (__argc != 4) return 2;
    const wchar_t* report = __wargv[1];
    const int runs = std::wcstol(__wargv[2], nullptr, 10);
    const std::wstring wideCommand = __wargv[3];
    const AnsiText command(wideCommand.begin(), wideCommand.end());  // the tests' commands are ASCII

    TextCodePage = kChineseCodePage;
    VersionWord = ReadVersionWord();

    std::map<std::string, int> outputs;
    for (int run = 0; run < runs; ++run) ++outputs[RunCommand(command)];

    FILE* file = _wfopen(report, L"wb");
    if (!file) return 1;
    for (const auto& [output, count] : outputs) std::fprintf(file, "%d\t%s\n", count, Escaped(output).c_str());
    return std::fclose(file) == 0 ? 0 : 1;
}
