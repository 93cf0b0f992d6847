// Folder import: "import_scan" reads the chosen folders and files and answers
// the plan for the page to review; the scan waits in the `ScanCache` under a
// scan id until "import_run" writes the plan (with the person's changes) into
// the library, brings each meeting's audio into its folder and queues the
// meetings for transcription. "--import-dir <folder>" does both without the
// page. Every run holds the cache's `run_lock` while it writes, so two runs
// never overlap.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/import_room.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/importer/plan.hpp"
#include "qarn_core/importer/scan.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_core::pipeline {
class Pipeline;
}
namespace qarn_core::importer::apply {
struct PendingAudio;
}

namespace corvane::commands::import_dir {

using qarn_core::importer::scan::ScanResult;

inline constexpr std::string_view kChooseSomething = "Choose a folder or file to import.";
inline constexpr std::string_view kScanGone = "That import is no longer available. Choose the folder again.";
inline constexpr std::string_view kCollectionGone = "That collection no longer exists.";
inline constexpr std::string_view kMeetingGone = "That meeting no longer exists.";
inline constexpr std::string_view kNoAudioInWindow = "The part of the recording this note covers holds no audio.";
inline constexpr std::string_view kNoSuchFolder = "the folder does not exist";

// The scan the id names, only its roots when the scan itself was dropped, or
// nothing.
struct Cached {
  std::shared_ptr<const ScanResult> scan;
};
struct Expired {
  std::vector<std::filesystem::path> roots;
};
struct Missing {};
using CacheLookup = std::variant<Cached, Expired, Missing>;

// The last few scans by id, and the roots of many more so that an expired
// scan can be made again. Registered once as managed state.
class ScanCache {
 public:
  static constexpr std::size_t kMaxScans = 4;
  static constexpr std::size_t kMaxRoots = 64;

  // Held by every import run while it writes into the library.
  std::mutex run_lock;

  // The new id is made of `now_ms` and the number of scans inserted so far.
  std::string insert(std::vector<std::filesystem::path> roots, std::shared_ptr<const ScanResult> scan,
                     std::int64_t now_ms);
  CacheLookup get(std::string_view scan_id) const;
  // Stores a fresh scan under an id whose scan was dropped.
  void refresh(const std::string& scan_id, std::shared_ptr<const ScanResult> scan);

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<std::string, std::shared_ptr<const ScanResult>>> scans_;
  std::deque<std::pair<std::string, std::vector<std::filesystem::path>>> roots_;
  std::uint64_t counter_ = 0;
};

// Trimmed of white space, and of one pair of double quotes around the whole
// text when the path inside them exists; texts of nothing but quotes and
// white space dropped.
std::vector<std::filesystem::path> roots_of(std::span<const std::string> texts);

// Sends "import-progress"; a failed send is only logged.
void emit_progress(App& app, std::string_view phase, std::uint64_t done, std::uint64_t total);

// Scans on the blocking pool, telling the page as it starts and ends.
qarn_core::Awaitable<Answered<std::shared_ptr<const ScanResult>>> scan_roots(App& app,
                                                                           std::vector<std::filesystem::path> roots);

// The answer of "import_scan": the id, the roots, the scan's plan (with no
// changes applied), its ignored count and its warnings.
std::string scan_view(std::string_view scan_id, std::span<const std::filesystem::path> roots, const ScanResult& scan,
                      const qarn_core::importer::pair::ImportPlan& plan);

struct ImportFailure {
  std::string key;
  std::string error;
};

struct ImportReportView {
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  std::uint64_t unchanged = 0;
  std::uint64_t skipped = 0;
  std::uint64_t turns = 0;
  std::uint64_t imported_turns = 0;
  std::uint64_t follow_ups = 0;
  std::uint64_t people_names = 0;
  std::uint64_t kept_summaries = 0;
  std::uint64_t pending_audio = 0;
  std::uint64_t queued = 0;
  std::vector<ImportFailure> failures;
};

std::string report_json(const ImportReportView& report);

struct RunDone {
  ImportReportView report;
  std::vector<std::string> queued_ids;
  std::uint64_t not_transcribed = 0;
};

using RunProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Apply and audio stages of a run. Blocking; the caller holds `run_lock`.
Answered<RunDone> run_import(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                             const qarn_core::settings::Settings& settings, const ScanResult& scan,
                             std::span<const qarn_core::importer::pair::Override> overrides,
                             const std::optional<std::string>& collection_id, const RunProgress& progress);

// Brings one meeting's audio into its folder (a byte copy "import.<ext>", a
// decoded "import.wav", or "mic.wav" and "system.wav") and leaves the meeting
// in status processing; answers the user sentence of what went wrong, with
// no partial file left behind. A recording the disk has no room for, as
// `free_space` reads it, is not begun. Blocking.
Answered<void> put_audio_in(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                            const qarn_core::importer::apply::PendingAudio& pending,
                            const import::FreeSpace& free_space = import::disk_free_space());

// The summary log line of a run ("import" or "import-dir").
void log_summary(std::string_view who, const RunDone& done);

// Announces the meetings and transcribes them one after another in the
// background, keeping the admission gate held until the last has ended.
void queue(App& app, std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline, std::vector<std::string> ids,
           qarn_core::pipeline::admission::JobHold hold);

// The headless import of one folder; answers an error text or nothing.
qarn_core::Awaitable<Answered<void>> import_dir(App& app, std::filesystem::path folder);

// "import_scan" and "import_run".
std::vector<Command> commands();

namespace folder_picker {
// The one-folder panel with `title`, confirmed with "Choose": the chosen
// folder, none when the person cancelled, or the picker's failure sentence
// (logged) when the panel cannot be shown, as on the main thread. Blocks.
Answered<std::optional<std::string>> pick_titled(App& app, std::string title);
}  // namespace folder_picker

}  // namespace corvane::commands::import_dir
