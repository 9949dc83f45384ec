// The PE reader against small images built here, 32- and 64-bit, whole and
// damaged; and the import check against the Windows 7 list.
#include "tests/release/pe_image.h"
#include "tests/release/windows7_functions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

void PrintTo(const PeVersion& version, std::ostream* out)
{
    *out << version.major << "." << version.minor;
}

namespace {

constexpr std::uint32_t kSectionRva = 0x1000;
constexpr std::size_t kSectionOffset = 0x200;
constexpr std::size_t kPeOffset = 0x40;
constexpr std::size_t kFileHeader = kPeOffset + 4;
constexpr std::size_t kOptionalHeader = kFileHeader + 20;

struct FixtureDll {
    std::string name;
    std::vector<std::string> functions;  // "#N" imports ordinal N
    bool delayLoaded = false;
    bool addressTableOnly = false;  // no separate name table, as some linkers write
};

void Put(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    if (bytes.size() < offset + width) bytes.resize(offset + width);
    for (std::size_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The one section's contents, addressed by RVA.
class SectionData {
public:
    std::uint32_t Reserve(std::size_t size)
    {
        const auto rva = static_cast<std::uint32_t>(kSectionRva + bytes_.size());
        bytes_.resize(bytes_.size() + size);
        return rva;
    }
    void Put(std::uint32_t rva, std::uint64_t value, std::size_t width)
    {
        ::Put(bytes_, rva - kSectionRva, value, width);
    }
    std::uint32_t Text(const std::string& text, std::size_t leadingZeros = 0)
    {
        const std::uint32_t rva = Reserve(leadingZeros + text.size() + 1);
        const std::size_t start = rva - kSectionRva + leadingZeros;
        for (std::size_t i = 0; i < text.size(); ++i) bytes_[start + i] = static_cast<std::uint8_t>(text[i]);
        return rva;
    }
    const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

struct Fixture {
    bool wide = true;
    std::uint16_t machine = kMachineAmd64;
    std::uint32_t timeStamp = 0x5F5E1234;
    PeVersion osVersion{5, 1};
    PeVersion subsystemVersion{6, 2};
    std::vector<FixtureDll> dlls;

    // Offsets of fields that the damage cases change.
    std::size_t importDirectoryField = 0;
    std::size_t firstDllNameField = 0;
    std::size_t sectionHeader = 0;

    std::vector<std::uint8_t> Build()
    {
        const std::size_t entryWidth = wide ? 8 : 4;
        const std::uint64_t byOrdinal = wide ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
        std::size_t plain = 0, delayed = 0;
        for (const FixtureDll& d : dlls) (d.delayLoaded ? delayed : plain) += 1;

        SectionData section;
        const std::uint32_t importTable = section.Reserve((plain + 1) * 20);
        const std::uint32_t delayTable = section.Reserve((delayed + 1) * 32);
        std::uint32_t nextImport = importTable, nextDelay = delayTable;
        std::vector<std::pair<std::uint32_t, std::string>> hintNames;  // filled in last, so a name ends the file
        for (const FixtureDll& d : dlls) {
            const std::uint32_t table = section.Reserve((d.functions.size() + 1) * entryWidth);
            for (std::size_t i = 0; i < d.functions.size(); ++i) {
                const std::string& f = d.functions[i];
                const std::uint32_t entry = static_cast<std::uint32_t>(table + i * entryWidth);
                if (f.starts_with('#')) {
                    section.Put(entry, byOrdinal | std::stoul(f.substr(1)), entryWidth);
                } else {
                    hintNames.emplace_back(entry, f);
                }
            }
            const std::uint32_t name = section.Text(d.name);
            if (d.delayLoaded) {
                section.Put(nextDelay, 1, 4);  // addresses are relative
                section.Put(nextDelay + 4, name, 4);
                section.Put(nextDelay + 12, section.Reserve(entryWidth * (d.functions.size() + 1)), 4);
                section.Put(nextDelay + 16, table, 4);
                nextDelay += 32;
            } else {
                if (nextImport == importTable) firstDllNameField = kSectionOffset + (nextImport + 12 - kSectionRva);
                section.Put(nextImport, d.addressTableOnly ? 0 : table, 4);
                section.Put(nextImport + 12, name, 4);
                const std::uint32_t addressTable =
                    d.addressTableOnly ? table : section.Reserve(entryWidth * (d.functions.size() + 1));
                section.Put(nextImport + 16, addressTable, 4);
                nextImport += 20;
            }
        }
        for (const auto& [entry, function] : hintNames) section.Put(entry, section.Text(function, 2), entryWidth);

        const std::size_t optionalSize = wide ? 240 : 224;
        const std::size_t directories = kOptionalHeader + (wide ? 112 : 96);
        std::vector<std::uint8_t> file(kSectionOffset);
        Put(file, 0, 0x5A4D, 2);
        Put(file, 0x3C, kPeOffset, 4);
        Put(file, kPeOffset, 0x00004550, 4);
        Put(file, kFileHeader, machine, 2);
        Put(file, kFileHeader + 2, 1, 2);
        Put(file, kFileHeader + 4, timeStamp, 4);
        Put(file, kFileHeader + 16, optionalSize, 2);
        Put(file, kOptionalHeader, wide ? 0x20B : 0x10B, 2);
        Put(file, kOptionalHeader + 40, osVersion.major, 2);
        Put(file, kOptionalHeader + 42, osVersion.minor, 2);
        Put(file, kOptionalHeader + 48, subsystemVersion.major, 2);
        Put(file, kOptionalHeader + 50, subsystemVersion.minor, 2);
        Put(file, kOptionalHeader + 68, kSubsystemWindowsGui, 2);
        Put(file, directories - 4, 16, 4);
        importDirectoryField = directories + 8;
        if (plain > 0) Put(file, importDirectoryField, importTable, 4);
        if (delayed > 0) Put(file, directories + 13 * 8, delayTable, 4);

        sectionHeader = kOptionalHeader + optionalSize;
        const auto size = static_cast<std::uint32_t>(section.Bytes().size());
        Put(file, sectionHeader, 0x61746164692E, 8);  // ".idata"
        Put(file, sectionHeader + 8, size, 4);
        Put(file, sectionHeader + 12, kSectionRva, 4);
        Put(file, sectionHeader + 16, size, 4);
        Put(file, sectionHeader + 20, kSectionOffset, 4);
        file.insert(file.end(), section.Bytes().begin(), section.Bytes().end());
        return file;
    }
};

Fixture MixedImports(bool wide)
{
    Fixture f;
    f.wide = wide;
    f.dlls = {
        {"KERNEL32.dll", {"GetTickCount64", "CloseHandle"}},
        {"WS2_32.dll", {"#115", "recv", "#23"}},
        {"SHELL32.dll", {"SHGetSpecialFolderPathW"}, true},
        {"USER32.dll", {"ShowWindow"}, false, true},
    };
    return f;
}

const std::vector<PeImport> kMixedImports = {
    {"KERNEL32.dll", "GetTickCount64"},
    {"KERNEL32.dll", "CloseHandle"},
    {"WS2_32.dll", "#115"},
    {"WS2_32.dll", "recv"},
    {"WS2_32.dll", "#23"},
    {"USER32.dll", "ShowWindow"},
    {"SHELL32.dll", "SHGetSpecialFolderPathW", true},
};

TEST(PeImage, ReadsHeadersAndEveryKindOfImport)
{
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "PE32+" : "PE32");
        Fixture fixture = MixedImports(wide);
        if (!wide) fixture.machine = 0x14C;
        const auto bytes = fixture.Build();
        const PeReadResult result = ReadPeImage(bytes);
        ASSERT_TRUE(result.image) << result.error;
        const PeImage& image = *result.image;
        EXPECT_EQ(image.wide, wide);
        EXPECT_EQ(image.machine, fixture.machine);
        EXPECT_EQ(image.timeStamp, 0x5F5E1234u);
        EXPECT_EQ(image.subsystem, kSubsystemWindowsGui);
        EXPECT_EQ(image.osVersion, (PeVersion{5, 1}));
        EXPECT_EQ(image.subsystemVersion, (PeVersion{6, 2}));
        EXPECT_EQ(image.imports, kMixedImports);
    }
}

TEST(PeImage, ImageWithoutImportsHasNone)
{
    Fixture fixture;
    const PeReadResult result = ReadPeImage(fixture.Build());
    ASSERT_TRUE(result.image) << result.error;
    EXPECT_TRUE(result.image->imports.empty());
}

TEST(PeImage, EveryShortenedFileIsRefused)
{
    // The file ends with the terminator of an imported name, so no prefix
    // holds everything. Each prefix is a heap block of exactly its size, so
    // that under the sanitizers a read beyond its end is a read beyond the
    // block, not into the rest of the file.
    for (const bool wide : {true, false}) {
        const auto bytes = MixedImports(wide).Build();
        for (std::size_t size = 0; size < bytes.size(); ++size) {
            const auto prefix = std::make_unique<std::uint8_t[]>(size);
            std::copy_n(bytes.begin(), size, prefix.get());
            const PeReadResult result = ReadPeImage(std::span<const std::uint8_t>(prefix.get(), size));
            EXPECT_FALSE(result.image) << size << " of " << bytes.size() << " bytes";
            EXPECT_FALSE(result.error.empty());
        }
    }
}

TEST(PeImage, DamagedFieldsAreRefused)
{
    Fixture fixture = MixedImports(true);
    const auto whole = fixture.Build();
    struct Patch {
        std::size_t offset;
        std::uint64_t value;
        std::size_t width;
    };
    const struct {
        const char* what;
        std::vector<Patch> patches;
    } cases[] = {
        {"no MZ", {{0, 'X', 1}}},
        {"PE header beyond the file", {{0x3C, 0xFFFFFFF0, 4}}},
        {"no PE signature", {{kPeOffset, 'X', 1}}},
        {"unknown optional header", {{kOptionalHeader, 0x30B, 2}}},
        {"optional header smaller than its directories", {{kFileHeader + 16, 100, 2}}},
        {"section table beyond the file", {{kFileHeader + 2, 0xFFFF, 2}}},
        {"import table outside every section", {{fixture.importDirectoryField, 0x9000, 4}}},
        {"import table in the section's zero-filled tail",
         {{fixture.sectionHeader + 8, 0x10000, 4},
          {fixture.importDirectoryField, kSectionRva + (whole.size() - kSectionOffset), 4}}},
        {"DLL name outside every section", {{fixture.firstDllNameField, 0x7FFFFFF0, 4}}},
        {"name of the last import not terminated", {{whole.size() - 1, 'x', 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bytes = whole;
        for (const Patch& p : c.patches) Put(bytes, p.offset, p.value, p.width);
        const PeReadResult result = ReadPeImage(bytes);
        EXPECT_FALSE(result.image);
        EXPECT_FALSE(result.error.empty());
    }
}

TEST(ImportCheck, FlagsEveryImportTheListLacks)
{
    constexpr std::string_view kernel32[] = {"GetTickCount64", "CloseHandle"};
    constexpr std::string_view ws2_32[] = {"recv", "#115"};
    const SystemDll list[] = {{"KERNEL32.dll", kernel32}, {"WS2_32.dll", ws2_32}};
    const std::vector<PeImport> imports = {
        {"KERNEL32.dll", "GetTickCount64"},
        {"kernel32.DLL", "CloseHandle"},  // DLL names are not case-sensitive
        {"KERNEL32.dll", "GetSystemTimePreciseAsFileTime"},
        {"KERNEL32.dll", "closehandle"},  // function names are
        {"WS2_32.dll", "#115"},
        {"WS2_32.dll", "#116"},
        {"WS2_32.dll", "recv", true},
        {"WS2_32.dll", "send", true},
        {"api-ms-win-core-synch-l1-2-0.dll", "WaitOnAddress"},
    };
    EXPECT_EQ(ImportsOutside(list, imports), (std::vector<std::string>{
                                                 "KERNEL32.dll!GetSystemTimePreciseAsFileTime",
                                                 "KERNEL32.dll!closehandle",
                                                 "WS2_32.dll!#116",
                                                 "WS2_32.dll!send",
                                                 "api-ms-win-core-synch-l1-2-0.dll!WaitOnAddress",
                                             }));
}

TEST(ImportCheck, Windows7ListRefusesLaterFunctions)
{
    // Functions that the C and C++ runtimes of newer tool chains import;
    // none of them is in Windows 7.
    const std::vector<PeImport> later = {
        {"KERNEL32.dll", "GetSystemTimePreciseAsFileTime"},  // 8
        {"KERNEL32.dll", "CreateFile2"},                     // 8
        {"KERNEL32.dll", "SetThreadDescription"},            // 10
        {"KERNEL32.dll", "WaitOnAddress"},                   // 8, in an API set DLL
        {"api-ms-win-core-synch-l1-2-0.dll", "WaitOnAddress"},
        {"api-ms-win-crt-runtime-l1-1-0.dll", "_initterm"},  // the universal C runtime
        {"ucrtbase.dll", "_initterm"},
    };
    EXPECT_EQ(ImportsOutside(Windows7Functions(), later).size(), later.size());

    for (const SystemDll& dll : Windows7Functions()) {
        EXPECT_FALSE(dll.name.starts_with("api-ms-") || dll.name.starts_with("ext-ms-")) << dll.name;
    }
    const std::vector<PeImport> windows7 = {{"kernel32.dll", "GetTickCount64"}, {"WS2_32.DLL", "WSAAsyncSelect"}};
    EXPECT_TRUE(ImportsOutside(Windows7Functions(), windows7).empty());
}

}  // namespace
