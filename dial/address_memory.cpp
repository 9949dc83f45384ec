// The address memory and its read-back from the task log.
#include "dial/address_memory.h"

#include "clock/civil_days.h"

#include <algorithm>
#include <array>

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

// Reads a whole number of at most 4 digits at the front of text.
std::optional<int> TakeNumber(std::string_view& text)
{
    std::size_t digits = 0;
    int value = 0;
    while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    text.remove_prefix(digits);
    return value;
}

bool TakeUnit(std::string_view& text, std::string_view unit)
{
    if (!text.starts_with(unit)) return false;
    text.remove_prefix(unit.size());
    return true;
}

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

std::optional<std::int64_t> LocalMillisecondsOfStamp(std::string_view stamp)
{
    // Year, month and day always; then hour, minute, second down to the last
    // that is not zero.
    static constexpr std::array<std::string_view, 6> kUnits = {"年", "月", "日", "时", "分", "秒"};
    std::array<int, 6> parts{};
    std::size_t taken = 0;
    while (taken < kUnits.size() && !stamp.empty()) {
        const std::optional<int> number = TakeNumber(stamp);
        if (!number || !TakeUnit(stamp, kUnits[taken])) return std::nullopt;
        parts[taken++] = *number;
    }
    if (!stamp.empty() || taken < 3) return std::nullopt;
    const auto [year, month, day, hour, minute, second] = parts;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return seconds * 1000;
}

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
        // Nine fields before task numbers came, ten since; more from later
        // versions are welcome.
        if (fields.size() < 9) continue;
        for (const auto& [stampField, addressField] : {std::pair{0, 7}, std::pair{1, 8}}) {
            const std::optional<std::int64_t> local = LocalMillisecondsOfStamp(fields[stampField]);
            const std::optional<AddressV4> address = ParseIpv4(fields[addressField]);
            if (!local || !address) continue;
            const WallTime at{*local - offsetMs, now.offsetMinutes};
            if (at.unixMilliseconds <= oldest) continue;
            memory.Note(*address, at);
            ++noted;
        }
    }
    return noted;
}
