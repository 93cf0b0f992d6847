// The models view, built anew for every command: the hardware with the free
// space of the models folder's volume, the stored choices, the built-in
// assistant's AI source, what is installed and downloading, and the bytes
// the models folder holds.
#include <limits>
#include <system_error>
#include <vector>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/models.hpp"
#include "corvane/recording/disk.hpp"
#include "corvane/recording/engine.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_core/models/hardware.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::commands::models {

namespace fs = std::filesystem;
namespace core_models = qarn_core::models;

std::uint64_t disk_use(const fs::path& folder) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  // An explicit stack: a deep tree cannot exhaust the call stack.
  std::vector<fs::path> folders{folder};
  while (!folders.empty()) {
    const fs::path at = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator entries(at, ec);
    if (ec) continue;
    for (; entries != fs::directory_iterator(); entries.increment(ec)) {
      const auto status = entries->symlink_status(ec);
      if (ec) continue;
      if (fs::is_regular_file(status)) {
        const std::uint64_t size = entries->file_size(ec);
        if (!ec) total = size > kMax - total ? kMax : total + size;
      } else if (fs::is_directory(status)) {
        folders.push_back(entries->path());
      }
    }
  }
  return total;
}

ModelsOverview gather(const fs::path& data_dir, const qarn_core::settings::Settings& settings,
                      const std::set<std::string, std::less<>>& running) {
  const fs::path models_dir = data_dir / engine::kModelsFolder;
  core_models::hardware::Hardware hardware = core_models::hardware::probe();
  if (auto free = disk::probe(models_dir)) hardware.free_disk = *free;
  const core_models::choices::ModelChoices choices = core_models::choices::load(data_dir);
  const core_models::overview::SummaryProfile summary = qarn_agent::brain::source::local_summary_profile(settings);
  const std::string models_dir_text = qarn_support::lossy_utf8(models_dir.native());
  const core_models::overview::IsInstalled installed = [&models_dir](std::string_view id) {
    return core_models::choices::installed(models_dir, id);
  };
  const core_models::overview::ProgressOf progress = [&models_dir, &running](std::string_view id) {
    return progress_of(models_dir, id, running.contains(id));
  };
  return core_models::overview::build_overview({.installed = installed,
                                                .progress = progress,
                                                .models_dir = models_dir_text,
                                                .disk_used_bytes = disk_use(models_dir),
                                                .hardware = hardware,
                                                .choices = choices,
                                                .summary = summary,
                                                .engine = settings.engine,
                                                .gpu_ready = engine::gpu_ready(settings)});
}

qarn_core::Awaitable<Answered<ModelsOverview>> overview_now(const state::AppState& state) {
  auto work = [data_dir = state.data_dir, settings = state.settings()]() -> Answered<ModelsOverview> {
    return gather(data_dir, settings, running());
  };
  co_return co_await blocking(std::move(work));
}

}  // namespace corvane::commands::models
