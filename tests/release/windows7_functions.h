// The functions that 64-bit Windows 7 SP1 (and Server 2008 R2) provides and
// the program may import, each checked by hand; and the check of an import
// table against such a list.
#pragma once

#include "tests/release/pe_image.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct SystemDll {
    std::string_view name;                        // compared without regard to case, as the loader does
    std::span<const std::string_view> functions;  // names, or "#N" for ordinal N
};

std::span<const SystemDll> Windows7Functions();

// The imports that the list does not hold, as "DLL!function" texts.
std::vector<std::string> ImportsOutside(std::span<const SystemDll> list, std::span<const PeImport> imports);
