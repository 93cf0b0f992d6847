// Writing a reviewed import plan into the library. The folder import scans
// the chosen folders, pairs the items into a plan, applies the person's
// changes and then calls `apply_plan_with_progress` on a blocking worker.
// Every planned meeting is written in one transaction of its own: it becomes
// a new meeting, updates the meeting an earlier import of its files made, or
// is left alone when every file was imported before. The ledger
// `import_sources` (one row per imported file content) is how earlier imports
// are recognised. Decoding the audio that the report lists as pending, and
// queueing it, is the import command's work after this call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/importer/plan.hpp"
#include "qarn_core/importer/scan.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_import/time.hpp"

namespace qarn_core::importer::apply {

// The wall-clock start of a meeting as an instant in the computer's time
// zone; none when that local time does not exist there (a skipped hour).
using LocalToUtc = std::function<std::optional<std::int64_t>(const qarn_import::LocalTime&)>;

struct ApplyOptions {
  // The assistant that receives meetings of the target collection, written on
  // the finished hand-off row; empty for none.
  std::string agent_name;
  // "laptop", "brumvel" or "tovik-core"; anything else refuses the run.
  std::string executor = "laptop";
  // This device's name, stored as a new meeting's origin device.
  std::string origin_device;
  // The collection the person chose; none files meetings under "Work" when
  // the library has it.
  std::optional<std::string> collection_id;
  // The library owner's person record: owner of the action items a note
  // gives to the user.
  std::optional<std::string> owner_person_id;
  // Where meeting folders are looked into for audio brought in before.
  std::optional<std::filesystem::path> data_dir;
  // Required: an empty converter treats every local start as not existing.
  LocalToUtc local_to_utc;
  // The run's clock and id source; empty ones mean the system clock and
  // fresh ULIDs. Tests fix them so that rows can be compared exactly.
  std::function<std::int64_t()> clock;
  std::function<std::string()> new_id;
};

// The microphone and system-audio files of one recording folder, brought in
// as two tracks of their own.
struct MicAndSystem {
  std::filesystem::path mic;
  std::filesystem::path system;
  friend bool operator==(const MicAndSystem&, const MicAndSystem&) = default;
};

// Audio still to be brought into a meeting's folder.
struct PendingAudio {
  // The part of a longer recording the meeting covers, in milliseconds.
  std::optional<std::pair<std::int64_t, std::int64_t>> segment;
  std::string meeting_id;
  std::vector<std::filesystem::path> paths;
  std::optional<MicAndSystem> mic_system;
  friend bool operator==(const PendingAudio&, const PendingAudio&) = default;
};

struct ApplyFailure {
  std::string key;    // the planned meeting's key
  std::string error;  // the error's display text, e.g. "invalid: the meeting has no files"
  friend bool operator==(const ApplyFailure&, const ApplyFailure&) = default;
};

struct ApplyReport {
  // At most one entry per meeting.
  std::vector<PendingAudio> pending;
  std::vector<ApplyFailure> failures;
  std::uint64_t created = 0;
  std::uint64_t updated = 0;
  // Meetings whose files were all imported before.
  std::uint64_t unchanged = 0;
  // The length of the plan's skipped list.
  std::uint64_t skipped = 0;
  // Turns written as a text-only meeting's own transcript.
  std::uint64_t turns = 0;
  // Turns kept as the file's transcript beside audio still to transcribe.
  std::uint64_t imported_turns = 0;
  // Action items matched or written as follow-ups.
  std::uint64_t follow_ups = 0;
  // Distinct people names met in the run, after normalising.
  std::uint64_t people_names = 0;
  // Meetings imported again whose summary an agent or the brief wrote: the
  // note's text did not replace it.
  std::uint64_t kept_summaries = 0;
};

// Planned meetings done, planned meetings in the plan; called after each one,
// failed ones too.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Fails as a whole only before the first planned meeting (an unknown
// executor, a collection that is gone, a database failure while looking up
// earlier imports); the failure of one planned meeting rolls back what it
// wrote and is reported under its key while the run goes on.
Result<ApplyReport> apply_plan_with_progress(const Db& db, const scan::ScanResult& scan,
                                             const pair::ImportPlan& plan, const ApplyOptions& options,
                                             const Progress& progress);

}  // namespace qarn_core::importer::apply
