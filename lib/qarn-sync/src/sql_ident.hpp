// Table and column names reach sync's SQL only from the kinds' fixed tables;
// they are still written as quoted identifiers, a quote inside doubled, so a
// name can never end the quotes it stands in.
#pragma once

#include <string>
#include <string_view>

namespace qarn_sync {

inline std::string quoted_identifier(std::string_view name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace qarn_sync
