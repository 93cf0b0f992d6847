// Words for the /bin/sh command lines that tests build.
#pragma once

#include <string>

namespace qarn_test {

// `text` as one shell word, whatever it holds.
inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace qarn_test
