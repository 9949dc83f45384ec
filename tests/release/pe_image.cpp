// Reads a PE file's headers and import tables from plain bytes, with every
// field read through bounds-checked accessors.
#include "tests/release/pe_image.h"

#include <algorithm>
#include <cstddef>

namespace {

// Offsets from the start of the optional header; the same in PE32 and PE32+
// up to the subsystem.
constexpr std::size_t kOsVersionField = 40;
constexpr std::size_t kSubsystemVersionField = 48;
constexpr std::size_t kSubsystemField = 68;

constexpr std::uint32_t kImportDirectory = 1;
constexpr std::uint32_t kDelayImportDirectory = 13;

constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kDelayDescriptorSize = 32;
constexpr std::size_t kSectionHeaderSize = 40;

struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

class Bytes {
public:
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::size_t Size() const { return bytes_.size(); }

    std::optional<std::uint64_t> Little(std::size_t offset, std::size_t width) const
    {
        if (offset > bytes_.size() || width > bytes_.size() - offset) return std::nullopt;
        std::uint64_t value = 0;
        for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes_[offset + i];
        return value;
    }
    std::optional<std::uint16_t> U16(std::size_t offset) const
    {
        const auto v = Little(offset, 2);
        return v ? std::optional<std::uint16_t>(static_cast<std::uint16_t>(*v)) : std::nullopt;
    }
    std::optional<std::uint32_t> U32(std::size_t offset) const
    {
        const auto v = Little(offset, 4);
        return v ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(*v)) : std::nullopt;
    }

