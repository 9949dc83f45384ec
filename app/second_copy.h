// A second copy beside one that holds the same line: which options make a
// copy dial by itself, the entry it starts with, and the text of its box.
#pragma once

#include "app/start_options.h"
#include "text/text_types.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Exit status of a copy that did not start because another holds its line.
inline constexpr int kSecondCopyStatus = 3;

// An option with which a copy dials without being asked, and so must not
// start beside another copy of the same line: two would dial it against
// each other.
struct DialingOption {
    std::u16string_view name;
    bool (*given)(const StartOptions&);
};

// One row per such option.
std::span<const DialingOption> DialingOptions();

// The dialing options given, by name, in the table's order; none for a copy
// that dials only when asked.
std::vector<std::u16string_view> DialingOptionsGiven(const StartOptions& options);

// The entry field's text at start: the one given, or the window's own.
AnsiText EntryAtStart(const StartOptions& options);

// The box of a copy refused because the copy with the given process id holds
// the line: in Chinese and in English.
std::u16string SecondCopyText(std::u16string_view adapterName, std::uint32_t holderProcessId,
                              std::span<const std::u16string_view> optionsGiven);
