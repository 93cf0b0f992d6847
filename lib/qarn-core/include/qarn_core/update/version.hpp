// Semantic versions as the self-updater compares them: major.minor.patch with
// an optional pre-release part and build metadata. Released versions (the
// feed's, the running program's) are plain major.minor.patch.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn_core::update {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;
  std::string build;

  bool operator==(const Version&) const = default;
};

// The full grammar: numbers without leading zeros, dot-separated
// pre-release identifiers after "-", build metadata after "+".
std::optional<Version> parse_version(std::string_view text);
// Only major.minor.patch: a pre-release part or build metadata is refused.
std::optional<Version> parse_plain_version(std::string_view text);

// "1.2.3", with "-pre" and "+build" when present.
std::string to_text(const Version& version);

// Precedence: major, minor, patch, then the pre-release part (a version
// without one ranks above one with it), then build metadata as the last
// tie-break so that the order is total.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace qarn_core::update
