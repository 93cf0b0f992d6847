// The brain-folder commands' answer: the saved setting and the status.
#include <nlohmann/json.hpp>

#include "corvane/commands/brain_folder.hpp"
#include "qarn_support/utf8.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::brain {
namespace {

namespace settings = qarn_agent::brain::settings;
using Mode = settings::FolderSetting::Mode;

std::string_view mode_text(Mode mode) {
  switch (mode) {
    case Mode::Created:
      return "created";
    case Mode::Vault:
      return "vault";
    case Mode::None:
      break;
  }
  return "none";
}

std::string path_text(const std::filesystem::path& path) { return qarn_support::lossy_utf8(path.native()); }

}  // namespace

BrainFolderView folder_view(const settings::FolderSetting& folder,
                            const qarn_agent::brain::folder::FolderStatus& status) {
  BrainFolderView view;
  view.mode = mode_text(folder.mode);
  view.default_path = path_text(settings::default_brain_path());
  view.last_sync_at = status.last_sync_at;
  if (folder.mode == Mode::None) return view;
  view.path = qarn_support::lossy_utf8(folder.path);
  if (const auto effective = settings::effective_path(folder)) view.effective_path = path_text(*effective);
  view.last_error = status.last_error;
  view.pages = status.pages;
  return view;
}

std::string to_json(const BrainFolderView& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["mode"] = view.mode;
  out["path"] = dto::or_null(view.path);
  out["effectivePath"] = dto::or_null(view.effective_path);
  out["defaultPath"] = view.default_path;
  out["lastSyncAt"] = dto::or_null(view.last_sync_at);
  out["lastError"] = dto::or_null(view.last_error);
  out["pages"] = view.pages;
  return dto::dump(out);
}

}  // namespace corvane::commands::brain
