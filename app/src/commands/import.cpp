// Bringing meetings made elsewhere into the library: the import commands.
#include "corvane/commands/import.hpp"

#include <algorithm>
#include <iterator>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "corvane/commands/import_dir.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "import_dir_private.hpp"
#include "import_private.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::commands::import {

namespace fs = std::filesystem;

namespace {

// A shell or a launcher may leave the quotes of a path with spaces on it.
fs::path unquoted_from(std::string_view arg, const fs::path& cwd) {
  while (arg.starts_with('"')) arg.remove_prefix(1);
  while (arg.ends_with('"')) arg.remove_suffix(1);
  fs::path path(arg);
  return path.is_relative() ? cwd / path : path;
}

// The files go in one after another, so a second launch that names several
// files never runs their copies side by side.
qarn_core::Awaitable<void> import_each(App& app, std::vector<fs::path> paths) {
  for (const auto& path : paths) {
    const std::string name =
        path.has_filename() ? qarn_support::lossy_utf8(path.filename().string()) : std::string();
    Answered<std::string> imported = std::unexpected(backend_start::service_missing(app));
    if (auto state = app.states().get<state::AppState>()) {
      auto importing = import_one(app, std::move(state), path.string());
      imported = co_await std::move(importing);
    }
    if (imported) continue;
    qarn_log::warn(kTarget, "import from outside: {}", imported.error());
    events::emit_error(app, name + ": " + imported.error());
  }
}

}  // namespace

std::vector<Command> commands() {
  std::vector<Command> out;
  std::ranges::move(picker_commands(), std::back_inserter(out));
  std::ranges::move(recording_commands(), std::back_inserter(out));
  std::ranges::move(import_dir::commands(), std::back_inserter(out));
  return out;
}

std::optional<std::string> audio_extension(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension.size() < 2 || !qarn_support::is_valid_utf8(extension)) return std::nullopt;
  std::string lower = qarn_support::ascii_lower(std::string_view(extension).substr(1));
  if (std::ranges::find(kAudioExtensions, lower) == kAudioExtensions.end()) return std::nullopt;
  return lower;
}

std::vector<fs::path> paths_from_args(std::span<const std::string> args, const fs::path& cwd) {
  std::vector<fs::path> paths;
  for (const auto& arg : args) {
    if (arg.starts_with("--") || arg.empty()) continue;
    fs::path path = unquoted_from(arg, cwd);
    std::error_code error;
    if (fs::is_regular_file(path, error) && audio_extension(path)) paths.push_back(path.lexically_normal());
  }
  return paths;
}

void import_from_outside(App& app, const std::vector<fs::path>& paths) {
  if (paths.empty()) return;
  boost::asio::co_spawn(runtime::context(), import_each(app, paths), boost::asio::detached);
}

}  // namespace corvane::commands::import

namespace corvane::commands::import_dir {

namespace {

// The folder text of the first "--import-dir" argument; none when there is
// none or it is the last argument.
std::optional<std::string_view> folder_text(std::span<const std::string> args) {
  constexpr std::string_view kFlag = "--import-dir";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == kFlag) return i + 1 < args.size() ? std::optional<std::string_view>(args[i + 1]) : std::nullopt;
    if (arg.starts_with(kFlag) && arg.size() > kFlag.size() && arg[kFlag.size()] == '=')
      return arg.substr(kFlag.size() + 1);
  }
  return std::nullopt;
}

qarn_core::Awaitable<void> import_in_background(App& app, std::filesystem::path folder) {
  auto importing = import_dir(app, std::move(folder));
  auto imported = co_await std::move(importing);
  if (!imported) qarn_log::warn(import::kTarget, "import-dir: {}", imported.error());
}

}  // namespace

std::optional<std::filesystem::path> folder_from_args(std::span<const std::string> args,
                                                      const std::filesystem::path& cwd) {
  auto text = folder_text(args);
  if (!text) return std::nullopt;
  std::string_view folder = qarn_support::trim(*text);
  while (folder.starts_with('"')) folder.remove_prefix(1);
  while (folder.ends_with('"')) folder.remove_suffix(1);
  // An option right after the flag means the folder was left out.
  if (folder.empty() || folder.starts_with("--")) return std::nullopt;
  std::filesystem::path path(folder);
  return (path.is_relative() ? cwd / path : path).lexically_normal();
}

void import_dir_from_args(App& app, std::span<const std::string> args, const std::filesystem::path& cwd) {
  if (auto folder = folder_from_args(args, cwd))
    boost::asio::co_spawn(runtime::context(), import_in_background(app, std::move(*folder)), boost::asio::detached);
}

std::vector<Command> commands() {
  return {
      {.name = "import_scan", .mode = Mode::Async, .async = import_scan},
      {.name = "import_run", .mode = Mode::Async, .async = import_run},
  };
}

}  // namespace corvane::commands::import_dir
