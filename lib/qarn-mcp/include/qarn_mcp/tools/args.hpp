// The argument checks every tool area shares. A handler reads its arguments
// into a record with `parse` (record.hpp), then checks each value with these,
// in the order its tool documents; the first failure is the answer, and
// nothing has been written by then. Every sentence names the argument as the
// agent knows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_core/time/local_dates.hpp"
#include "qarn_mcp/tools/tools.hpp"

namespace qarn_mcp::tools {

inline constexpr std::int64_t kMaxLimit = 200;
// The longest name, label or search text a tool takes, in characters.
inline constexpr std::size_t kNameChars = 140;

// A `BadArguments` error with the given sentence.
ToolError bad(std::string sentence);

// The text trimmed of Unicode white space at both ends; refused when nothing
// is left ("{} cannot be empty.") or when more than `max` characters (Unicode
// scalar values) are left ("{} can be at most {} characters.").
Result<std::string> text(std::string_view name, std::string_view value, std::size_t max);

// Absent, or blank after trimming, is absent; anything else goes through
// `text`.
Result<std::optional<std::string>> opt_text(std::string_view name, const std::optional<std::string>& value,
                                            std::size_t max);

// A text of one line that the library keeps (a name, a title, a label, a
// follow-up): `text`, refused first when the trimmed text holds a control
// character ("{} holds a control character."), which would show as a box on
// the page and run as a terminal's sequence from an export. A line or
// paragraph separator inside it becomes a space.
Result<std::string> name_text(std::string_view name, std::string_view value, std::size_t max);
Result<std::optional<std::string>> opt_name_text(std::string_view name, const std::optional<std::string>& value,
                                                 std::size_t max);

// A text of several lines that the library keeps (Markdown, notes): each
// CR LF or lone CR is a line break, and the text is refused when it holds
// any other control character but tab and line feed ("{} holds a control
// character."). Every line break comes back as a line feed; the text is
// neither trimmed nor counted.
Result<std::string> with_lines(std::string_view name, std::string_view value);
// `with_lines`, then `text`.
Result<std::string> lines_text(std::string_view name, std::string_view value, std::size_t max);
Result<std::optional<std::string>> opt_lines_text(std::string_view name, const std::optional<std::string>& value,
                                                  std::size_t max);

// The number of items of a list argument, both bounds inclusive.
Result<void> count(std::string_view name, std::size_t n, std::size_t min, std::size_t max);

// A list limit: absent gives the tool's default as it is (even above 200);
// otherwise 1 to 200 ("limit must be between 1 and 200.").
Result<std::uint64_t> limit(std::optional<std::int64_t> value, std::uint64_t default_limit);

// An offset or a millisecond position: anything but negative.
Result<std::uint64_t> offset(std::string_view name, std::int64_t value);

// How every time property of an input schema describes the times it takes.
inline constexpr std::string_view kTimeDescription =
    "An ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z. A time without an offset is read as UTC.";

// The input schema of a tool: an object of the given properties that takes
// no other key, with `required` in the order given.
nlohmann::json object(nlohmann::json properties, std::initializer_list<std::string_view> required);

// A text property of an input schema, with its own description when one is
// given, and the one of `values` it must be when those are given.
nlohmann::json text_property(std::string_view description = "");
nlohmann::json enum_property(std::initializer_list<std::string_view> values, std::string_view description = "");

// Unix milliseconds of an ISO 8601 time (qarn_mcp::time::parse); absent stays
// absent.
Result<std::optional<std::int64_t>> opt_time(std::string_view name, const std::optional<std::string>& value);

// A due given as a date alone ("2026-10-27") is local noon of that day,
// all-day, as tasks store it; any other ISO 8601 time is that instant.
Result<qarn_core::repo::Due> day_or_time(std::string_view name, std::string_view value);

// Checks or converts the elements of a list argument in order; the first
// failure is the answer and what was built so far is dropped.
template <class Item, class Check>
auto each(const std::vector<Item>& items, Check check)
    -> Result<std::vector<typename std::invoke_result_t<Check&, const Item&>::value_type>> {
  std::vector<typename std::invoke_result_t<Check&, const Item&>::value_type> checked;
  checked.reserve(items.size());
  for (const Item& item : items) {
    auto one = check(item);
    if (!one) return std::unexpected(std::move(one.error()));
    checked.push_back(std::move(*one));
  }
  return checked;
}

}  // namespace qarn_mcp::tools
