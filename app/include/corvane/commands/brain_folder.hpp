// The notes folder as the brain commands and the back end see it: the
// handle of the background reconciler (started once at back-end start,
// stopped within a limit at quit) and the record the brain-folder commands
// answer with.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "qarn_agent/brain/folder/reconciler.hpp"
#include "qarn_agent/brain/folder/reconciler_loop.hpp"
#include "qarn_agent/runner.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane {
class App;
}

namespace corvane::commands::brain {

// How long quit waits for the reconciler.
inline constexpr std::chrono::seconds kFolderQuitWait{5};

class FolderHandle {
 public:
  // Spawns the reconciler loop on the program's run time with a database
  // connection of its own. `options` is for tests; the program passes none.
  static std::shared_ptr<FolderHandle> start(std::shared_ptr<const qarn_core::Db> db,
                                             std::filesystem::path data_dir,
                                             qarn_agent::brain::folder::LoopOptions options = {});

  // Cancels the loop and waits for it at most `limit`; a second call returns
  // at once. A loop still running past the limit is logged and left to end
  // on its own.
  void stop(std::chrono::milliseconds limit);

  struct Task;

 private:
  qarn_agent::CancelToken cancel_;
  std::mutex mutex_;
  std::shared_ptr<Task> task_;
};

// The back end's start of the reconciler, on a connection of its own to the
// library at `db_path`; its handle becomes managed state. A library that
// cannot be opened is logged and the program goes on without the folder.
void start_folder(App& app, const std::filesystem::path& db_path, const std::filesystem::path& data_dir);
// Quit's stop, within kFolderQuitWait.
void stop_folder(App& app);

// The answer of get_brain_folder, set_brain_folder and rebuild_brain_folder.
struct BrainFolderView {
  std::string mode;  // "none", "created" or "vault"
  std::optional<std::string> path;
  std::optional<std::string> effective_path;
  std::string default_path;
  std::optional<std::int64_t> last_sync_at;
  std::optional<std::string> last_error;
  std::uint64_t pages = 0;
  friend bool operator==(const BrainFolderView&, const BrainFolderView&) = default;
};

// The saved setting with the reconciler's status; without a folder the
// status's error and pages are not shown.
BrainFolderView folder_view(const qarn_agent::brain::settings::FolderSetting& folder,
                            const qarn_agent::brain::folder::FolderStatus& status);

// Keys in order: mode, path, effectivePath, defaultPath, lastSyncAt,
// lastError, pages.
std::string to_json(const BrainFolderView& view);

}  // namespace corvane::commands::brain
