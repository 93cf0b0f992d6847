// The folders a notes folder may never be: pages written there would mix
// with the user's own files or with the app's data.
#include <cstdlib>
#include <vector>

#include "qarn_agent/brain/folder/reconciler.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::folder {
namespace {

namespace fs = std::filesystem;
using qarn_core::Error;

constexpr std::string_view kNotFullPath = "The brain folder must be a full path.";
constexpr std::string_view kDriveTop = "The brain folder cannot be the top of a drive. Pick a folder inside it.";
constexpr std::string_view kHomeFolder =
    "The brain folder cannot be your home folder itself. Pick a folder inside it.";
constexpr std::string_view kDataFolder = "The brain folder cannot be Orvek's own data folder.";

// "." dropped and ".." taking back the last kept component, never above the
// root.
fs::path clean(const fs::path& path) {
  std::vector<fs::path> kept;
  for (const auto& part : path.relative_path()) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
      continue;
    }
    kept.push_back(part);
  }
  fs::path out = path.root_path();
  for (const auto& part : kept) out /= part;
  return out;
}

std::string text_of(const fs::path& path) { return qarn_support::lossy_utf8(path.native()); }

}  // namespace

fs::path normalize(const fs::path& path) {
  const auto cleaned = clean(path);
  fs::path prefix = cleaned;
  std::vector<fs::path> stripped;
  for (;;) {
    std::error_code ec;
    auto real = fs::canonical(prefix, ec);
    if (!ec) {
      for (auto part = stripped.rbegin(); part != stripped.rend(); ++part) real /= *part;
      return real;
    }
    if (!prefix.has_filename() || !prefix.has_parent_path() || prefix.parent_path() == prefix) return cleaned;
    stripped.push_back(prefix.filename());
    prefix = prefix.parent_path();
  }
}

bool same_path(const fs::path& a, const fs::path& b) {
  return qarn_core::unicode_lower(text_of(a)) == qarn_core::unicode_lower(text_of(b));
}

qarn_core::Result<void> check_root(const fs::path& root, const fs::path& data_dir) {
  if (!root.is_absolute()) return qarn_core::fail(Error::invalid(std::string(kNotFullPath)));
  const auto normal = normalize(root);
  if (!normal.has_relative_path()) return qarn_core::fail(Error::invalid(std::string(kDriveTop)));
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') continue;
    if (same_path(normal, normalize(value))) return qarn_core::fail(Error::invalid(std::string(kHomeFolder)));
  }
  if (same_path(normal, normalize(data_dir))) return qarn_core::fail(Error::invalid(std::string(kDataFolder)));
  return {};
}

}  // namespace qarn_agent::brain::folder
