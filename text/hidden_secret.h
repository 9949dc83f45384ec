// Secrets (a password, a login) taken out of a text before the text leaves
// the program: every run of the text that they cover becomes one mark.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// What stands where a secret was.
inline constexpr std::string_view kSecretMark = "***";
// A secret of fewer characters is not searched for: so short a text turns up
// in ordinary output (a word, a number) and would blot it out.
inline constexpr std::size_t kShortestHiddenSecret = 4;
// The most bytes one line end takes inside an occurrence ("\r\r\n").
inline constexpr std::size_t kLongestLineEndInSecret = 3;

// The characters of a UTF-8 text: its bytes that do not continue one.
std::size_t Utf8Characters(std::string_view text);

// The text with each stretch covered by occurrences of the secrets (they may
// overlap) replaced by kSecretMark. An occurrence may hold one line end
// ("\r\n", "\n", "\r" or "\r\r\n") between two of its characters, as a
// program that breaks its long lines prints it. A secret shorter than
// kShortestHiddenSecret characters is not searched for. All in UTF-8, so
// that a match always begins and ends on a character's boundary.
std::string HideSecrets(std::string_view text, std::span<const std::string> secrets);

// The most bytes that an occurrence of one of the secrets can take.
std::size_t LongestSecretSpan(std::span<const std::string> secrets);
