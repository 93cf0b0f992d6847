// Numbers the client reads from text it stores or is sent: positions in the
// relay's log and the time of the last successful cycle.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qarn_sync::client {

// A signed 64-bit decimal with one optional leading sign; a lone sign or any
// other character is no number.
inline std::optional<std::int64_t> signed_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text == "-") return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qarn_sync::client
