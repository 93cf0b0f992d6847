#include "qarn_identity/assign.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qarn_identity::assign {
namespace {

constexpr std::size_t kDims = 8;
constexpr std::size_t kNoiseAxis = kDims - 1;

// Owner k's voice is axis k; a cluster at similarity v to it leans the rest
// of the way into the last axis, which no owner uses.
std::vector<float> voice_near(std::size_t axis, double similarity) {
  std::vector<float> v(kDims, 0.0f);
  v[axis] = static_cast<float>(similarity);
  v[kNoiseAxis] = static_cast<float>(std::sqrt(1 - similarity * similarity));
  return v;
}

// Two samples per owner, so no single-sample penalty blurs the numbers.
void add_owner(std::vector<gallery::GallerySample>& samples, const OwnerRef& owner, std::size_t axis,
               Channel channel = Channel::Mic) {
  for (int i = 0; i < 2; ++i) {
    gallery::GallerySample s{.id = owner.id() + std::to_string(i), .embedding = voice_near(axis, 1.0), .owner = owner};
    s.weight = 1.0f;
    s.channel = channel;
    samples.push_back(std::move(s));
  }
}

OwnerRef someone(const char* id) { return OwnerRef::person(PersonId{id}); }

ClusterInput heard(const char* key, std::vector<float> voice, std::uint64_t speech_ms = 20000,
                   Channel channel = Channel::Mic) {
  return ClusterInput{key, std::move(voice), speech_ms, channel};
}

std::vector<Assignment> assigned(const std::vector<ClusterInput>& clusters,
                                 const std::vector<gallery::GallerySample>& samples, const score::Hints& hints = {}) {
  auto out = assign(clusters, gallery::Gallery::from_samples(samples), hints);
  EXPECT_TRUE(out.has_value());
  return out.value_or(std::vector<Assignment>{});
}

Assignee new_label(const char* label) { return Assignee{Assignee::New{label}}; }

TEST(Assign, ShortClustersAreNeverMatched) {
  std::vector<gallery::GallerySample> samples;
  add_owner(samples, someone("ann"), 0);
  EXPECT_TRUE(assigned({}, samples).empty());
  const auto out = assigned({heard("mic:0", voice_near(0, 1.0), 14999), heard("mic:1", voice_near(0, 1.0), 15000)},
                            samples);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], (Assignment{.speaker_key = "mic:0", .speech_ms = 14999, .decision = Decision::Short}));
  EXPECT_EQ(out[1].decision, Decision::Decided);
  EXPECT_EQ(out[1].assignee, Assignee{someone("ann")});
}

TEST(Assign, VoiceThresholdsHoldAtTheirBoundaries) {
  struct Case {
    double voice;
    Channel owner_heard_on;  // the cluster is on the mic
    Decision decision;
  } cases[] = {
      {0.70, Channel::Mic, Decision::Decided},      {0.6999, Channel::Mic, Decision::Undecided},
      {0.75, Channel::System, Decision::Decided},   {0.7499, Channel::System, Decision::Undecided},
      {0.7499, Channel::Mic, Decision::Decided},    {0.55, Channel::Mic, Decision::Undecided},
      {0.5499, Channel::Mic, Decision::NewIdentity},
  };
  for (const auto& c : cases) {
    std::vector<gallery::GallerySample> samples;
    add_owner(samples, someone("ann"), 0, c.owner_heard_on);
    const auto out = assigned({heard("mic:0", voice_near(0, c.voice))}, samples);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].decision, c.decision) << c.voice << " heard on " << to_text(c.owner_heard_on);
    if (c.decision == Decision::NewIdentity) continue;
    EXPECT_NEAR(out[0].voice, c.voice, 1e-6);
    EXPECT_EQ(out[0].same_channel, c.owner_heard_on == Channel::Mic);
    EXPECT_FLOAT_EQ(out[0].margin, out[0].voice);  // the only owner
  }
}

TEST(Assign, NoOwnerGoesToTwoClusters) {
  std::vector<gallery::GallerySample> samples;
  add_owner(samples, someone("ann"), 0);
  const auto out = assigned({heard("mic:1", voice_near(0, 0.9)), heard("mic:0", voice_near(0, 0.9))}, samples);
  ASSERT_EQ(out.size(), 2u);
  // In the order given; the other cluster is within the lead, so not decided.
  EXPECT_EQ(out[0].speaker_key, "mic:1");
  const Assignment& matched = out[0].decision == Decision::Undecided ? out[0] : out[1];
  const Assignment& other = &matched == &out[0] ? out[1] : out[0];
  EXPECT_EQ(matched.decision, Decision::Undecided);
  EXPECT_EQ(matched.assignee, Assignee{someone("ann")});
  EXPECT_EQ(other.decision, Decision::NewIdentity);
  EXPECT_EQ(other.assignee, new_label("Unknown-0001"));
  EXPECT_EQ(other.rival, someone("ann"));
  EXPECT_EQ(other.score, 0.0f);
}

