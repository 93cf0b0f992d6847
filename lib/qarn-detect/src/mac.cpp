#include "qarn_detect/mac.hpp"

#include "ascii_case.hpp"

namespace qarn_detect::mac {
namespace {

constexpr std::string_view kBundleSuffix = ".app";

}  // namespace

std::optional<std::string_view> outer_app(std::string_view exe_path) {
  std::size_t start = 0;
  while (start <= exe_path.size()) {
    auto end = exe_path.find('/', start);
    if (end == std::string_view::npos) end = exe_path.size();
    const auto component = exe_path.substr(start, end - start);
    // A component named only ".app" is no bundle.
    if (component.size() > kBundleSuffix.size() && ends_with_icase(component, kBundleSuffix))
      return exe_path.substr(0, end);
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace qarn_detect::mac
