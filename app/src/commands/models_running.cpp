// The downloads this program runs, and the progress of a model's download
// as any process can see it. The registry starts empty, so a download left
// running by an earlier start is seen through its progress and lock files
// alone.
#include <mutex>

#include "corvane/commands/models.hpp"
#include "qarn_engine_proto/model_files.hpp"

namespace corvane::commands::models {
namespace {

struct Registry {
  std::mutex mutex;
  std::set<std::string, std::less<>> ids;
};

Registry& registry() {
  static Registry* const instance = new Registry();  // outlives downloads still ending at exit
  return *instance;
}

}  // namespace

Claimed::Claimed(Claimed&& other) noexcept : id_(std::move(other.id_)) { other.id_.clear(); }

Claimed::~Claimed() {
  if (id_.empty()) return;
  std::lock_guard lock(registry().mutex);
  registry().ids.erase(id_);
}

std::optional<Claimed> claim(std::string_view id) {
  std::lock_guard lock(registry().mutex);
  if (!registry().ids.emplace(id).second) return std::nullopt;
  return Claimed(std::string(id));
}

std::set<std::string, std::less<>> running() {
  std::lock_guard lock(registry().mutex);
  return registry().ids;
}

std::optional<double> progress_of(const std::filesystem::path& models_dir, std::string_view id, bool running) {
  if (auto live = qarn_engine_proto::model_files::live_progress(models_dir, id, running)) return live;
  if (running) return 0.0;  // the engine has not written its first record yet
  return std::nullopt;
}

}  // namespace corvane::commands::models
