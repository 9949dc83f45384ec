// Start-up's choice of working folder and its packing of the version word.
#include "app/program_folder.h"
#include "process/process_values.h"

#include <gtest/gtest.h>

TEST(ProgramFolder, CutsAtTheLastBackslash)
{
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
    };
    const Case cases[] = {
        {L"C:\\Tools\\Dial\\DialServer.exe", L"C:\\Tools\\Dial"},
        {L"\\\\server\\share\\DialServer.exe", L"\\\\server\\share"},
        {L"C:\\DialServer.exe", L"C:\\"},  // the root, not the drive's current folder
        {L"DialServer.exe", L""},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgramFolderOf(c.path), c.folder) << c.path;
}

TEST(VersionWord, PacksMajorAndMinorLowBytes)
{
    EXPECT_EQ(MakeVersionWord(5, 1), 0x0501);
    EXPECT_EQ(MakeVersionWord(5, 0), 0x0500);
    EXPECT_EQ(MakeVersionWord(6, 1), 0x0601);
    EXPECT_EQ(MakeVersionWord(10, 0), 0x0A00);
    EXPECT_EQ(MakeVersionWord(0x1234, 0x5678), 0x3478);
}
