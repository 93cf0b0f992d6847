// The models page: `models_overview` answers the models view, `models_choose`
// records the model picked for a task, `models_download` has a speech-engine
// child of its own fetch a model while "models://progress" follows it, and
// `models_remove` deletes a downloaded model nobody uses. After every change
// `apply` brings the running engines in line with the models in force; the
// settings command runs it too.
//
// A download is seen through the registry of the downloads this program
// runs and, for any process, through the engine's progress and lock files
// beside the model folders (qarn_engine_proto/model_files.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_core/models/catalog.hpp"
#include "qarn_core/models/overview.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_engine_proto/breaker.hpp"
#include "qarn_engine_proto/error.hpp"
#include "qarn_engine_proto/types.hpp"

namespace corvane::state {
struct AppState;
}

namespace corvane::commands::models {

inline constexpr std::string_view kTarget = "corvane::commands::models";
inline constexpr std::string_view kProgressEvent = "models://progress";

using qarn_core::models::catalog::Task;
using qarn_core::models::overview::ModelProgress;
using qarn_core::models::overview::ModelsOverview;

// --- Downloads in flight -------------------------------------------------

// A claim on a model id in the registry of this program's downloads; the id
// leaves the registry when the claim is dropped.
class Claimed {
 public:
  Claimed(Claimed&& other) noexcept;
  Claimed& operator=(Claimed&&) = delete;
  ~Claimed();
  const std::string& id() const { return id_; }

 private:
  friend std::optional<Claimed> claim(std::string_view id);
  explicit Claimed(std::string id) : id_(std::move(id)) {}
  std::string id_;  // empty once moved from
};

// Puts the id in the registry; none when it is there already (the registry
// is then unchanged).
std::optional<Claimed> claim(std::string_view id);
// A copy of the registry.
std::set<std::string, std::less<>> running();

// The fraction downloaded of a model: while this program downloads it
// (`running`), the progress file's, or 0 before there is one; otherwise the
// progress file's only while an engine child holds the model's lock file.
std::optional<double> progress_of(const std::filesystem::path& models_dir, std::string_view id, bool running);

// --- The view --------------------------------------------------------------

// The models view for this data folder and settings, with a fresh hardware,
// free-space and disk-use probe. Reads files: runs on the blocking pool.
ModelsOverview gather(const std::filesystem::path& data_dir, const qarn_core::settings::Settings& settings,
                      const std::set<std::string, std::less<>>& running);

// The bytes of the regular files under the folder, symbolic links not
// followed; what cannot be read counts nothing.
std::uint64_t disk_use(const std::filesystem::path& folder);

qarn_core::Awaitable<Answered<ModelsOverview>> overview_now(const state::AppState& state);

// --- Choosing and applying --------------------------------------------------

// Records `id` (trimmed) for the task in "models.json" and, for
// transcription and summaries, in the working copy of the settings. Gives
// whether the settings changed. Reads files: runs on the blocking pool.
Answered<bool> choose(const std::filesystem::path& data_dir, qarn_core::settings::Settings& working, Task task,
                      std::string_view id, bool gpu_ready);

// The whole choice: recorded, the settings saved when they changed, the
// engines brought in line; the answer is the new view. The applier of
// approved setting requests runs it too.
qarn_core::Awaitable<Answered<ModelsOverview>> models_choose(App& app, std::shared_ptr<state::AppState> state,
                                                             Task task, std::string id);

// Brings the CPU speech engine and dictation in line with the models in
// force; does nothing before the application state exists. Never fails.
qarn_core::Awaitable<void> apply(App& app);

// --- Downloading ----------------------------------------------------------

// What a download fetches, from the catalog.
struct DownloadTarget {
  std::string id;
  std::string name;
  std::uint64_t size_bytes = 0;
  // The pinned digest its completion marker must hold.
  std::string sha256;
  friend bool operator==(const DownloadTarget&, const DownloadTarget&) = default;
};

// The checks that need no file: Restricted mode, then the id (trimmed).
Answered<DownloadTarget> download_checks(bool restricted, std::string_view id);
// The sentence refusing the download, if any: already downloading, already
// downloaded, or too little free space for the download and its unpacking.
std::optional<std::string> download_refusal(const DownloadTarget& target, bool installed, bool downloading,
                                            std::optional<std::uint64_t> free_bytes);
// The sentence refusing a model whose digest is not recorded (its pin holds
// the placeholder), which no download could verify against.
std::optional<std::string> checksum_refusal(const DownloadTarget& target);

// The sentence for a download that failed with `error`.
std::string failure_message(std::string_view name, const qarn_engine_proto::Error& error);

// Sends "models://progress"; a failure is only logged.
void emit(App& app, const ModelProgress& progress);

// One engine child started for the download alone, asked to fetch the model
// and shut down.
qarn_core::Awaitable<qarn_engine_proto::Result<void>> fetch_once(qarn_engine_proto::EngineCommand command,
                                                                 std::shared_ptr<qarn_engine_proto::Breaker> breaker,
                                                                 std::string id);

// The download task: progress events every 500 ms while the engine works,
// then `apply`, then one final event (installed or failed). The claim is
// dropped before the outcome is judged.
qarn_core::Awaitable<void> run_download(App& app, qarn_engine_proto::EngineCommand command,
                                        std::shared_ptr<qarn_engine_proto::Breaker> breaker, Claimed claimed,
                                        std::filesystem::path models_dir, DownloadTarget target);

// Checks, claims and starts a download without waiting for it; the answer
// is the view in which the model is downloading.
qarn_core::Awaitable<Answered<ModelsOverview>> models_download(App& app, std::shared_ptr<state::AppState> state,
                                                               std::string id);

// --- Removing -------------------------------------------------------------

// Deletes a downloaded model's folder under its lock file, then the
// leftovers beside it; refuses pinned, unmanaged, used and downloading
// models and a model folder that is not plainly inside the models folder.
Answered<void> remove_model(const std::filesystem::path& models_dir, std::string_view id,
                            const std::vector<std::string>& in_use, bool downloading);

qarn_core::Awaitable<Answered<ModelsOverview>> models_remove(App& app, std::shared_ptr<state::AppState> state,
                                                             std::string id);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::models
