// The brain folder commands. `set_folder` checks only what the person can
// fix at once; the reconciler checks the folder again before every pass with
// rules of its own, and its refusal shows in the view's `lastError`. Nothing
// here moves or removes pages written into an earlier folder.
#include <fmt/format.h>

#include <system_error>

#include "brain_call.hpp"
#include "corvane/commands/brain.hpp"
#include "corvane/commands/brain_folder_commands.hpp"
#include "corvane/desktop/mac_dialog.hpp"
#include "picker_thread.hpp"
#include "qarn_agent/brain/settings_changes.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/process.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::commands::brain {
namespace {

namespace fs = std::filesystem;
namespace brain_settings = qarn_agent::brain::settings;
namespace reconciler = qarn_agent::brain::folder;
using brain_settings::FolderSetting;

constexpr std::string_view kFolderModeUnknown = "Choose where the brain folder goes.";
constexpr std::string_view kFolderVaultMissing = "Choose your notes folder first.";
constexpr std::string_view kFolderNotFullPath = "The brain folder must be a full path.";
constexpr std::string_view kFolderTopOfDrive = "The brain folder cannot be the top of a drive. Pick a folder inside it.";
constexpr std::string_view kFolderVaultNotFound = "That folder was not found. Choose a folder that exists.";
constexpr std::string_view kFolderSettingNotSaved = "The brain folder setting could not be saved.";
constexpr std::string_view kFolderNotChosen = "Choose a brain folder first.";
constexpr std::string_view kFolderNotOpened = "The brain folder could not be opened.";
constexpr std::string_view kFolderNotUpdated = "The brain folder could not be updated.";
constexpr std::string_view kFolderPickerFailed = "The folder picker could not be opened.";

constexpr picking::PickerThread kBrainFolderPicker{"folder-picker", "folder picker", kTarget, kFolderPickerFailed};

std::string folder_path_text(const fs::path& path) { return qarn_support::lossy_utf8(path.native()); }

// A full path below the top of the file system.
std::optional<std::string> refuse_folder_path(const fs::path& path) {
  if (!path.is_absolute()) return std::string(kFolderNotFullPath);
  if (!path.lexically_normal().has_relative_path()) return std::string(kFolderTopOfDrive);
  return std::nullopt;
}

// The new setting the page asked for, checked; the path trimmed, a blank
// one counting as none.
Answered<FolderSetting> requested_folder(std::string_view mode, const std::optional<std::string>& path) {
  std::optional<std::string> given;
  if (path && !qarn_support::trim(*path).empty()) given = std::string(qarn_support::trim(*path));
  const auto wanted = qarn_support::trim(mode);
  if (wanted == "none") return FolderSetting::none();
  if (wanted == "created") {
    std::string folder = given ? *given : folder_path_text(brain_settings::default_brain_path());
    if (auto refusal = refuse_folder_path(folder)) return std::unexpected(std::move(*refusal));
    return FolderSetting::created(std::move(folder));
  }
  if (wanted == "vault") {
    if (!given) return std::unexpected(std::string(kFolderVaultMissing));
    if (auto refusal = refuse_folder_path(*given)) return std::unexpected(std::move(*refusal));
    std::error_code error;
    if (!fs::is_directory(*given, error)) return std::unexpected(std::string(kFolderVaultNotFound));
    return FolderSetting::vault(std::move(*given));
  }
  return std::unexpected(std::string(kFolderModeUnknown));
}

qarn_core::Awaitable<Reply> get_brain_folder(Call call) {
  auto work = [](const qarn_core::Db&, const fs::path& data_dir) -> Reply { return to_json(folder_view(data_dir)); };
  co_return co_await on_library(call, std::move(work));
}

qarn_core::Awaitable<Reply> set_brain_folder(Call call) {
  auto mode = call.string_arg("mode");
  if (!mode) co_return std::unexpected(std::move(mode.error()));
  auto path = call.optional_string_arg("path");
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto work = [mode = std::move(*mode), path = std::move(*path)](const qarn_core::Db&, const fs::path& data_dir) {
    return as_reply(set_folder(data_dir, mode, path));
  };
  co_return co_await on_library(call, std::move(work));
}

qarn_core::Awaitable<Reply> pick_brain_folder(Call call) {
  std::function<Answered<std::optional<std::string>>()> pick = [&app = call.app()] {
    return folder_picker::pick(app);
  };
  auto choosing = picking::on_picker_thread(std::move(pick), kBrainFolderPicker);
  auto picked = co_await std::move(choosing);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return *picked ? json_string(**picked) : json_null();
}

// The opener waits for xdg-open to end, so it runs on the blocking pool
// like the search for the folder before it.
qarn_core::Awaitable<Reply> open_brain_folder(Call call) {
  auto work = [](const qarn_core::Db&, const fs::path& data_dir) -> Reply {
    auto target = open_target(data_dir);
    if (!target) return std::unexpected(std::move(target.error()));
    // The path is one argument of the opener: no shell ever reads it.
    if (auto opened = qarn_support::run_to_success(kFolderOpener, {target->string()}); !opened) {
      qarn_log::warn(kTarget, "open brain folder: {}", opened.error());
      return std::unexpected(std::string(kFolderNotOpened));
    }
    return json_null();
  };
  co_return co_await on_library(call, std::move(work));
}

qarn_core::Awaitable<Reply> rebuild_brain_folder(Call call) {
  auto work = [](const qarn_core::Db& db, const fs::path& data_dir) { return as_reply(rebuild(db, data_dir)); };
  co_return co_await on_library(call, std::move(work));
}

}  // namespace

