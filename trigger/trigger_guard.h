// Who may reach the trigger: the one local address it listens on, and the
// addresses whose connections it takes.
#pragma once

#include "ipv4/ipv4_text.h"
#include "text/text_types.h"

#include <optional>
#include <vector>

struct TriggerGuard {
    // Every local address without it; with it, a listen that failed is
    // tried again until it holds.
    std::optional<AddressV4> listenAddress = {};
    // Anyone without it.
    std::optional<std::vector<Ipv4Range>> allowed = {};
};

// Whether a connection from this peer, in dotted-decimal form, is taken. A
// peer whose address cannot be read is taken only when nobody is refused.
bool ClientAllowed(const TriggerGuard& guard, const AnsiText& peerAddress);
// The same for an address already read.
bool ClientAllowed(const TriggerGuard& guard, AddressV4 peerAddress);
