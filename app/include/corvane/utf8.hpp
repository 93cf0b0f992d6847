// Bytes from the system (tool output, host names, password entries, paths)
// turned into text the way the rest of the program expects it: valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// The bytes as UTF-8, each byte that does not begin or continue a well-formed
// sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace corvane
