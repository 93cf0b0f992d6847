// Path rules of macOS application bundles. On Linux no executable lies in a
// bundle, so these answer none; they stay for the records that carry
// bundle paths.
#pragma once

#include <optional>
#include <string_view>

namespace qarn_detect::mac {

// The path up to and including the first component that is longer than four
// bytes and ends in ".app" (any ASCII case): the outermost application bundle
// around an executable that lies deep inside it, such as a browser's helper.
std::optional<std::string_view> outer_app(std::string_view exe_path);

}  // namespace qarn_detect::mac
