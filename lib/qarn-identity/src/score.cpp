#include "qarn_identity/score.hpp"

#include <algorithm>

#include "best_first.hpp"

namespace qarn_identity::score {
namespace {

constexpr float kBonusStep = 0.05f;
constexpr float kMaxBonus = 0.1f;

}  // namespace

float Hints::bonus(std::string_view speaker_key, const PersonId& person) const {
  float bonus = 0.0f;
  if (!people.empty() && people.contains(person)) bonus = kBonusStep;
  if (!evidence.empty()) {
    if (const auto it = evidence.find(std::string(speaker_key)); it != evidence.end()) {
      const auto pieces = std::ranges::count_if(it->second, [&](const auto& piece) { return piece.first == person; });
      bonus += static_cast<float>(pieces) * kBonusStep;
    }
  }
  return std::min(bonus, kMaxBonus);
}

std::vector<Fused> fuse(std::vector<gallery::Candidate> candidates, const Hints& hints,
                        std::string_view speaker_key) {
  std::vector<Fused> fused;
  fused.reserve(candidates.size());
  for (auto& c : candidates) {
    const PersonId* person = c.owner.as_person();
    const float score = person ? c.score + hints.bonus(speaker_key, *person) : c.score;
    fused.push_back(Fused{std::move(c.owner), c.score, score, c.same_channel});
  }
  std::ranges::stable_sort(fused, best_first<Fused>);
  return fused;
}

VoiceMargin voice_margin(std::span<const Fused> fused, const OwnerRef& owner) {
  const auto mine = std::ranges::find_if(fused, [&](const Fused& f) { return f.owner == owner; });
  if (mine == fused.end()) return {};
  const Fused* strongest_other = nullptr;
  for (const auto& f : fused) {
    if (f.owner == owner) continue;
    if (!strongest_other || f.voice > strongest_other->voice ||
        (f.voice == strongest_other->voice && f.owner < strongest_other->owner))
      strongest_other = &f;
  }
  if (!strongest_other) return {mine->voice, std::nullopt};
  return {mine->voice - strongest_other->voice, strongest_other->owner};
}

}  // namespace qarn_identity::score
