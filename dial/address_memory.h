// The line's addresses of the last day, each with when it was first and last
// seen, and how they are read back from the task log at start.
#pragma once

#include "clock/wall_time.h"
#include "ipv4/ipv4_text.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// How long an address counts as used: a site's ban on an address lasts
// about a day.
inline constexpr std::int64_t kAddressMemoryMilliseconds = 24LL * 60 * 60 * 1000;

struct HeldAddress {
    AddressV4 address = 0;
    WallTime firstSeen;
    WallTime lastSeen;

    bool operator==(const HeldAddress&) const = default;
};

class AddressMemory {
public:
    // The line was seen with the address at that moment.
    void Note(AddressV4 address, const WallTime& at);
    // Sightings later than now count from now (the clock ran ahead when they
    // were noted); those older than a day go.
    void Forget(const WallTime& now);
    // Whether the line held the address within the day before now.
    bool HeldWithinDay(AddressV4 address, const WallTime& now) const;
    // The addresses seen within the day before now, the last seen first;
    // older ones are forgotten.
    std::vector<HeldAddress> Held(const WallTime& now);
    std::size_t Size() const { return held_.size(); }

private:
    // In the order first seen; a line holds a handful of addresses a day.
    std::vector<HeldAddress> held_;
};

// The addresses in the task log's text (UTF-8 lines: the address before a
// task with its start, the one after it with its finish) noted into memory.
// A start or finish is read from its ISO 8601 field with its own offset, or,
// in lines written before those fields came, from the window's local stamp
// read with now's offset. Moments later than now are passed over, as are
// lines that are not whole task lines (one cut short, another program's).
// Returns how many addresses were noted.
std::size_t ReadBackAddresses(std::string_view logText, const WallTime& now, AddressMemory& memory);
