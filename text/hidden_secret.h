// A secret (the password) taken out of a text before the text leaves the
// program: every run of the text that it covers becomes one mark.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// What stands where the secret was.
inline constexpr std::string_view kSecretMark = "***";
// A secret of fewer characters is not searched for: so short a text turns up
// in ordinary output (a word, a number) and would blot it out.
inline constexpr std::size_t kShortestHiddenSecret = 4;

// The characters of a UTF-8 text: its bytes that do not continue one.
std::size_t Utf8Characters(std::string_view text);

// The text with each stretch covered by occurrences of the secret (they may
// overlap) replaced by kSecretMark; unchanged for a secret shorter than
// kShortestHiddenSecret characters. Both in UTF-8, so that a match always
// begins and ends on a character's boundary.
std::string HideSecret(std::string_view text, std::string_view secret);
