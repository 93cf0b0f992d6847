// Where the running app lives and whether this copy may replace itself.
#include <unistd.h>

#include <fmt/format.h>

#include "corvane/updater/install.hpp"

namespace corvane::updater {
namespace {

// The path is the root followed by plain names only, and reads back the same.
bool is_plain_absolute(const std::filesystem::path& path) {
  if (!path.is_absolute()) return false;
  std::filesystem::path rebuilt;
  for (const auto& part : path) {
    const auto text = part.native();
    if (rebuilt.empty()) {
      if (text != "/") return false;
    } else if (text.empty() || text == "." || text == ".." || text == "/") {
      return false;
    }
    rebuilt /= part;
  }
  return rebuilt.native() == path.native();
}

}  // namespace

std::string sys::LaunchError::text() const {
  if (const auto* other = std::get_if<Other>(&value)) return other->text;
  const auto& refused = std::get<AppManagement>(value);
  return fmt::format("Linux did not let Orvek replace itself (a file permission refused it) ({})", refused.error.message());
}

std::optional<std::filesystem::path> mac::bundle_of(const std::filesystem::path& program) {
  const auto programs = program.parent_path();
  if (programs.filename() != "MacOS") return std::nullopt;
  const auto contents = programs.parent_path();
  if (contents.filename() != "Contents") return std::nullopt;
  auto bundle = contents.parent_path();
  if (bundle.extension() != ".app" || bundle.stem().empty() || !bundle.has_parent_path() ||
      bundle.parent_path() == bundle)
    return std::nullopt;
  return bundle;
}

bool mac::writable(const std::filesystem::path& path) {
  const auto& text = path.native();
  if (text.find('\0') != std::string::npos) return false;
  return ::access(text.c_str(), W_OK) == 0;
}

qarn_support::Result<std::filesystem::path, std::string> mac::running_bundle() {
  std::error_code error;
  const auto program = std::filesystem::canonical("/proc/self/exe", error);
  if (error)
    return std::unexpected(fmt::format(
        "Orvek could not find where it is running from ({}), so it cannot update itself.", error.message()));
  auto bundle = is_plain_absolute(program) ? bundle_of(program) : std::nullopt;
  if (!bundle || !bundle->has_parent_path())
    return std::unexpected(std::string("Orvek is not running from an app bundle, so it cannot update itself."));
  if (bundle->string().find("/AppTranslocation/") != std::string::npos)
    return std::unexpected(std::string(
        "Linux is running Orvek from a temporary copy, which cannot be updated. Move Orvek to its install folder and "
        "open it from there."));
  auto first = std::next(bundle->begin());
  if (first != bundle->end() && *first == "Volumes")
    return std::unexpected(std::string(
        "Orvek is running from a disk image or another drive, which cannot be updated. Drag Orvek to its install "
        "folder and open it from there."));
  for (const auto& place : {bundle->parent_path(), *bundle}) {
    if (!writable(place))
      return std::unexpected(fmt::format(
          "Orvek cannot update itself because this account cannot make changes in {}.", place.string()));
  }
  return *bundle;
}

std::optional<std::string> mac::ready_to_install() {
  auto bundle = running_bundle();
  if (!bundle) return std::move(bundle.error());
  return std::nullopt;
}

std::filesystem::path mac_install::sibling(const std::filesystem::path& bundle, std::string_view suffix) {
  auto name = bundle.filename().string();
  if (name.empty()) name = "Orvek.app";
  return bundle.parent_path() / fmt::format(".{}{}", name, suffix);
}

std::string mac_install::approval::fill(std::string_view text, const qarn_core::update::Version& version) {
  const auto shown = qarn_core::update::to_text(version);
  constexpr std::string_view kMark = "{version}";
  std::string filled;
  for (std::size_t at = 0;;) {
    const auto found = text.find(kMark, at);
    filled.append(text.substr(at, found == std::string_view::npos ? std::string_view::npos : found - at));
    if (found == std::string_view::npos) return filled;
    filled += shown;
    at = found + kMark.size();
  }
}

}  // namespace corvane::updater