    // A zero-terminated text; none when the terminator is not in the bytes.
    std::optional<std::string> Text(std::size_t offset) const
    {
        std::string text;
        for (std::size_t i = offset; i < bytes_.size(); ++i) {
            if (bytes_[i] == 0) return text;
            text.push_back(static_cast<char>(bytes_[i]));
        }
        return std::nullopt;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

class ImageReader {
public:
    explicit ImageReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    PeReadResult Read()
    {
        if (!ReadHeaders() || !ReadImports() || !ReadDelayImports()) return {std::nullopt, error_};
        return {std::move(image_), {}};
    }

private:
    bool Fail(std::string error)
    {
        error_ = std::move(error);
        return false;
    }

    bool ReadHeaders()
    {
        if (bytes_.U16(0) != 0x5A4D) return Fail("no MZ header");
        const auto peOffset = bytes_.U32(0x3C);
        if (!peOffset || bytes_.U32(*peOffset) != 0x00004550) return Fail("no PE signature");
        const std::size_t fileHeader = std::size_t{*peOffset} + 4;
        const auto machine = bytes_.U16(fileHeader);
        const auto sectionCount = bytes_.U16(fileHeader + 2);
        const auto timeStamp = bytes_.U32(fileHeader + 4);
        const auto optionalSize = bytes_.U16(fileHeader + 16);
        if (!machine || !sectionCount || !timeStamp || !optionalSize) return Fail("file header cut short");
        image_.machine = *machine;
        image_.timeStamp = *timeStamp;

        const std::size_t optional = fileHeader + 20;
        const auto magic = bytes_.U16(optional);
        if (magic == 0x20B) {
            image_.wide = true;
        } else if (magic != 0x10B) {
            return Fail("unknown optional header");
        }
        const std::size_t directoryCountField = image_.wide ? 108 : 92;
        if (*optionalSize < directoryCountField + 4) return Fail("optional header too small");
        const auto osMajor = bytes_.U16(optional + kOsVersionField);
        const auto osMinor = bytes_.U16(optional + kOsVersionField + 2);
        const auto subsystemMajor = bytes_.U16(optional + kSubsystemVersionField);
        const auto subsystemMinor = bytes_.U16(optional + kSubsystemVersionField + 2);
        const auto subsystem = bytes_.U16(optional + kSubsystemField);
        const auto directoryCount = bytes_.U32(optional + directoryCountField);
        if (!osMajor || !osMinor || !subsystemMajor || !subsystemMinor || !subsystem || !directoryCount) {
            return Fail("optional header cut short");
        }
        image_.osVersion = {*osMajor, *osMinor};
        image_.subsystemVersion = {*subsystemMajor, *subsystemMinor};
        image_.subsystem = *subsystem;
        directories_ = optional + directoryCountField + 4;
        // Directories beyond the count, or beyond the header's stated size,
        // are absent.
        directoryCount_ = std::min<std::uint64_t>(*directoryCount, (*optionalSize - directoryCountField - 4) / 8);

        const std::size_t sectionTable = optional + *optionalSize;
        for (std::size_t i = 0; i < *sectionCount; ++i) {
            const std::size_t at = sectionTable + i * kSectionHeaderSize;
            const auto virtualSize = bytes_.U32(at + 8);
            const auto virtualAddress = bytes_.U32(at + 12);
            const auto rawSize = bytes_.U32(at + 16);
            const auto rawOffset = bytes_.U32(at + 20);
            if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) return Fail("section table cut short");
            sections_.push_back({*virtualAddress, *virtualSize, *rawSize, *rawOffset});
        }
        return true;
    }

    // The directory's address, or 0 when the image has none.
    std::optional<std::uint32_t> Directory(std::uint32_t index) const
    {
        if (index >= directoryCount_) return 0;
        return bytes_.U32(directories_ + std::size_t{index} * 8);
    }

    // The file offset of an address inside a section's stored bytes.
    std::optional<std::size_t> Offset(std::uint32_t rva) const
    {
        for (const Section& s : sections_) {
            if (rva < s.virtualAddress) continue;
            const std::uint64_t into = rva - s.virtualAddress;
            if (into >= std::max(s.virtualSize, s.rawSize)) continue;
            if (into >= s.rawSize) return std::nullopt;  // zero-filled, not in the file
            return std::size_t{s.rawOffset} + into;
        }
        return std::nullopt;
    }

    std::optional<std::string> TextAt(std::uint32_t rva) const
    {
        const auto offset = Offset(rva);
        return offset ? bytes_.Text(*offset) : std::nullopt;
    }

    // The entries of one name table, which ends with a zero entry.
    bool ReadNameTable(std::uint32_t tableRva, const std::string& dll, bool delayLoaded)
    {
        const std::size_t width = image_.wide ? 8 : 4;
        const std::uint64_t byOrdinal = image_.wide ? std::uint64_t{1} << 63 : std::uint64_t{1} << 31;
        // Each entry takes bytes of the file, so the count is bounded by its size.
        for (std::size_t i = 0; i <= bytes_.Size() / width; ++i) {
            const auto offset = Offset(static_cast<std::uint32_t>(tableRva + i * width));
            const auto entry = offset ? bytes_.Little(*offset, width) : std::nullopt;
            if (!entry) return Fail("name table of " + dll + " runs outside the file");
            if (*entry == 0) return true;
            if (*entry & byOrdinal) {
                std::string ordinal = "#";
                ordinal += std::to_string(*entry & 0xFFFF);
                image_.imports.push_back({dll, std::move(ordinal), delayLoaded});
                continue;
            }
            if (*entry > 0x7FFFFFFF) return Fail("bad name table entry of " + dll);
            // A two-byte hint stands before the name.
            const auto name = TextAt(static_cast<std::uint32_t>(*entry) + 2);
            if (!name) return Fail("an imported name of " + dll + " lies outside the file");
            image_.imports.push_back({dll, *name, delayLoaded});
        }
        return Fail("name table of " + dll + " has no end");
    }

    bool ReadImports()
    {
        const auto directory = Directory(kImportDirectory);
        if (!directory) return Fail("data directories cut short");
        if (*directory == 0) return true;
        for (std::size_t i = 0; i <= bytes_.Size() / kImportDescriptorSize; ++i) {
            const auto at = Offset(static_cast<std::uint32_t>(*directory + i * kImportDescriptorSize));
            const auto nameTable = at ? bytes_.U32(*at) : std::nullopt;
            const auto dllName = at ? bytes_.U32(*at + 12) : std::nullopt;
            const auto addressTable = at ? bytes_.U32(*at + 16) : std::nullopt;
            if (!nameTable || !dllName || !addressTable) return Fail("import table runs outside the file");
            if (*dllName == 0 && *addressTable == 0) return true;
            const auto dll = TextAt(*dllName);
            if (!dll) return Fail("an imported DLL's name lies outside the file");
            // Without a separate name table the address table holds the names.
            if (!ReadNameTable(*nameTable != 0 ? *nameTable : *addressTable, *dll, false)) return false;
        }
        return Fail("import table has no end");
    }

    bool ReadDelayImports()
    {
        const auto directory = Directory(kDelayImportDirectory);
        if (!directory) return Fail("data directories cut short");
        if (*directory == 0) return true;
        for (std::size_t i = 0; i <= bytes_.Size() / kDelayDescriptorSize; ++i) {
            const auto at = Offset(static_cast<std::uint32_t>(*directory + i * kDelayDescriptorSize));
            const auto attributes = at ? bytes_.U32(*at) : std::nullopt;
            const auto dllName = at ? bytes_.U32(*at + 4) : std::nullopt;
            const auto nameTable = at ? bytes_.U32(*at + 16) : std::nullopt;
            if (!attributes || !dllName || !nameTable) return Fail("delay import table runs outside the file");
            if (*dllName == 0) return true;
            // Old linkers wrote virtual addresses here instead of relative ones.
            if ((*attributes & 1) == 0) return Fail("delay import table holds virtual addresses");
            const auto dll = TextAt(*dllName);
            if (!dll) return Fail("a delay-loaded DLL's name lies outside the file");
            if (!ReadNameTable(*nameTable, *dll, true)) return false;
        }
        return Fail("delay import table has no end");
    }

    Bytes bytes_;
    PeImage image_;
    std::string error_;
    std::size_t directories_ = 0;
    std::uint64_t directoryCount_ = 0;
    std::vector<Section> sections_;
};

}  // namespace

PeReadResult ReadPeImage(std::span<const std::uint8_t> bytes)
{
    return ImageReader(bytes).Read();
}
