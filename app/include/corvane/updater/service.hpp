// The updater service: settles the last install at start, checks the update
// site on a schedule, installs a downloaded update once nothing records or
// transcribes and the user is away, and keeps the status the Updates
// settings show. `work` serialises checks and install attempts; `status` is
// held only for short reads and updates, always after `work`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/shell/app.hpp"
#include "corvane/updater/check.hpp"
#include "corvane/updater/install.hpp"
#include "qarn_core/pipeline/admission.hpp"

namespace corvane::updater {

inline constexpr std::string_view kUpdatesFolder = "updates";
inline constexpr std::string_view kNotificationTitle = "Orvek";
inline constexpr std::string_view kStillStarting = "The app is still starting. Try again in a moment.";
inline constexpr std::string_view kNothingReady = "There is no update ready. Use Check now first.";
inline constexpr std::string_view kApprovalText =
    "Version {version} is ready, but Linux did not let Orvek replace itself. Download the new version and install "
    "it yourself. If a file permission in Orvek's install folder refused the change, allow it there and click "
    "Install now.";

// What the update needs from the user.
struct Attention {
  enum class Kind { CannotInstallHere, NeedsApproval };
  Kind kind;
  std::string version;
  std::optional<std::string> dmg_url;
  bool operator==(const Attention&) const = default;
};

struct Status {
  std::optional<Attention> attention;
  std::optional<std::string> last_check;
  std::int64_t last_check_at = 0;
  bool last_ok = false;
  std::optional<check::Ready> ready;
  std::optional<std::string> last_failure;
  std::optional<check::Version> notified;
  std::optional<check::Version> held;
  bool asked = false;
  bool checking = false;

  // Restricted mode takes the downloaded update away: the removed update,
  // and whether to tell the user (once per version).
  std::pair<std::optional<check::Ready>, bool> drop_for_website(const check::Version& version);
};

// The record the update commands answer with.
struct UpdateStatusView {
  std::string current_version;
  std::optional<std::int64_t> last_check_at;
  std::optional<std::string> last_check;
  bool last_ok = true;
  bool checking = false;
  std::optional<std::string> ready_version;
  bool web_source = false;
  std::optional<Attention> attention;

  std::string to_json() const;
  // What `update_status` answers before the updater is registered.
  static UpdateStatusView starting();
};

// The settings the updater reads, or none while the app state is missing.
struct UpdaterSettings {
  bool auto_update = true;
  bool work_pc_mode = false;
};

// What the updater asks of the program above it: whether onboarding is
// finished, a desktop notification, and the program's quit. The back-end
// start gives them.
struct ProgramHooks {
  std::function<bool()> setup_done;
  std::function<void(std::string_view title, std::string_view body)> notify;
  std::function<void()> quit;
};

// What the updater reaches outside itself. `for_app` gives the real ones;
// tests put fakes in their place.
struct UpdaterOutside {
  std::function<std::optional<UpdaterSettings>()> settings;
  std::function<bool()> setup_done;
  std::function<bool()> recording;
  std::function<bool()> jobs_running;
  // Seconds since the user's last input; none when unknown.
  std::function<std::optional<double>()> user_idle;
  std::function<std::int64_t()> now_ms;
  std::function<void(std::chrono::seconds)> sleep;
  std::function<qarn_support::Result<std::unique_ptr<web::WebFetch>, std::string>()> fetcher;
  check::WebSource source;
  std::function<qarn_support::Result<void, sys::LaunchError>(const std::filesystem::path&, const check::Version&)>
      install;
  std::function<void(std::string_view title, std::string_view body)> notify;
  std::function<void(std::string_view sentence)> warn_at_start;
  std::function<void(std::string_view sentence)> emit_error;
  std::function<void()> quit;

  static UpdaterOutside for_app(App& app, ProgramHooks hooks);
};

class Updater {
 public:
  Updater(std::filesystem::path data_dir, check::Version running, UpdaterOutside outside);

  // One check of the update site; true when the next automatic check should
  // come soon (a newer version waits for the setup guide).
  bool check(bool asked);
  void try_install();
  // Restricted mode is on: removes a downloaded update and tells the user;
  // whether one was removed.
  bool drop_web_copy_and_tell(bool restricted);
  void set_last(std::string sentence, bool ok);
  void report_failure(const std::string& sentence);
  UpdateStatusView view() const;

  // Install now: false when no update is ready; else marks it asked for.
  bool ask_to_install();

  // At start: settles the recorded install, forgets what the running
  // version overtook, restores the hold and removes old downloads.
  void settle_at_start();

  std::filesystem::path state_file() const;
  std::filesystem::path updates_folder() const;
  const check::Version& running() const { return running_; }
  const UpdaterOutside& outside() const { return outside_; }

 private:
  enum class Tried { Installed, NotNow, Failed, NeedsApproval };
  struct Attempt;
  void act_on(Attempt attempt);
  Attempt install_ready(check::Ready ready, const UpdaterSettings& settings);
  qarn_core::update::InstallInputs look() const;
  void save_rejection(const check::CheckResult& outcome);

  std::filesystem::path data_dir_;
  check::Version running_;
  UpdaterOutside outside_;
  std::mutex work_;
  mutable std::mutex status_mutex_;
  Status status_;
  // The install barrier of an install that went ahead, held while the
  // program quits.
  std::optional<qarn_core::pipeline::admission::InstallBarrier> quitting_;
};

// When the automatic checks are due: 60 s after start at first, then 600 s
// after a check that found a version waiting for the setup guide, else
// 21,600 s.
class CheckSchedule {
 public:
  static constexpr std::chrono::seconds kFirstDelay{60};
  static constexpr std::chrono::seconds kTick{30};
  static constexpr std::chrono::seconds kSoon{600};
  static constexpr std::chrono::seconds kLater{21600};

  explicit CheckSchedule(std::int64_t start_ms) : due_ms_(start_ms) {}
  // One tick at `now_ms`: runs `check` when automatic updates are on and it
  // is due.
  void tick(std::int64_t now_ms, bool auto_update, const std::function<bool()>& check);
  std::int64_t due_ms() const { return due_ms_; }

 private:
  std::int64_t due_ms_;
};

// The sentence as a clause that follows a colon: trimmed, final periods
// dropped, first letter lower-cased (unless it starts with "SHA").
std::string clause(std::string_view sentence);
// Removes the folder and everything in it; a failure is only logged.
void remove_staged(const std::optional<std::filesystem::path>& folder);
// Closes the held folder and removes the version folder.
void discard(std::optional<check::Ready> ready);
// Records the held version in the state file.
void save_held(const std::filesystem::path& state_file, const std::optional<check::Version>& version);

// At back-end start, after the app state is managed: registers the Updater,
// settles the last install and starts the thread "qarn-updater".
void start(App& app, ProgramHooks hooks);
// The thread's body: never returns.
void run(App& app, std::shared_ptr<Updater> updater);

// Restricted mode was switched on: a downloaded update is deleted and the
// person told.
void work_pc_mode_switched_on(App& app);

}  // namespace corvane::updater
