// The system's network adapters. Reading them asks the system for a fresh
// list each time: a few milliseconds, no handle kept.
#include "line/line_adapters_win32.h"

#include <winsock2.h>
#include <windows.h>

#include <iphlpapi.h>

#include <cstdint>
#include <memory>

std::vector<AdapterView> ReadAdapters()
{
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    // The list can grow between the call that sizes it and the one that
    // fills it; a few tries cover that.
    ULONG size = 16 * 1024;
    std::unique_ptr<std::uint8_t[]> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer = std::make_unique<std::uint8_t[]>(size);
        result = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()),
                                      &size);
    }
    std::vector<AdapterView> adapters;
    if (result != NO_ERROR) return adapters;
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); adapter;
         adapter = adapter->Next) {
        AdapterView view;
        if (adapter->FriendlyName) view.name = reinterpret_cast<const char16_t*>(adapter->FriendlyName);
        view.operational = adapter->OperStatus == IfOperStatusUp;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET) continue;
            view.addresses.push_back(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
        }
        adapters.push_back(std::move(view));
    }
    return adapters;
}

LineState ReadLineState(const AnsiText& entryField)
{
    const std::u16string name = AdapterNameOfEntry(entryField);
    if (name.empty()) return {};
    return FindLine(ReadAdapters(), name);
}
