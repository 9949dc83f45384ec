// Start-up steps that talk to the operating system.
#include "app/startup_win32.h"

#include "app/program_folder.h"
#include "process/process_values.h"

#include <windows.h>

#include <string>

namespace {

// The two version fields of the process environment block, which the loader
// fills for every process; the rest of the block is of no interest here.
struct PebVersionFields {
    std::uint32_t major;
    std::uint32_t minor;
};

// The thread block holds the address of the process block; read it directly
// (the compiler's segment intrinsics trip its own bounds warning).
const unsigned char* CurrentPeb()
{
    const unsigned char* peb;
#if defined(_WIN64)
    asm("movq %%gs:0x60, %0" : "=r"(peb));
#else
    asm("movl %%fs:0x30, %0" : "=r"(peb));
#endif
    return peb;
}

constexpr std::size_t kPebVersionOffset = sizeof(void*) == 8 ? 0x118 : 0xA4;

std::wstring ProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (got == 0) return {};
        if (got < path.size()) {
            path.resize(got);
            return path;
        }
        path.resize(path.size() * 2);  // long path: the name was cut, try again
    }
}

}  // namespace

void EnterProgramFolder()
{
    const std::wstring folder = ProgramFolderOf(ProgramPath());
    if (!folder.empty()) SetCurrentDirectoryW(folder.c_str());
}

std::int32_t ReadVersionWord()
{
    const auto* fields = reinterpret_cast<const PebVersionFields*>(CurrentPeb() + kPebVersionOffset);
    return MakeVersionWord(fields->major, fields->minor);
}
