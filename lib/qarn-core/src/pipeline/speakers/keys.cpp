#include "pipeline/speakers/keys.hpp"

#include <charconv>

#include <fmt/format.h>

namespace qarn_core::pipeline::speakers {

std::string_view key_prefix(repo::TrackKind kind) {
  switch (kind) {
    case repo::TrackKind::Mic: return "mic";
    case repo::TrackKind::System: return "sys";
    case repo::TrackKind::Mixed: return "mix";
  }
  return "mix";
}

std::string_view default_key(repo::TrackKind kind) {
  switch (kind) {
    case repo::TrackKind::Mic: return kMicDefaultKey;
    case repo::TrackKind::System: return kSystemDefaultKey;
    case repo::TrackKind::Mixed: return kMixedDefaultKey;
  }
  return kMixedDefaultKey;
}

std::string track_key(repo::TrackKind kind, std::uint32_t number) {
  return fmt::format("{}:{}", key_prefix(kind), number);
}

std::optional<std::uint32_t> key_number(std::string_view key, repo::TrackKind kind) {
  const auto prefix = key_prefix(kind);
  if (!key.starts_with(prefix) || key.substr(prefix.size(), 1) != ":") return std::nullopt;
  auto digits = key.substr(prefix.size() + 1);
  // Read as an unsigned number is read anywhere else: one "+" may lead, and
  // from_chars alone would refuse it.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace qarn_core::pipeline::speakers
