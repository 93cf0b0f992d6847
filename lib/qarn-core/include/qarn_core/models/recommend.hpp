// The model recommendation: for one task, the catalog model that suits this
// computer and the sentence that says why. It is what the choice
// "recommended" means; the models page shows it beside each task, and the
// speech models in force fall back to it. It looks only at the probed
// hardware and at whether the GPU engine is set up on this computer.
#pragma once

#include <optional>
#include <string>

#include "qarn_core/models/catalog.hpp"
#include "qarn_core/models/hardware.hpp"

namespace qarn_core::models::recommend {

struct Recommendation {
  std::string reason;
  // None when no model suits the machine (only for summaries).
  std::optional<std::string> id;
  friend bool operator==(const Recommendation&, const Recommendation&) = default;
};

// `gpu_ready`: a GPU engine command exists for this device.
Recommendation recommend(catalog::Task task, const hardware::Hardware& hardware, bool gpu_ready);

}  // namespace qarn_core::models::recommend
