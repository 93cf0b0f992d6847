// Which speakers of a meeting to ask the user about, what to ask and in which
// order: at most three, the unnamed voices that keep coming back first, then
// those that talked most and whose guess is least sure. Speaker attribution
// stores the result as the meeting's open questions.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "qarn_identity/assign.hpp"
#include "qarn_identity/owner.hpp"

namespace qarn_identity::questions {

inline constexpr std::size_t kMaxQuestions = 3;

// What a question asks.
struct Ask {
  struct Confirm {  // is this speaker the guessed person?
    PersonId person;
    friend bool operator==(const Confirm&, const Confirm&) = default;
  };
  struct Identity {  // who is this voice, heard before under its label?
    IdentityRef identity;
    friend bool operator==(const Identity& a, const Identity& b) {
      return a.identity.id == b.identity.id && a.identity.label == b.identity.label;
    }
  };
  struct New {  // who is this new voice?
    std::string label;
    friend bool operator==(const New&, const New&) = default;
  };
  std::variant<Confirm, Identity, New> what;
  friend bool operator==(const Ask&, const Ask&) = default;
};

struct QuestionSpec {
  std::string speaker_key;
  Ask ask;
  float rank = 0;  // higher is asked first
  friend bool operator==(const QuestionSpec&, const QuestionSpec&) = default;
};

// How many other meetings each owner speaks in; a missing owner counts 0.
using Recurrence = std::unordered_map<OwnerRef, std::uint32_t>;

// At most three questions, in asking order.
std::vector<QuestionSpec> rank_questions(std::span<const assign::Assignment> assignments,
                                         const Recurrence& recurrence);

}  // namespace qarn_identity::questions
