// Asked once, as the first web view is made: the answer holds for the
// program's life.
#include "software_rendering.hpp"

#include <string_view>
#include <system_error>

namespace corvane::platform {

bool renders_in_software(const std::filesystem::path& dri_folder, const char* always_software) {
  if (always_software != nullptr && *always_software != '\0' && std::string_view(always_software) != "0") return true;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

}  // namespace corvane::platform
