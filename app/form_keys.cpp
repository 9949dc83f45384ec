// The window's own keys: Tab and Shift+Tab, Esc, and an Enter that does nothing.
#include "app/form_keys.h"

KeyAction ClassifyKeyDown(std::uint32_t virtualKey, KeyModifiers modifiers)
{
    switch (virtualKey) {
    case kKeyTab:
        // Ctrl+Tab and Alt+Tab belong to the element and the system.
        if (modifiers.control || modifiers.alt) return KeyAction::PassOn;
        return modifiers.shift ? KeyAction::FocusPrevious : KeyAction::FocusNext;
    case kKeyEscape:
        if (modifiers.shift || modifiers.control || modifiers.alt) return KeyAction::PassOn;
        return KeyAction::CloseWindow;
    case kKeyEnter:
        // No button is the default one, and a single-line field would only beep.
        return KeyAction::Swallow;
    default: return KeyAction::PassOn;
    }
}
