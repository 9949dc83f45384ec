// Takes a line's claim, or finds which copy holds it.
#include "line/line_claim_win32.h"

#include "line/line_claim.h"

#include <windows.h>

#include <string>

namespace {

// How long a copy that finds the claim waits for its maker to write its id:
// the maker writes it right after making the mapping.
constexpr int kHolderIdTries = 100;
constexpr DWORD kHolderIdPollMs = 10;

}  // namespace

LineClaim LineClaim::Take(std::u16string_view adapterName)
{
    LineClaim claim;
    const std::u16string name = LineClaimName(adapterName);
    if (name.empty()) return claim;
    const std::wstring wide(name.begin(), name.end());
    UniqueHandle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), wide.c_str()));
    const bool madeHere = GetLastError() != ERROR_ALREADY_EXISTS;
    if (!mapping) return claim;
    UniqueMappedView view(MapViewOfFile(mapping.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (!view) return claim;
    auto* holder = static_cast<volatile LONG*>(view.Get());
    if (!madeHere) {
        for (int tries = 0; tries < kHolderIdTries; ++tries) {
            if (const LONG id = InterlockedCompareExchange(holder, 0, 0); id != 0) {
                claim.heldBy_ = static_cast<std::uint32_t>(id);
                return claim;
            }
            Sleep(kHolderIdPollMs);
        }
        // Its maker ended before it wrote its id: the claim is free.
    }
    InterlockedExchange(holder, static_cast<LONG>(GetCurrentProcessId()));
    claim.mapping_ = std::move(mapping);
    claim.view_ = std::move(view);
    return claim;
}
