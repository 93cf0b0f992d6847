// The rule for short texts the user sees or types (device names, domains):
// a count of Unicode characters and no control character.
#pragma once

#include <cstddef>
#include <string_view>

namespace qarn_sync::config_detail {

// 1 to `max_chars` characters of well-formed UTF-8, none a control character.
bool plain_text_within(std::string_view text, std::size_t max_chars);

}  // namespace qarn_sync::config_detail
