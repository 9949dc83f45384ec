// A copy's claim on its line: a named file mapping that holds the process id
// of the copy that took it, alive as long as that copy holds it.
#pragma once

#include "owners/win32_owners.h"

#include <cstdint>
#include <optional>
#include <string_view>

class LineClaim {
public:
    // Takes the line's claim when no other copy holds it. A claim that
    // cannot be made at all (no name, no memory) is neither held nor taken.
    static LineClaim Take(std::u16string_view adapterName);

    LineClaim() = default;
    LineClaim(LineClaim&&) noexcept = default;
    LineClaim& operator=(LineClaim&&) noexcept = default;

    // This process holds the claim.
    bool Held() const { return static_cast<bool>(view_); }
    // The process id of the other copy that holds it.
    std::optional<std::uint32_t> HeldBy() const { return heldBy_; }

private:
    UniqueHandle mapping_;
    UniqueMappedView view_;
    std::optional<std::uint32_t> heldBy_;
};
