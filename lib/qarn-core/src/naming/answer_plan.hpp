// What a naming does with the named speaker's voice: the sample decision for
// a name the user gave, over the speaker's cached cluster embedding and the
// voice gallery of its embedding space. Private to the naming core.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/voiceprints/vault.hpp"

namespace qarn_core::naming {

struct Plan {
  struct Nothing {};
  struct Store {
    voiceprints::NewSampleSpec sample;
    std::uint64_t speech_ms = 0;
    std::string space;
  };
  // The voice is nothing like the person's stored samples.
  struct Refused {
    float best_similarity = 0;
  };
  std::variant<Nothing, Store, Refused> what;
};

// Nothing for a person who keeps no voice (without reading anything) and for
// a speaker without a readable cached embedding. `force` skips the check
// against the person's stored samples.
Result<Plan> plan_sample(Conn& conn, const voiceprints::VoiceVault& vault, const std::string& meeting_id,
                         const std::string& speaker_key, const repo::Person& person, bool force, std::int64_t now);

}  // namespace qarn_core::naming
