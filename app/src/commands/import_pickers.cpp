// The page's pickers of what to import: recordings, and a folder for the
// folder import, whose titled panel sync's folder picker shows too. Each pick
// waits on a picker thread of its own ("file-picker", "folder-picker";
// picker_thread.hpp).
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "corvane/commands/import.hpp"
#include "corvane/commands/import_dir.hpp"
#include "corvane/desktop/mac_dialog.hpp"
#include "import_private.hpp"
#include "picker_thread.hpp"
#include "qarn_log/log.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::import {
namespace {

using picking::PickerThread;

constexpr PickerThread kFilePicker{"file-picker", "file picker", kTarget, kPickerFailed};
constexpr PickerThread kFolderPicker{"folder-picker", "folder picker", kTarget, kPickerFailed};

mac_dialog::Open request(std::string title, mac_dialog::Pick pick) {
  const std::vector<std::string> extensions(kAudioExtensions.begin(), kAudioExtensions.end());
  return mac_dialog::Open{.title = std::move(title),
                          .types = mac_dialog::file_types(extensions),
                          .prompt = std::string("Import"),
                          .can_create_folders = false,
                          .pick = pick};
}

Answered<std::vector<std::string>> show(App& app, mac_dialog::Open open, PickerThread thread = kFilePicker) {
  auto chosen = mac_dialog::open(app, std::move(open));
  if (!chosen) {
    qarn_log::error(kTarget, "{}: {}", thread.log_word, chosen.error().text());
    return std::unexpected(std::string(kPickerFailed));
  }
  return std::move(*chosen);
}

// The first chosen path, none when cancelled; later ones are dropped.
Answered<std::optional<std::string>> first_of(Answered<std::vector<std::string>> chosen) {
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  if (chosen->empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(chosen->front()));
}

// A one-path picker as a command: the path as text, or null when cancelled.
qarn_core::Awaitable<Reply> answer_one(std::function<Answered<std::optional<std::string>>()> pick,
                                       PickerThread thread) {
  auto choosing = picking::on_picker_thread(std::move(pick), thread);
  auto picked = co_await std::move(choosing);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return *picked ? json_string(**picked) : json_null();
}

qarn_core::Awaitable<Reply> pick_audio_file(Call call) {
  std::function<Answered<std::optional<std::string>>()> pick = [&app = call.app()] { return picker::pick(app); };
  auto answering = answer_one(std::move(pick), kFilePicker);
  co_return co_await std::move(answering);
}

qarn_core::Awaitable<Reply> pick_audio_files(Call call) {
  std::function<Answered<std::vector<std::string>>()> pick = [&app = call.app()] { return picker::pick_many(app); };
  auto choosing = picking::on_picker_thread(std::move(pick), kFilePicker);
  auto picked = co_await std::move(choosing);
  if (!picked) co_return std::unexpected(std::move(picked.error()));
  co_return dto::dump(nlohmann::ordered_json(*picked));
}

qarn_core::Awaitable<Reply> import_pick_folder(Call call) {
  std::function<Answered<std::optional<std::string>>()> pick = [&app = call.app()] {
    return import_dir::folder_picker::pick_titled(app, "Choose a folder to import");
  };
  auto answering = answer_one(std::move(pick), kFolderPicker);
  co_return co_await std::move(answering);
}

}  // namespace

std::vector<Command> picker_commands() {
  return {
      {.name = "pick_audio_file", .mode = Mode::Async, .async = pick_audio_file},
      {.name = "pick_audio_files", .mode = Mode::Async, .async = pick_audio_files},
      {.name = "import_pick_folder", .mode = Mode::Async, .async = import_pick_folder},
  };
}

namespace picker {

Answered<std::optional<std::string>> pick(App& app) {
  return first_of(show(app, request("Import a recording", mac_dialog::Pick::One)));
}

Answered<std::vector<std::string>> pick_many(App& app) {
  return show(app, request("Import recordings", mac_dialog::Pick::Many));
}

}  // namespace picker
}  // namespace corvane::commands::import

namespace corvane::commands::import_dir::folder_picker {

Answered<std::optional<std::string>> pick_titled(App& app, std::string title) {
  return import::first_of(import::show(app, mac_dialog::Open::folder(std::move(title), false), import::kFolderPicker));
}

}  // namespace corvane::commands::import_dir::folder_picker
