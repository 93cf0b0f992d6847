// UTF-8 checks for texts that come from outside (environment variables,
// settings values) and for limits that users count in characters, not bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace qarn_core {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The number of code points in `text`; a byte that does not decode counts as
// one.
std::size_t count_code_points(std::string_view text);

// `text` without leading and trailing Unicode white space (the White_Space
// property: tabs, line breaks, the no-break and ideographic spaces, ...).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace qarn_core
