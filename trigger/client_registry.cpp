// The listener's open client connections, in the order they were accepted.
#include "trigger/client_registry.h"

#include <iterator>
#include <utility>

void ClientRegistry::Append(SocketHandle connection, AnsiText address)
{
    // Both vectors grow together so that an index names the same entry in each.
    handles_.push_back(connection);
    addresses_.push_back(std::move(address));
}

std::optional<std::size_t> ClientRegistry::Find(SocketHandle connection) const
{
    for (std::size_t index = 0; index < handles_.size(); ++index) {
        // With a duplicate handle, the earliest entry wins.
        if (handles_[index] == connection) return index;
    }
    return std::nullopt;
}

AnsiText ClientRegistry::RemoveAt(std::size_t index)
{
    // The address is moved out before the erase. The index must be below Count(), since nothing
    // checks it.
    AnsiText address = std::move(addresses_[index]);
    const auto offset = static_cast<std::ptrdiff_t>(index);
    handles_.erase(std::next(handles_.begin(), offset));
    addresses_.erase(std::next(addresses_.begin(), offset));
    return address;
}

std::vector<SocketHandle> ClientRegistry::TakeAll()
{
    addresses_.clear();
    // exchange hands over the handles and leaves handles_ empty, matching the cleared addresses.
    return std::exchange(handles_, {});
}
