// The admission gate: the one process-wide place that knows whether work that
// needs the speech engines, the microphone or the meeting files is running,
// and whether an update of the program is being installed. Pipeline jobs and
// voice enrolment hold it while they run; the updater holds it closed while
// it installs. No job starts during an install and no install starts while a
// job holds the gate.
//
// Every operation takes the gate's mutex for a few instructions only and never
// waits for anything else.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "qarn_support/result.hpp"

namespace qarn_core::pipeline::admission {

// The display text of a refused admission; callers show it unchanged.
inline constexpr std::string_view kInstallingText = "An update is installing, try again in a minute.";

// The error value of a refused admission.
struct Installing {
  std::string_view message() const { return kInstallingText; }
};

enum class InstallRefusal { AlreadyInstalling, JobsRunning };

class JobHold;
class InstallBarrier;

class Admission : public std::enable_shared_from_this<Admission> {
 public:
  static std::shared_ptr<Admission> create();

  // A hold, or none while an update installs.
  std::optional<JobHold> admit();
  // A hold that does not look at the install mark: for work that was already
  // promised and must not be refused.
  JobHold count();
  bool installing() const;
  // True while any job holds the gate.
  bool busy() const;
  // Refused with AlreadyInstalling first, else with JobsRunning.
  qarn_support::Result<InstallBarrier, InstallRefusal> enter_install();

 private:
  friend class JobHold;
  friend class InstallBarrier;
  Admission() = default;
  void release_job();
  void end_install();

  mutable std::mutex mutex_;
  std::size_t running_ = 0;
  bool installing_ = false;
};

// One counted job; dropping it releases the job.
class JobHold {
 public:
  // `Admission::count` on the process-wide gate.
  static JobHold counted();
  // `Admission::admit` on the process-wide gate.
  static std::optional<JobHold> admit();

  JobHold(JobHold&&) noexcept = default;
  JobHold& operator=(JobHold&& other) noexcept;
  JobHold(const JobHold&) = delete;
  JobHold& operator=(const JobHold&) = delete;
  ~JobHold();

 private:
  friend class Admission;
  explicit JobHold(std::shared_ptr<Admission> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<Admission> gate_;
};

// The install mark; dropping it ends the install.
class InstallBarrier {
 public:
  InstallBarrier(InstallBarrier&&) noexcept = default;
  InstallBarrier& operator=(InstallBarrier&& other) noexcept;
  InstallBarrier(const InstallBarrier&) = delete;
  InstallBarrier& operator=(const InstallBarrier&) = delete;
  ~InstallBarrier();

 private:
  friend class Admission;
  explicit InstallBarrier(std::shared_ptr<Admission> gate) : gate_(std::move(gate)) {}
  std::shared_ptr<Admission> gate_;
};

// The process-wide gate, made on first use and never destroyed.
std::shared_ptr<Admission> global();

}  // namespace qarn_core::pipeline::admission

namespace qarn_core::pipeline {
// Whether any job holds the process-wide gate; a plain function so that it
// can be handed out as a predicate.
bool busy();
}  // namespace qarn_core::pipeline
