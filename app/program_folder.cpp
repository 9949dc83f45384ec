// Where the program file lies, as the folder start-up makes current.
#include "app/program_folder.h"

std::wstring ProgramFolderOf(const std::wstring& programPath)
{
    const auto cut = programPath.rfind(L'\\');
    if (cut == std::wstring::npos) return {};
    std::wstring folder = programPath.substr(0, cut);
    // "C:" alone names the drive's current directory, not its root.
    if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
    return folder;
}
