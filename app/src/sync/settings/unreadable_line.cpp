// The log line for merged values that this build's settings records do not
// read: which keys were new or changed, without their values.
#include <fmt/core.h>

#include "corvane/sync/sync_settings.hpp"

namespace corvane::sync_settings {
namespace unreadable_line_detail {

std::string_view reason(ReadFailure why) {
  switch (why) {
    case ReadFailure::WrongShape: return "a value of a shape this build does not read";
    case ReadFailure::Io: return "a read error";
    case ReadFailure::CutShort: return "cut short";
    case ReadFailure::NotJson: return "not valid JSON";
  }
  return "a read error";
}

}  // namespace unreadable_line_detail

std::string unreadable_line(std::string_view what, const Json& before, const Json& after, ReadFailure why) {
  std::string keys;
  std::size_t unknown = 0;
  if (before.is_object() && after.is_object()) {
    for (const auto& [key, value] : after.items()) {
      auto old = before.find(key);
      if (old == before.end()) {
        ++unknown;
      } else if (*old != value) {
        keys += (keys.empty() ? "" : ", ") + key;
      }
    }
  }
  if (unknown > 0) keys += fmt::format("{}{} unknown", keys.empty() ? "" : ", ", unknown);
  if (keys.empty()) keys = "none";
  return fmt::format("sync: {} from another device not used ({}; keys: {})", what,
                     unreadable_line_detail::reason(why), keys);
}

}  // namespace corvane::sync_settings
