// Small text helpers shared by the core library.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_engine_proto/error.hpp"
#include "qarn_support/utf8.hpp"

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

// The UTF-8 check and the first characters of a text, held once by the
// support library for every layer.
using qarn_support::first_chars;
using qarn_support::is_valid_utf8;

}  // namespace qarn_core
