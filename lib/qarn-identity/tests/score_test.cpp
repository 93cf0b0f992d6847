#include "qarn_identity/score.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qarn_identity::score {
namespace {

OwnerRef person_owner(const char* id) { return OwnerRef::person(PersonId{id}); }

std::vector<std::string> ids_of(const std::vector<Fused>& fused) {
  std::vector<std::string> ids;
  for (const auto& f : fused) ids.push_back(f.owner.id());
  return ids;
}

TEST(HintBonus, EarnsFivePointsPerHintUpToTen) {
  Hints hints;
  hints.people = {PersonId{"in-set"}};
  hints.evidence["mic:0"] = {{PersonId{"in-set"}, EvidenceKind::Attendee},
                             {PersonId{"in-set"}, EvidenceKind::AddressedByName},
                             {PersonId{"named"}, EvidenceKind::Attendee}};
  hints.evidence["mic:1"] = {{PersonId{"in-set"}, EvidenceKind::Attendee}};
  hints.evidence["sys:0"] = {{PersonId{"elsewhere"}, EvidenceKind::Attendee}};
  struct Case {
    const char* key;
    const char* person;
    float bonus;
  } cases[] = {
      {"mic:0", "in-set", 0.1f},  // 0.05 + 2 x 0.05, capped
      {"mic:1", "in-set", 0.1f},  {"mic:2", "in-set", 0.05f},  {"mic:0", "named", 0.05f},
      {"mic:0", "elsewhere", 0.0f},  // evidence under another key earns nothing here
      {"mic:0", "nobody", 0.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(hints.bonus(c.key, PersonId{c.person}), c.bonus) << c.key << " " << c.person;
}

TEST(Fuse, DefaultHintsKeepTheVoiceOrder) {
  const auto fused = fuse({{person_owner("b"), 0.9f, true}, {person_owner("a"), 0.4f, false}}, Hints{}, "mic:0");
  ASSERT_EQ(fused.size(), 2u);
  for (const auto& f : fused) EXPECT_EQ(f.score, f.voice);
  EXPECT_EQ(ids_of(fused), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(fused[0].same_channel);
}

TEST(Fuse, OnlyPeopleEarnTheBonusAndTiesGoByOwner) {
  Hints hints;
  hints.people = {PersonId{"x"}, PersonId{"b"}};
  const auto fused = fuse({{OwnerRef::identity("x", "Unknown-0001"), 0.7f, true},
                           {person_owner("c"), 0.7f, true},
                           {person_owner("b"), 0.65f, true}},
                          hints, "mic:0");
  // b rises to 0.70 with its bonus; the identity named like a hinted person does not.
  EXPECT_EQ(ids_of(fused), (std::vector<std::string>{"b", "c", "x"}));
  EXPECT_EQ(fused[2].score, 0.7f);
}

TEST(VoiceMargin, ComparesVoicesNotFusedScores) {
  Hints hints;
  hints.evidence["mic:0"] = {{PersonId{"B"}, EvidenceKind::Attendee}, {PersonId{"B"}, EvidenceKind::Attendee}};
  const auto fused = fuse({{person_owner("A"), 0.80f, true}, {person_owner("B"), 0.75f, true}}, hints, "mic:0");
  EXPECT_EQ(ids_of(fused), (std::vector<std::string>{"B", "A"}));
  EXPECT_FLOAT_EQ(fused[0].score, 0.85f);

  const auto a = voice_margin(fused, person_owner("A"));
  EXPECT_FLOAT_EQ(a.margin, 0.05f);
  EXPECT_EQ(a.runner_up, person_owner("B"));
  const auto b = voice_margin(fused, person_owner("B"));
  EXPECT_FLOAT_EQ(b.margin, -0.05f);
  EXPECT_EQ(b.runner_up, person_owner("A"));

  const auto absent = voice_margin(fused, person_owner("C"));
  EXPECT_EQ(absent.margin, 0.0f);
  EXPECT_FALSE(absent.runner_up);
  const std::vector<Fused> single{{person_owner("A"), 0.62f, 0.62f, true}};
  const auto alone = voice_margin(single, person_owner("A"));
  EXPECT_EQ(alone.margin, 0.62f);
  EXPECT_FALSE(alone.runner_up);
}

TEST(VoiceMargin, RunnerUpTieGoesToTheSmallerOwner) {
  const std::vector<Fused> fused{{person_owner("me"), 0.9f, 0.9f, true},
                                 {OwnerRef::identity("a", "Unknown-0001"), 0.5f, 0.5f, true},
                                 {person_owner("z"), 0.5f, 0.5f, true}};
  // The identity's label does not matter for finding the owner.
  EXPECT_EQ(voice_margin(fused, OwnerRef::identity("a", "renamed")).runner_up, person_owner("me"));
  EXPECT_EQ(voice_margin(fused, person_owner("me")).runner_up, person_owner("z"));
}

}  // namespace
}  // namespace qarn_identity::score
