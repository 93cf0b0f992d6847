// Small text helpers shared by the core library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_engine_proto/error.hpp"
#include "qarn_engine_proto/types.hpp"

namespace qarn_core {

// A text in double quotes with backslash escapes for quotes, backslashes and
// control characters: how error texts show ids and names.
using qarn_engine_proto::quoted;

// ASCII letters a-z upper-cased; every other byte unchanged.
std::string ascii_upper(std::string_view text);
// ASCII letters A-Z lower-cased; every other byte unchanged.
std::string ascii_lower(std::string_view text);
// True when the two texts are equal ignoring ASCII case.
bool iequals_ascii(std::string_view a, std::string_view b);

// The text without white space at either end: ASCII white space and the other
// Unicode White_Space characters (no-break space, ideographic space, ...), so
// that a name pasted from elsewhere trims the same as one typed.
std::string_view trim(std::string_view text);
// The non-empty pieces of `text` between runs of the same white space.
std::vector<std::string_view> split_space(std::string_view text);

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
// One definition for both programs: the engine protocol checks lines with it.
using qarn_engine_proto::is_valid_utf8;

// The first `max_chars` characters (Unicode scalar values, not bytes) of a
// UTF-8 text; the whole text when it is no longer.
std::string_view first_chars(std::string_view text, std::size_t max_chars);

}  // namespace qarn_core
