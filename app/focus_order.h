// The order in which Tab and Shift+Tab move the focus through the window.
#pragma once

#include "app/form_layout.h"

#include <optional>
#include <span>

enum class FocusDirection {
    Next,
    Previous,
};

// The eleven elements that take the focus; the order wraps around.
std::span<const FormItem> FocusOrder();

// The element after (or before) the current one. With no current element,
// or one outside the order, Next starts at the first and Previous at the last.
FormItem NextFocus(std::optional<FormItem> current, FocusDirection direction);
