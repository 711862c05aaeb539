#pragma once
// Error texts quote what the caller sent. A value of megabytes must not come back whole, and a
// command name is shown as text, never with a raw NUL in it.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumaret {

inline constexpr std::size_t kQuotedChars = 200;

// The first 200 characters of `value` followed by "…" when it is longer; a shorter value is
// returned unchanged. Characters are UTF-8 sequences (a byte that starts none counts as one), so a
// cut never splits a character.
std::string clip_quoted(std::string_view value);

// The first `chars` characters of `s` (counted as clip_quoted counts them), never half a character.
std::string_view first_chars(std::string_view s, std::size_t chars);

// clip_quoted, with every NUL byte written as "\u{0}".
std::string printable_name(std::string_view name);

}  // namespace lumaret
