// What the window does with a key before the focused element sees it.
#pragma once

#include <cstdint>

// Virtual-key codes of the keys the window looks at (the platform's values).
inline constexpr std::uint32_t kKeyTab = 0x09;
inline constexpr std::uint32_t kKeyEnter = 0x0D;
inline constexpr std::uint32_t kKeyEscape = 0x1B;

struct KeyModifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
};

enum class KeyAction {
    PassOn,  // the focused element handles the key
    FocusNext,
    FocusPrevious,
    CloseWindow,  // as the close box does
    Swallow,      // nobody sees the key
};

// Decides for one key-down, auto-repeats included.
KeyAction ClassifyKeyDown(std::uint32_t virtualKey, KeyModifiers modifiers);
