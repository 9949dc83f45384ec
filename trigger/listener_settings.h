// The listener's stored settings record, as the window's description may
// carry it: 32-bit little-endian version (1), then 32-bit little-endian port.
#pragma once

#include "text/text_types.h"

#include <cstdint>

constexpr std::int32_t kDefaultTriggerPort = 19730;

struct ListenerSettings {
    std::int32_t port = kDefaultTriggerPort;
};

// Defaults first, then the record's port; a record of a later version, or
// one too short to hold a port, is refused and leaves the defaults. An empty
// record is no record.
ListenerSettings ReadListenerSettings(const ByteBuffer& record);
