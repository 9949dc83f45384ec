// Fixture program: prints each of its arguments on a line of its own, in
// brackets, as the C runtime splits its command line (or, built with
// DIAL_SPLIT_WITH_COMMANDLINETOARGVW, as CommandLineToArgvW splits it), then the command
// line itself; in code page 936, as the program under test reads output, and
// with the line ends that the C runtime makes of "\n", as console programs do.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

namespace {

void Print(const std::wstring& line)
{
    const int length =
        WideCharToMultiByte(936, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(936, 0, line.data(), static_cast<int>(line.size()), bytes.data(), length, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
#ifdef DIAL_SPLIT_WITH_COMMANDLINETOARGVW
    (void)argc;
    (void)argv;
    argv = CommandLineToArgvW(GetCommandLineW(), &argc);
#endif
    for (int i = 1; argv && i < argc; ++i) Print(L"[" + std::wstring(argv[i]) + L"]\n");
    Print(L"command line: " + std::wstring(GetCommandLineW()) + L"\n");
    return 0;
}
