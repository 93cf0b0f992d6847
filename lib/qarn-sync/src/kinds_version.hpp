// The kinds version as `sync_state` stores it ("kinds_marked",
// "kinds_version"): an unsigned 32-bit decimal, an optional leading "+"
// accepted. Anything else reads as absent, so damaged state only makes sync
// mark or read again.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qarn_sync {

inline std::optional<std::uint32_t> parse_kinds_version(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace qarn_sync
