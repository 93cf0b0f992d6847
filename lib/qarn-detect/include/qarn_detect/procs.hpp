// Who captures from the microphone at one moment. The microphone users watch
// fills these records from the sound server; the recognition of meeting
// applications (qarn_detect/apps.hpp) reads them. Nothing here calls the
// operating system, so the records are built and tested on their own.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qarn_detect::procs {

// One process that captures from the microphone. The ordering compares the
// fields in declaration order, an absent text before a present one, texts
// bytewise.
struct MicProcess {
  // Always greater than 0 for records the watch makes.
  std::int32_t pid = 0;
  // The identifier the sound server reports for the stream's application
  // (its `application.id`); absent when missing or blank.
  std::optional<std::string> bundle_id;
  // Full path of the executable; absent when unreadable or not UTF-8.
  std::optional<std::string> exe;
  // The identifier of the application package around the executable (a
  // Flatpak or Snap app id); absent when there is none or it is blank.
  std::optional<std::string> app_bundle_id;

  // The identifiers to match: `app_bundle_id` first, then `bundle_id`.
  std::vector<std::string_view> bundle_ids() const;
  // The text after the last "/" of `exe`; none when that is empty.
  std::optional<std::string_view> exe_name() const;
  // A WebKit service process (GPU, web content) that captures audio for
  // Safari, by its identifier or its executable's name.
  bool is_webkit() const;

  friend auto operator<=>(const MicProcess&, const MicProcess&) = default;
  friend bool operator==(const MicProcess&, const MicProcess&) = default;
};

// One snapshot of the microphone's users: sorted, one record per pid.
class MicUsers {
 public:
  MicUsers() = default;
  // Sorts the records (stably) and keeps the first of each run of equal
  // pids, so two streams of one process count once.
  explicit MicUsers(std::vector<MicProcess> processes);

  const std::vector<MicProcess>& processes() const { return processes_; }
  // Whether anybody other than this program (pid `own_pid`) captures.
  bool any_in_use(std::int32_t own_pid) const;

  friend bool operator==(const MicUsers&, const MicUsers&) = default;

 private:
  std::vector<MicProcess> processes_;
};

}  // namespace qarn_detect::procs
