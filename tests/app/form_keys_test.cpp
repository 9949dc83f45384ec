// Which keys the window takes for itself.
#include "app/form_keys.h"

#include <gtest/gtest.h>

namespace {

TEST(FormKeys, TableOfKeysAndModifiers)
{
    constexpr KeyModifiers none{};
    constexpr KeyModifiers shift{true, false, false};
    constexpr KeyModifiers control{false, true, false};
    constexpr KeyModifiers alt{false, false, true};
    constexpr KeyModifiers shiftControl{true, true, false};
    constexpr std::uint32_t space = 0x20;
    constexpr std::uint32_t letterA = 0x41;
    constexpr std::uint32_t f4 = 0x73;
    struct Case {
        std::uint32_t key;
        KeyModifiers modifiers;
        KeyAction action;
    };
    // One case a line.
    // clang-format off
    const Case cases[] = {
        {kKeyTab, none, KeyAction::FocusNext},
        {kKeyTab, shift, KeyAction::FocusPrevious},
        {kKeyTab, control, KeyAction::PassOn},
        {kKeyTab, shiftControl, KeyAction::PassOn},
        {kKeyTab, alt, KeyAction::PassOn},
        {kKeyEscape, none, KeyAction::CloseWindow},
        {kKeyEscape, shift, KeyAction::PassOn},
        {kKeyEscape, control, KeyAction::PassOn},
        {kKeyEscape, alt, KeyAction::PassOn},
        {kKeyEnter, none, KeyAction::Swallow},
        {kKeyEnter, shift, KeyAction::Swallow},
        {kKeyEnter, control, KeyAction::Swallow},
        {space, none, KeyAction::PassOn},  // the focused button clicks itself
        {letterA, none, KeyAction::PassOn},
        {letterA, control, KeyAction::PassOn},
        {f4, alt, KeyAction::PassOn},  // the system's close key
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(ClassifyKeyDown(c.key, c.modifiers), c.action)
            << "key " << c.key << " shift " << c.modifiers.shift << " control " << c.modifiers.control << " alt "
            << c.modifiers.alt;
    }
}

}  // namespace
