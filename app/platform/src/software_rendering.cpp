// Asked once, as the main window's view is made; the small windows' views
// share its settings.
#include "software_rendering.hpp"

#include <glib.h>

#include <system_error>

namespace corvane::platform {

namespace {

// Read as Mesa reads its boolean variables: anything else is no.
bool mesa_yes(const char* value) {
  if (value == nullptr) return false;
  for (const char* yes : {"1", "true", "y", "yes"})
    if (g_ascii_strcasecmp(value, yes) == 0) return true;
  return false;
}

}  // namespace

bool renders_in_software(const std::filesystem::path& dri_folder, const char* always_software) {
  if (mesa_yes(always_software)) return true;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dri_folder, error), end; !error && entry != end;
       entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

}  // namespace corvane::platform
