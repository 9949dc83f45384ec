// Fixture dialer that the task log tests copy beside the program as
// rasdial.exe: prints its arguments in code page 936 bytes, so that Chinese
// texts come back unchanged (the shell's echo would pass them through
// another code page), and a line with a tab and a backslash.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv)
{
    std::wstring arguments;
    for (int index = 1; index < argc; ++index) {
        if (index > 1) arguments += L' ';
        arguments += argv[index];
    }
    const std::wstring output = L"Fixture dialer:\t" + arguments + L"\r\nback\\slash\r\n";
    const int length = static_cast<int>(output.size());
    const int needed = WideCharToMultiByte(936, 0, output.data(), length, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(936, 0, output.data(), length, bytes.data(), needed, nullptr, nullptr);
    DWORD written = 0;
    return WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
               ? 0
               : 1;
}
