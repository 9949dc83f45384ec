// The address memory and its read-back from the task log.
#include "dial/address_memory.h"

#include "clock/timestamp.h"

#include <algorithm>
#include <tuple>

void AddressMemory::Note(AddressV4 address, const WallTime& at)
{
    for (HeldAddress& held : held_) {
        if (held.address != address) continue;
        if (at.unixMilliseconds < held.firstSeen.unixMilliseconds) held.firstSeen = at;
        if (at.unixMilliseconds > held.lastSeen.unixMilliseconds) held.lastSeen = at;
        return;
    }
    held_.push_back({address, at, at});
}

bool AddressMemory::HeldWithinDay(AddressV4 address, const WallTime& now) const
{
    return std::any_of(held_.begin(), held_.end(), [&](const HeldAddress& held) {
        return held.address == address &&
               held.lastSeen.unixMilliseconds > now.unixMilliseconds - kAddressMemoryMilliseconds;
    });
}

void AddressMemory::Forget(const WallTime& now)
{
    // A sighting stamped later than now came while the clock ran ahead: it
    // counts from now, not from a moment that may be far off.
    for (HeldAddress& held : held_) {
        if (held.lastSeen.unixMilliseconds > now.unixMilliseconds) held.lastSeen = now;
        if (held.firstSeen.unixMilliseconds > now.unixMilliseconds) held.firstSeen = now;
    }
    std::erase_if(held_, [&](const HeldAddress& held) {
        return held.lastSeen.unixMilliseconds <= now.unixMilliseconds - kAddressMemoryMilliseconds;
    });
}

std::vector<HeldAddress> AddressMemory::Held(const WallTime& now)
{
    Forget(now);
    std::vector<HeldAddress> held = held_;
    std::stable_sort(held.begin(), held.end(), [](const HeldAddress& a, const HeldAddress& b) {
        return a.lastSeen.unixMilliseconds > b.lastSeen.unixMilliseconds;
    });
    return held;
}

namespace {

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) return fields;
        line.remove_prefix(tab + 1);
    }
}

}  // namespace

std::size_t ReadBackAddresses(std::string_view logText, const WallTime& now, AddressMemory& memory)
{
    const std::int64_t offsetMs = static_cast<std::int64_t>(now.offsetMinutes) * 60 * 1000;
    const std::int64_t oldest = now.unixMilliseconds - kAddressMemoryMilliseconds;
    std::size_t noted = 0;
    while (!logText.empty()) {
        const std::size_t end = logText.find("\r\n");
        // A last line without its end may be one being written: passed over.
        if (end == std::string_view::npos) break;
        const std::vector<std::string_view> fields = Fields(logText.substr(0, end));
        logText.remove_prefix(end + 2);
        // Nine fields before task numbers came, ten with them, twelve since
        // the start and finish came with their offset; more from later
        // versions are welcome.
        if (fields.size() < 9) continue;
        for (const auto& [stampField, isoField, addressField] : {std::tuple{0, 10, 7}, std::tuple{1, 11, 8}}) {
            const std::optional<AddressV4> address = ParseIpv4(fields[addressField]);
            if (!address) continue;
            // The moment with its own offset where the line has it; the
            // window's local stamp, read with now's offset, where not.
            std::optional<std::int64_t> utc = fields.size() > static_cast<std::size_t>(isoField)
                                                  ? UnixMillisecondsOfIso(fields[isoField])
                                                  : std::nullopt;
            if (!utc) {
                const std::optional<std::int64_t> local = LocalMillisecondsOfStamp(fields[stampField]);
                if (local) utc = *local - offsetMs;
            }
            // Later than now: written while the clock ran ahead.
            if (!utc || *utc <= oldest || *utc > now.unixMilliseconds) continue;
            memory.Note(*address, {*utc, now.offsetMinutes});
            ++noted;
        }
    }
    return noted;
}
