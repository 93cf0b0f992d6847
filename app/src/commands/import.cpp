#include "corvane/commands/import.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_log/log.hpp"

namespace corvane::commands::import {

namespace fs = std::filesystem;

static fs::path unquoted_from(std::string_view arg, const fs::path& cwd) {
  if (arg.size() >= 2 && arg.front() == '"' && arg.back() == '"') arg = arg.substr(1, arg.size() - 2);
  fs::path path(arg);
  return path.is_relative() ? cwd / path : path;
}

std::vector<fs::path> paths_from_args(std::span<const std::string> args, const fs::path& cwd) {
  std::vector<fs::path> paths;
  for (const auto& arg : args) {
    if (arg.starts_with("--") || arg.empty()) continue;
    fs::path path = unquoted_from(arg, cwd);
    std::error_code error;
    if (fs::is_regular_file(path, error)) paths.push_back(path.lexically_normal());
  }
  return paths;
}

void import_from_outside(App&, const std::vector<fs::path>& paths) {
  if (paths.empty()) return;
  std::vector<std::string> names;
  for (const auto& path : paths) names.push_back(path.string());
  qarn_log::info(kTarget, "import: the importer is not available yet; not imported: {}", fmt::join(names, ", "));
}

}  // namespace corvane::commands::import

namespace corvane::commands::import_dir {

std::optional<std::filesystem::path> folder_from_args(std::span<const std::string> args,
                                                      const std::filesystem::path& cwd) {
  constexpr std::string_view kFlag = "--import-dir";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::optional<std::string_view> folder;
    if (arg == kFlag && i + 1 < args.size()) folder = args[i + 1];
    if (arg.starts_with(kFlag) && arg.size() > kFlag.size() && arg[kFlag.size()] == '=')
      folder = arg.substr(kFlag.size() + 1);
    if (folder && !folder->empty()) {
      std::filesystem::path path(*folder);
      return (path.is_relative() ? cwd / path : path).lexically_normal();
    }
  }
  return std::nullopt;
}

void import_dir_from_args(App&, std::span<const std::string> args, const std::filesystem::path& cwd) {
  if (auto folder = folder_from_args(args, cwd))
    qarn_log::info(import::kTarget, "import: the importer is not available yet; folder not imported: {}",
                   folder->string());
}

}  // namespace corvane::commands::import_dir
