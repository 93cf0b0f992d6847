// Lists kept inside database rows (tags, labels, topics, attendees, meeting
// ids) are JSON arrays of strings in text columns. These two functions are the
// only place that writes and reads that form, so nlohmann-json stays out of
// the widely included headers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/library/error.hpp"

namespace qarn_core {

// ["a","b"]: compact, non-ASCII written as raw UTF-8.
std::string to_json_string_array(const std::vector<std::string>& items);

// Reads a JSON array of strings; anything else is Error::Json.
Result<std::vector<std::string>> parse_json_string_array(std::string_view text);

}  // namespace qarn_core