TEST(Assign, NewLabelsSkipThoseInUseAndFollowSpeakerKeys) {
  std::vector<gallery::GallerySample> samples;
  add_owner(samples, OwnerRef::identity("id1", "Unknown-0001"), 0);
  // Voices far from the identity, given out of key order.
  const auto out = assigned({heard("sys:0", voice_near(1, 1.0), 20000, Channel::System), heard("mic:0", voice_near(2, 1.0))},
                            samples);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].assignee, new_label("Unknown-0002"));
  EXPECT_EQ(out[0].assignee, new_label("Unknown-0003"));

  score::Hints from_seven;
  from_seven.next_unknown = 7;
  const auto empty_gallery = assigned({heard("mic:0", voice_near(0, 1.0)), heard("mic:1", voice_near(1, 1.0))}, {}, from_seven);
  EXPECT_EQ(empty_gallery[0].assignee, new_label("Unknown-0007"));
  EXPECT_EQ(empty_gallery[1].assignee, new_label("Unknown-0008"));
  EXPECT_FALSE(empty_gallery[0].rival);
}

TEST(Assign, DeviceOwnerIsDecidedOnlyOnTheMicrophone) {
  std::vector<gallery::GallerySample> samples;
  add_owner(samples, someone("me"), 0);
  score::Hints hints;
  hints.owner = PersonId{"me"};

  // Heard only on the system track: paired, never decided.
  const auto system_only = assigned({heard("sys:0", voice_near(0, 1.0), 20000, Channel::System)}, samples, hints);
  EXPECT_EQ(system_only[0].decision, Decision::Undecided);
  EXPECT_EQ(system_only[0].assignee, Assignee{someone("me")});

  // The echo on the system track does not cost the mic cluster its lead; the
  // first clear mic cluster takes the owner before the matching, so the
  // weaker mic cluster cannot have them.
  const auto out = assigned({heard("sys:0", voice_near(0, 1.0), 20000, Channel::System), heard("mic:1", voice_near(0, 0.8)),
                             heard("mic:0", voice_near(0, 0.6)), heard("mic:2", voice_near(0, 0.95))},
                            samples, hints);
  EXPECT_EQ(out[3].decision, Decision::Decided);
  EXPECT_EQ(out[3].assignee, Assignee{someone("me")});
  for (std::size_t i : {0, 1, 2}) EXPECT_EQ(out[i].decision, Decision::NewIdentity) << out[i].speaker_key;
}

TEST(Assign, HintsMoveTheMatchingButNeverDecide) {
  std::vector<gallery::GallerySample> samples;
  add_owner(samples, someone("ann"), 0);
  add_owner(samples, someone("bob"), 1);
  score::Hints hints;
  hints.people = {PersonId{"ann"}, PersonId{"bob"}};
  hints.evidence["mic:0"] = {{PersonId{"ann"}, score::EvidenceKind::Attendee}};
  // ann's voice is below the floor: however many hints, she is no candidate.
  const auto out = assigned({heard("mic:0", voice_near(0, 0.50))}, samples, hints);
  EXPECT_EQ(out[0].decision, Decision::NewIdentity);
  EXPECT_EQ(out[0].rival, someone("ann"));  // the best fused candidate

  // Both clusters sound like ann; the hints for mic:1 give her to it although
  // mic:0 sounds a little more like her.
  hints.evidence = {{"mic:1", {{PersonId{"ann"}, score::EvidenceKind::AddressedByName}}}};
  hints.people.clear();
  const auto hinted = assigned({heard("mic:0", voice_near(0, 0.92)), heard("mic:1", voice_near(0, 0.90))}, samples, hints);
  EXPECT_EQ(hinted[1].assignee, Assignee{someone("ann")});
  EXPECT_FLOAT_EQ(hinted[1].score, hinted[1].voice + 0.05f);
  EXPECT_EQ(hinted[1].decision, Decision::Undecided);
  EXPECT_EQ(hinted[0].decision, Decision::NewIdentity);
}

}  // namespace
}  // namespace qarn_identity::assign
