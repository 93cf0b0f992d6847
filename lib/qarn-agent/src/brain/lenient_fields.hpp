// The field readers behind the lenient brief reader: key matching, texts,
// placeholders and times as models write them. Private to the reader.
#pragma once

#include <cstdint>
#include <span>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qarn_agent::brain::schema::lenient {

using Json = nlohmann::json;  // objects iterate their keys in byte order
using Aliases = std::span<const std::string_view>;

// A key's ASCII letters and digits, letters lowered: "Action Items",
// "action_items" and "actionItems" all give "actionitems".
std::string norm(std::string_view key);

// The first non-null entry whose normalised key is an alias, aliases in
// their order, keys in byte order within each; null when none.
const Json* get(const Json& object, Aliases aliases);

// White-space runs made single spaces, em dashes and horizontal bars made
// commas or hyphens, ends trimmed.
std::string clean_text(std::string_view text);
// A string cleaned, a number as JSON writes it, an array's texts joined by
// spaces; null, booleans and objects give the empty text.
std::string as_text(const Json& value);
// `get` then `as_text`; absent when empty or a placeholder such as "N/A".
std::optional<std::string> opt_text_at(const Json& object, Aliases aliases);
// The form in which placeholders are recognised: lower-cased, trimmed,
// without end dots, brackets and quotes.
std::string placeholder_key(std::string_view text);

// A time as a model writes it ("m:ss", "h:mm:ss", seconds, or milliseconds
// when under the bound but above a thousandth of it), in milliseconds.
std::optional<std::uint64_t> parse_timestamp(const Json& value, std::optional<std::uint64_t> bound_ms);
// A number already in milliseconds.
std::optional<std::uint64_t> millis(double value, std::optional<std::uint64_t> bound_ms);

}  // namespace qarn_agent::brain::schema::lenient
