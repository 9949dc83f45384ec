// The listener's stored settings record.
#include "trigger/listener_settings.h"

#include <cstddef>

namespace {

constexpr std::uint32_t kNewestVersion = 1;

std::uint32_t LittleEndianWord(const ByteBuffer& bytes, std::size_t offset)
{
    // The low byte comes first: bytes 01 00 00 00 give 1.
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

ListenerSettings ReadListenerSettings(const ByteBuffer& record)
{
    ListenerSettings settings;
    // A record shorter than 8 bytes, the empty one included, keeps the default port.
    if (record.size() < 8) return settings;
    // Only versions 0 and 1 are read.
    if (LittleEndianWord(record, 0) > kNewestVersion) return settings;
    // The word's bits are taken as a signed port without any range check here.
    settings.port = static_cast<std::int32_t>(LittleEndianWord(record, 4));
    return settings;
}
