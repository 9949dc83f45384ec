// The listener's open client connections, in the order they were accepted.
#pragma once

#include "text/text_types.h"
#include "trigger/socket_layer.h"

#include <cstddef>
#include <optional>
#include <vector>

// Two index-aligned sequences: a connection's handle and its address text.
class ClientRegistry {
public:
    void Append(SocketHandle connection, AnsiText address);
    // Index of the first entry with this handle, scanning from the start.
    std::optional<std::size_t> Find(SocketHandle connection) const;
    // Removes the entry and closes the gap; gives back its address text.
    AnsiText RemoveAt(std::size_t index);
    // Every handle in accept order; the registry is left empty.
    std::vector<SocketHandle> TakeAll();

    std::size_t Count() const { return handles_.size(); }
    SocketHandle HandleAt(std::size_t index) const { return handles_[index]; }
    const AnsiText& AddressAt(std::size_t index) const { return addresses_[index]; }

private:
    std::vector<SocketHandle> handles_;
    std::vector<AnsiText> addresses_;
};
