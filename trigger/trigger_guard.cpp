// Who may reach the trigger.
#include "trigger/trigger_guard.h"

#include <algorithm>

bool ClientAllowed(const TriggerGuard& guard, const AnsiText& peerAddress)
{
    // Without an allow list every peer is taken, even one whose address cannot be parsed.
    if (!guard.allowed) return true;
    const std::optional<AddressV4> address = ParseIpv4(peerAddress);
    return address && ClientAllowed(guard, *address);
}

bool ClientAllowed(const TriggerGuard& guard, AddressV4 peerAddress)
{
    // An empty allow list refuses every address.
    return !guard.allowed ||
           std::ranges::any_of(*guard.allowed, [&](const Ipv4Range& range) { return range.Contains(peerAddress); });
}
