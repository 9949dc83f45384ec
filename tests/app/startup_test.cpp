// Start-up's reading of the system version straight from the process block.
#include "app/startup_win32.h"
#include "process/process_values.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// The system's own answer, which unlike GetVersionEx ignores compatibility
// shims: the process block holds the same two numbers.
struct SystemVersion {
    ULONG size;
    ULONG major;
    ULONG minor;
    ULONG build;
    ULONG platform;
    WCHAR servicePack[128];
};

}  // namespace

TEST(Startup, VersionWordComesFromTheProcessBlock)
{
    using GetVersionCall = LONG(WINAPI*)(SystemVersion*);
    const auto getVersion = reinterpret_cast<GetVersionCall>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    ASSERT_NE(getVersion, nullptr);
    SystemVersion version{};
    version.size = sizeof version;
    ASSERT_EQ(getVersion(&version), 0);

    EXPECT_EQ(ReadVersionWord(), MakeVersionWord(version.major, version.minor));
    EXPECT_GE(ReadVersionWord(), 0x0501);  // every system this runs on has cmd.exe
}
