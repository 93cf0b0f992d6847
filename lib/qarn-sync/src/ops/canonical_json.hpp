// The one way sync writes JSON values, so that every device makes the same
// bytes from the same rows: compact, object keys in ascending UTF-8 byte
// order, raw UTF-8 (only what JSON requires escaped), integers in decimal,
// floats in the shortest text that reads back to the same double, marked as
// floats (".0") when that text would read as an integer. A float that is not
// finite has no JSON form and is written as null.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qarn_sync::ops {

void write_canonical(std::string& out, const nlohmann::json& value);
// A JSON string; bytes that are not UTF-8 are written as U+FFFD.
void write_string(std::string& out, std::string_view text);

}  // namespace qarn_sync::ops
