// The window's focus order.
#include "app/focus_order.h"

#include <algorithm>

namespace {

// Captions and the listener are absent from this list, so NextFocus treats focus on them like no
// focus at all.
constexpr FormItem kFocusOrder[] = {
    FormItem::ConnectButton, FormItem::DisconnectButton, FormItem::ClientAddress,   FormItem::StartTime,
    FormItem::EntryName,     FormItem::UserName,         FormItem::Password,        FormItem::TaskCode,
    FormItem::FinishTime,    FormItem::ResultText,       FormItem::ReconnectButton,
};
constexpr std::size_t kFocusCount = std::size(kFocusOrder);

}  // namespace

std::span<const FormItem> FocusOrder()
{
    return kFocusOrder;
}

FormItem NextFocus(std::optional<FormItem> current, FocusDirection direction)
{
    const bool forward = direction == FocusDirection::Next;
    const auto* found =
        current ? std::find(std::begin(kFocusOrder), std::end(kFocusOrder), *current) : std::end(kFocusOrder);
    // An empty optional is given end(), so it shares this branch with an item that is not in the
    // list.
    if (found == std::end(kFocusOrder)) return forward ? kFocusOrder[0] : kFocusOrder[kFocusCount - 1];
    const std::size_t index = static_cast<std::size_t>(found - std::begin(kFocusOrder));
    // Previous adds count−1 instead of subtracting 1, so the unsigned index never goes below zero.
    // Previous from 0 gives (0+10)%11 = 10, ReconnectButton, and Next from 10 gives 11%11 = 0,
    // ConnectButton.
    return kFocusOrder[(index + (forward ? 1 : kFocusCount - 1)) % kFocusCount];
}
