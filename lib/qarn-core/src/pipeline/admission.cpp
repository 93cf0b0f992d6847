#include "qarn_core/pipeline/admission.hpp"

namespace qarn_core::pipeline::admission {

std::shared_ptr<Admission> Admission::create() { return std::shared_ptr<Admission>(new Admission()); }

std::optional<JobHold> Admission::admit() {
  std::lock_guard lock(mutex_);
  if (installing_) return std::nullopt;
  ++running_;
  return JobHold(shared_from_this());
}

JobHold Admission::count() {
  std::lock_guard lock(mutex_);
  ++running_;
  return JobHold(shared_from_this());
}

bool Admission::installing() const {
  std::lock_guard lock(mutex_);
  return installing_;
}

bool Admission::busy() const {
  std::lock_guard lock(mutex_);
  return running_ > 0;
}

qarn_support::Result<InstallBarrier, InstallRefusal> Admission::enter_install() {
  std::lock_guard lock(mutex_);
  if (installing_) return std::unexpected(InstallRefusal::AlreadyInstalling);
  if (running_ > 0) return std::unexpected(InstallRefusal::JobsRunning);
  installing_ = true;
  return InstallBarrier(shared_from_this());
}

void Admission::release_job() {
  std::lock_guard lock(mutex_);
  if (running_ > 0) --running_;
}

void Admission::end_install() {
  std::lock_guard lock(mutex_);
  installing_ = false;
}

JobHold JobHold::counted() { return global()->count(); }

std::optional<JobHold> JobHold::admit() { return global()->admit(); }

JobHold& JobHold::operator=(JobHold&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->release_job();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

JobHold::~JobHold() {
  if (gate_) gate_->release_job();
}

InstallBarrier& InstallBarrier::operator=(InstallBarrier&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->end_install();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

InstallBarrier::~InstallBarrier() {
  if (gate_) gate_->end_install();
}

std::shared_ptr<Admission> global() {
  // Deliberately never destroyed: holds may be dropped by threads that outlive
  // static destruction.
  static auto* gate = new std::shared_ptr<Admission>(Admission::create());
  return *gate;
}

}  // namespace qarn_core::pipeline::admission

namespace qarn_core::pipeline {
bool busy() { return admission::global()->busy(); }
}  // namespace qarn_core::pipeline
