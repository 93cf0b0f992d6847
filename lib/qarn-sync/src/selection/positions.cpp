// Comparing pull positions. A relay's position is one sequence number; the
// sync folder's is one number per device file, so of two folder positions
// the earlier is the smaller number of every file both have read.
#include <charconv>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "qarn_support/text.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::selection {
namespace {

std::optional<std::int64_t> decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An object whose every value is an integer that fits a signed 64-bit number.
std::optional<nlohmann::json> per_key(std::string_view text) {
  auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  for (const auto& [key, value] : parsed.items()) {
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      return std::nullopt;
    if (!value.is_number_integer()) return std::nullopt;
  }
  return parsed;
}

}  // namespace

std::string earlier(std::string_view a, std::string_view b) {
  a = qarn_support::trim(a);
  b = qarn_support::trim(b);
  const auto number_a = decimal(a);
  const auto number_b = decimal(b);
  if (number_a && number_b) return std::to_string(std::min(*number_a, *number_b));
  const auto map_a = per_key(a);
  const auto map_b = per_key(b);
  if (!map_a || !map_b) return std::string(kStart);
  // A key only one side has is left out: the other side has read nothing of
  // that file yet.
  auto out = nlohmann::json::object();
  for (const auto& [key, value] : map_a->items()) {
    const auto other = map_b->find(key);
    if (other == map_b->end()) continue;
    out[key] = std::min(value.get<std::int64_t>(), other->get<std::int64_t>());
  }
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace qarn_sync::selection
