#include "qarn_sync/hlc.hpp"

#include <algorithm>
#include <limits>

#include <fmt/core.h>

namespace qarn_sync {
namespace {

constexpr std::uint32_t kCounterMax = std::numeric_limits<std::uint32_t>::max();

// The counter stops at its top instead of wrapping: a wrapped counter would
// order a newer change before an older one.
std::uint32_t bumped(std::uint32_t counter) { return counter == kCounterMax ? counter : counter + 1; }

// Exactly `width` lower-case hexadecimal digits.
template <class T>
std::optional<T> fixed_hex(std::string_view text, std::size_t width) {
  if (text.size() != width) return std::nullopt;
  T value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<T>((value << 4) | static_cast<T>(digit));
  }
  return value;
}

}  // namespace

bool valid_device(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::ranges::all_of(text, [](char c) { return c >= 33 && c <= 126; });
}

std::string Hlc::encode() const { return fmt::format("{:016x}-{:08x}-{}", wall, counter, device); }

Result<Hlc> Hlc::parse(std::string_view text) {
  auto not_a_clock = [] { return std::unexpected(SyncError::protocol(std::string(kNotAClock))); };
  const auto first = text.find('-');
  if (first == std::string_view::npos) return not_a_clock();
  const auto second = text.find('-', first + 1);
  if (second == std::string_view::npos) return not_a_clock();
  auto wall = fixed_hex<std::uint64_t>(text.substr(0, first), 16);
  auto counter = fixed_hex<std::uint32_t>(text.substr(first + 1, second - first - 1), 8);
  auto device = text.substr(second + 1);
  if (!wall || !counter || !valid_device(device)) return not_a_clock();
  return Hlc{*wall, *counter, std::string(device)};
}

Hlc Hlc::tick(const std::optional<Hlc>& last, std::uint64_t now_ms, std::string device) {
  if (last && last->wall >= now_ms) return Hlc{last->wall, bumped(last->counter), std::move(device)};
  return Hlc{now_ms, 0, std::move(device)};
}

Hlc Hlc::observe(const std::optional<Hlc>& last, const Hlc& received, std::uint64_t now_ms, std::string device) {
  const std::uint64_t lw = last ? last->wall : 0;
  const std::uint32_t lc = last ? last->counter : 0;
  const std::uint64_t wall = std::max({now_ms, lw, received.wall});
  std::uint32_t counter = 0;
  if (wall == lw && wall == received.wall) {
    counter = bumped(std::max(lc, received.counter));
  } else if (wall == lw) {
    counter = bumped(lc);
  } else if (wall == received.wall) {
    counter = bumped(received.counter);
  }
  return Hlc{wall, counter, std::move(device)};
}

}  // namespace qarn_sync
