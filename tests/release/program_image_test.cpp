// The built program as it will be shipped: a 64-bit window program that
// Windows 7 SP1 loads, importing nothing that Windows 7 lacks, and without
// a link time stamp that would make two builds differ.
#include "tests/release/pe_image.h"
#include "tests/release/windows7_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

void PrintTo(const PeVersion& version, std::ostream* out)
{
    *out << version.major << "." << version.minor;
}

namespace {

class ProgramImage : public testing::Test {
protected:
    void SetUp() override
    {
        const auto program = std::filesystem::path(L"" DIAL_WIN_BINARY_DIR) / L"app" / L"DialServer.exe";
        std::ifstream file(program, std::ios::binary);
        ASSERT_TRUE(file) << program.string();
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        PeReadResult result = ReadPeImage(bytes);
        ASSERT_TRUE(result.image) << result.error;
        image_ = std::move(*result.image);
    }

    PeImage image_;
};

TEST_F(ProgramImage, IsA64BitWindowProgram)
{
    EXPECT_TRUE(image_.wide);
    EXPECT_EQ(image_.machine, kMachineAmd64);
    EXPECT_EQ(image_.subsystem, kSubsystemWindowsGui);
}

TEST_F(ProgramImage, AsksForNoSystemNewerThanWindows7)
{
    // Windows 7 is version 6.1: it refuses to start a program whose header
    // asks for a later subsystem version, and the system version it names
    // must not claim a later one either.
    constexpr PeVersion windows7{6, 1};
    EXPECT_LE(image_.osVersion, windows7);
    EXPECT_LE(image_.subsystemVersion, windows7);
}

TEST_F(ProgramImage, ImportsOnlyFunctionsOfWindows7)
{
    // The reader sees the real table: the calls the program is built on.
    const PeImport basics[] = {
        {"KERNEL32.dll", "CreateProcessW"},
        {"USER32.dll", "CreateWindowExW"},
        {"WS2_32.dll", "WSAAsyncSelect"},
    };
    for (const PeImport& basic : basics) {
        EXPECT_NE(std::ranges::find(image_.imports, basic), image_.imports.end()) << basic.dll << "!" << basic.function;
    }

    const std::vector<std::string> outside = ImportsOutside(Windows7Functions(), image_.imports);
    std::string list;
    for (const std::string& import : outside) {
        list += "\n  ";
        list += import;
    }
    EXPECT_TRUE(outside.empty()) << "imports not on the checked list of Windows 7 SP1 functions"
                                    " (add one only after checking that Windows 7 SP1 has it):"
                                 << list;
}

TEST_F(ProgramImage, CarriesNoLinkTimeStamp)
{
    EXPECT_EQ(image_.timeStamp, 0u);
}

}  // namespace
