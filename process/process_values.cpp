// Storage for the process-wide values and the version-word packing.
#include "process/process_values.h"

std::int32_t TextCodePage = kChineseCodePage;
std::int32_t VersionWord = 0;

std::int32_t MakeVersionWord(std::uint32_t major, std::uint32_t minor)
{
    return static_cast<std::int32_t>(((major & 0xFFu) << 8) | (minor & 0xFFu));
}