Answered<BrainFolderView> set_folder(const fs::path& data_dir, std::string_view mode,
                                     const std::optional<std::string>& path) {
  auto folder = requested_folder(mode, path);
  if (!folder) return std::unexpected(std::move(folder.error()));
  if (const auto effective = brain_settings::effective_path(*folder)) {
    std::error_code error;
    fs::create_directories(*effective, error);
    if (error) {
      qarn_log::warn(kTarget, "brain folder: cannot make {}: {}", folder_path_text(*effective), error.message());
      return std::unexpected(fmt::format("The brain folder could not be made: {}", folder_path_text(*effective)));
    }
  }
  if (auto saved = brain_settings::set_folder(data_dir, std::move(*folder)); !saved) {
    qarn_log::error(kTarget, "brain.json: {}", saved.error().log_text());
    return std::unexpected(std::string(kFolderSettingNotSaved));
  }
  reconciler::poke();
  return folder_view(data_dir);
}

BrainFolderView folder_view(const fs::path& data_dir) {
  return folder_view(brain_settings::load(data_dir).folder, reconciler::status());
}

Answered<fs::path> open_target(const fs::path& data_dir) {
  const auto effective = brain_settings::effective_path(brain_settings::load(data_dir).folder);
  if (!effective) return std::unexpected(std::string(kFolderNotChosen));
  std::error_code error;
  if (!fs::is_directory(*effective, error))
    return std::unexpected(fmt::format("The brain folder was not found: {}", folder_path_text(*effective)));
  return *effective;
}

Answered<BrainFolderView> rebuild(const qarn_core::Db& db, const fs::path& data_dir) {
  auto pass = reconciler::rebuild_now(db, data_dir);
  if (pass) return folder_view(data_dir);
  if (pass.error().is(qarn_core::Error::Kind::Invalid)) return std::unexpected(pass.error().text());
  log_core_error("brain folder", pass.error());
  return std::unexpected(std::string(kFolderNotUpdated));
}

namespace folder_picker {

Answered<std::optional<std::string>> pick(App& app) {
  auto chosen = mac_dialog::open(app, mac_dialog::Open::folder("Choose a folder", true));
  if (!chosen) {
    qarn_log::error(kTarget, "folder picker: {}", chosen.error().text());
    return std::unexpected(std::string(kFolderPickerFailed));
  }
  if (chosen->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(chosen->front()));
}

}  // namespace folder_picker

std::vector<Command> folder_commands() {
  return {
      {.name = "get_brain_folder", .mode = commands::Mode::Async, .async = get_brain_folder},
      {.name = "set_brain_folder", .mode = commands::Mode::Async, .async = set_brain_folder},
      {.name = "pick_brain_folder", .mode = commands::Mode::Async, .async = pick_brain_folder},
      {.name = "open_brain_folder", .mode = commands::Mode::Async, .async = open_brain_folder},
      {.name = "rebuild_brain_folder", .mode = commands::Mode::Async, .async = rebuild_brain_folder},
  };
}

}  // namespace corvane::commands::brain
