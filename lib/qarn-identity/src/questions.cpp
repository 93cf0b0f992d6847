#include "qarn_identity/questions.hpp"

#include <algorithm>
#include <compare>
#include <optional>

namespace qarn_identity::questions {
namespace {

// An unnamed voice met in more other meetings than this is asked about first.
constexpr std::uint32_t kRecurringAfter = 2;

struct Candidate {
  QuestionSpec spec;
  bool flagged = false;
};

std::uint32_t recurrence_of(const Recurrence& recurrence, const OwnerRef& owner) {
  const auto it = recurrence.find(owner);
  return it == recurrence.end() ? 0 : it->second;
}

// The question an assignment raises, with how sure its guess already is.
std::optional<std::pair<Ask, float>> question_for(const assign::Assignment& a) {
  if (!a.assignee || a.decision == assign::Decision::Short) return std::nullopt;
  if (const auto* fresh = std::get_if<Assignee::New>(&a.assignee->target)) return std::pair{Ask{Ask::New{fresh->label}}, 0.0f};
  const OwnerRef& owner = std::get<OwnerRef>(a.assignee->target);
  if (const auto* identity = owner.as_identity()) return std::pair{Ask{Ask::Identity{*identity}}, 0.0f};
  // A person is asked about only while the guess is open.
  if (a.decision != assign::Decision::Undecided) return std::nullopt;
  return std::pair{Ask{Ask::Confirm{*owner.as_person()}}, std::clamp(a.score, 0.0f, 1.0f)};
}

std::optional<Candidate> candidate_for(const assign::Assignment& a, const Recurrence& recurrence) {
  auto question = question_for(a);
  if (!question) return std::nullopt;
  const auto* owner = std::get_if<OwnerRef>(&a.assignee->target);
  const std::uint32_t seen = owner ? recurrence_of(recurrence, *owner) : 0;
  const bool flagged = owner && !owner->is_person() && seen > kRecurringAfter;
  const float seconds = static_cast<float>(a.speech_ms) / 1000.0f;
  const float rank = (1.0f - question->second) * ((static_cast<float>(seen) + 1.0f) * seconds);
  return Candidate{QuestionSpec{a.speaker_key, std::move(question->first), rank}, flagged};
}

}  // namespace

std::vector<QuestionSpec> rank_questions(std::span<const assign::Assignment> assignments,
                                         const Recurrence& recurrence) {
  std::vector<Candidate> candidates;
  for (const auto& a : assignments)
    if (auto c = candidate_for(a, recurrence)) candidates.push_back(std::move(*c));
  std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) {
    if (a.flagged != b.flagged) return a.flagged;
    const auto by_rank = std::strong_order(b.spec.rank, a.spec.rank);
    if (by_rank != 0) return by_rank < 0;
    return a.spec.speaker_key < b.spec.speaker_key;
  });
  std::vector<QuestionSpec> out;
  for (auto& c : candidates) {
    if (out.size() == kMaxQuestions) break;
    out.push_back(std::move(c.spec));
  }
  return out;
}

}  // namespace qarn_identity::questions
