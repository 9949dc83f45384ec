// Who may reach the trigger.
#include "trigger/trigger_guard.h"

#include <algorithm>

bool ClientAllowed(const TriggerGuard& guard, const AnsiText& peerAddress)
{
    if (!guard.allowed) return true;
    const std::optional<AddressV4> address = ParseIpv4(peerAddress);
    return address &&
           std::ranges::any_of(*guard.allowed, [&](const Ipv4Range& range) { return range.Contains(*address); });
}
