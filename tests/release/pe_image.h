// A reader of the parts of a Windows executable (PE file) that decide where
// it can start: its machine, the system versions it asks for and every
// function it imports, delay-loaded ones included.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kSubsystemWindowsGui = 2;

struct PeImport {
    std::string dll;       // as the file writes it, e.g. "KERNEL32.dll"
    std::string function;  // the name, or "#N" for an import by ordinal N
    bool delayLoaded = false;

    bool operator==(const PeImport&) const = default;
};

struct PeVersion {
    std::uint16_t major = 0;
    std::uint16_t minor = 0;

    auto operator<=>(const PeVersion&) const = default;
};

struct PeImage {
    std::uint16_t machine = 0;
    std::uint32_t timeStamp = 0;
    bool wide = false;  // PE32+ (64-bit) rather than PE32
    std::uint16_t subsystem = 0;
    PeVersion osVersion;
    PeVersion subsystemVersion;
    std::vector<PeImport> imports;  // in table order, delay-loaded ones last
};

// The image, or what is wrong with the bytes. Every offset, count and name
// is checked against the bytes at hand, so no input reads past them or loops
// without end.
struct PeReadResult {
    std::optional<PeImage> image;
    std::string error;
};
PeReadResult ReadPeImage(std::span<const std::uint8_t> bytes);
