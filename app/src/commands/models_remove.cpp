// Removing a downloaded model. The model's lock file is where this side meets
// every engine child, of this program or another: a child holds it for the
// whole download, and the removal takes it before deleting anything, so a
// model is never deleted under a download. Only a real folder directly
// inside the models folder, named by the id, is deleted; a symbolic link is
// neither followed nor deleted.
#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/models.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_engine_proto/model_files.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::models {
namespace {

namespace catalog = qarn_core::models::catalog;
namespace fs = std::filesystem;
namespace model_files = qarn_engine_proto::model_files;

constexpr std::string_view kNeededByAll = "{} is needed by every install, so it cannot be removed.";
constexpr std::string_view kCannotRemove = "Orvek cannot remove that model.";
constexpr std::string_view kNotManaged = "Orvek does not manage {}, so there is nothing to remove.";
constexpr std::string_view kInUse = "{} is in use. Pick another model first, then remove it.";
constexpr std::string_view kDownloading = "{} is downloading. Wait for it to finish, then remove it.";
constexpr std::string_view kNotOnDisk = "{} is not downloaded.";
constexpr std::string_view kNotRemoved = "{} could not be removed.";
constexpr std::string_view kPartlyRemoved =
    "Some of the {} files could not be removed. Close anything using them and try again.";

std::unexpected<std::string> refused(std::string_view sentence, std::string_view name) {
  return std::unexpected(fmt::format(fmt::runtime(sentence), name));
}

std::unexpected<std::string> cannot_remove() { return std::unexpected(std::string(kCannotRemove)); }

// The completion marker first, so a tree that is only partly deleted no
// longer counts as installed.
std::error_code delete_model_folder(const fs::path& model_dir) {
  std::error_code ec;
  fs::remove(model_dir / ".ok", ec);
  if (ec) return ec;
  fs::remove_all(model_dir, ec);
  return ec;
}

// What a download leaves beside the folders; the lock file stays.
void delete_leftovers(const fs::path& models_dir, std::string_view id) {
  const std::string name(id);
  for (const fs::path& path : {models_dir / (name + ".ok"), model_files::progress_path(models_dir, id),
                               models_dir / (name + ".progress.tmp")}) {
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) qarn_log::debug(kTarget, "leftover {}: {}", path.string(), ec.message());
  }
}

}  // namespace

Answered<void> remove_model(const fs::path& models_dir, std::string_view id, const std::vector<std::string>& in_use,
                            bool downloading) {
  const catalog::Model* model = catalog::find(id);
  if (model == nullptr) {
    if (const catalog::Pinned* pinned = catalog::find_pinned(id)) return refused(kNeededByAll, pinned->name);
    return cannot_remove();
  }
  if (!std::holds_alternative<catalog::EngineDownload>(model->delivery)) return refused(kNotManaged, model->name);
  if (std::ranges::find(in_use, id) != in_use.end()) return refused(kInUse, model->name);
  if (downloading) return refused(kDownloading, model->name);

  std::error_code ec;
  const auto status = fs::symlink_status(models_dir / id, ec);
  if (status.type() == fs::file_type::not_found) return refused(kNotOnDisk, model->name);
  if (ec) {
    qarn_log::warn(kTarget, "cannot read the {} folder: {}", id, ec.message());
    return refused(kNotRemoved, model->name);
  }
  if (!fs::is_directory(status)) return cannot_remove();

  const fs::path root = fs::canonical(models_dir, ec);
  if (ec) return cannot_remove();
  const fs::path model_dir = fs::canonical(models_dir / id, ec);
  if (ec || model_dir.parent_path() != root || model_dir.filename() != id) return cannot_remove();

  bool open_failed = false;
  auto lock = model_files::ModelLock::try_acquire(model_files::lock_path(root, id), ec, &open_failed);
  if (!lock) {
    if (open_failed) {
      qarn_log::warn(kTarget, "cannot open the {} lock: {}", id, ec.message());
      return refused(kNotRemoved, model->name);
    }
    if (ec == std::errc::operation_would_block) return refused(kDownloading, model->name);
    qarn_log::warn(kTarget, "cannot lock {}: {}", id, ec.message());
    return refused(kNotRemoved, model->name);
  }
  const std::error_code deleted = delete_model_folder(model_dir);
  lock.reset();
  if (deleted) {
    qarn_log::warn(kTarget, "cannot remove the {} folder: {}", id, deleted.message());
    return refused(kPartlyRemoved, model->name);
  }
  delete_leftovers(root, id);
  qarn_log::info(kTarget, "model {} removed", id);
  return {};
}

qarn_core::Awaitable<Answered<ModelsOverview>> models_remove(App& app, std::shared_ptr<state::AppState> state,
                                                             std::string id) {
  auto work = [data_dir = state->data_dir, settings = state->settings(), id = std::move(id)]() -> Answered<void> {
    const std::string_view trimmed = qarn_core::trim(id);
    const fs::path models_dir = data_dir / engine::kModelsFolder;
    const engine::SpeechModels in_force = engine::speech_models(data_dir, settings);
    const std::vector<std::string> in_use{in_force.transcription, in_force.cpu_transcription, in_force.dictation};
    const bool downloading = catalog::find(trimmed) != nullptr &&
                             (running().contains(trimmed) || progress_of(models_dir, trimmed, false).has_value());
    return remove_model(models_dir, trimmed, in_use, downloading);
  };
  auto removed = co_await blocking(std::move(work));
  if (!removed) co_return std::unexpected(std::move(removed.error()));
  co_await apply(app);
  co_return co_await overview_now(*state);
}

}  // namespace corvane::commands::models
