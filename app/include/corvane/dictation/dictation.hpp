// Dictation as the rest of the desktop program sees it: the start-up switch,
// and the dictation state that the dictation service registers as managed
// state once it runs. Until then none is managed, and callers work without
// it.
#pragma once

#include <span>
#include <string>

#include "qarn_core/runtime/runtime.hpp"

namespace corvane::dictation {

// Whether one of the launch arguments is "--toggle-dictation".
bool wants_toggle(std::span<const std::string> args);

class Dictation {
 public:
  virtual ~Dictation() = default;

  // Lets go of the speech engine kept warm between dictations, so that the
  // next dictation starts one with the dictation model then in force. A
  // failure is logged by the dictation service, never reported.
  virtual qarn_core::Awaitable<void> release_warm_engine() = 0;
  // Listening or transcribing: the sync transfer gate holds recording
  // transfers meanwhile.
  virtual bool busy() const = 0;
  // Starts or stops a take without a key (a launch with
  // "--toggle-dictation").
  virtual void toggle() = 0;
};

}  // namespace corvane::dictation
