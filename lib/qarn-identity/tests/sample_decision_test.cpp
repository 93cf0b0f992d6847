#include "qarn_identity/assign/sample_decision.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace qarn_identity::assign {
namespace {

const SampleContext kNow{"meet-1", 5000};

// A voice at the given cosine to (1, 0, 0), leaning into the third axis.
std::vector<float> voice_at(double similarity) {
  return {static_cast<float>(similarity), 0.0f, static_cast<float>(std::sqrt(1 - similarity * similarity))};
}

OwnerRef ann() { return OwnerRef::person(PersonId{"ann"}); }

// Stored samples of one owner, each a millisecond newer than the last.
struct StoredSamples {
  std::vector<gallery::GallerySample> samples;

  StoredSamples& add(const OwnerRef& owner, std::size_t count, Channel channel = Channel::Mic,
                     SampleSource source = SampleSource::Auto, std::vector<float> embedding = {1, 0, 0}) {
    for (std::size_t i = 0; i < count; ++i) {
      const auto n = samples.size();
      gallery::GallerySample s{.id = "s" + std::to_string(100 + n), .embedding = embedding, .meeting_id = "old",
                               .cluster_key = "mic:0", .owner = owner};
      s.created_at = static_cast<std::int64_t>(n);
      s.weight = 1.0f;
      s.source = source;
      s.channel = channel;
      samples.push_back(std::move(s));
    }
    return *this;
  }
  gallery::Gallery gallery() const { return gallery::Gallery::from_samples(samples); }
};

ClusterInput cluster_of(std::vector<float> voice, std::uint64_t speech_ms = 40000, Channel channel = Channel::Mic) {
  return ClusterInput{"mic:0", std::move(voice), speech_ms, channel};
}

SampleBasis automatic(Decision decision, std::optional<Assignee> assignee = Assignee{ann()}) {
  return {SampleBasis::Auto{Assignment{.speaker_key = "mic:0", .assignee = std::move(assignee), .decision = decision}}};
}

TEST(SampleDecision, NeedsThirtySecondsOfSpeech) {
  const auto gallery = StoredSamples{}.gallery();
  for (const auto& [speech_ms, stored] : {std::pair{29999u, false}, std::pair{30000u, true}}) {
    const auto out = enroll_decision({SampleBasis::Confirmed{ann()}}, cluster_of({1, 0, 0}, speech_ms), kNow, gallery);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->has_value(), stored) << speech_ms;
  }
  const auto out = enroll_decision({SampleBasis::Confirmed{ann()}}, cluster_of({1, 0, 0}), kNow, gallery);
  EXPECT_EQ(**out, (NewSampleSpec{.owner = Assignee{ann()}, .source = SampleSource::Confirmed, .weight = 1.0f,
                                  .channel = Channel::Mic, .embedding = {1, 0, 0}, .meeting_id = "meet-1",
                                  .cluster_key = "mic:0", .created_at = 5000}));
}

TEST(SampleDecision, ConfirmedNameIsCheckedOnceThreeSamplesExist) {
  struct Case {
    const char* name;
    std::size_t stored;
    SampleBasis basis;
    double similarity;
    bool rejected;
  } cases[] = {
      {"two samples: never doubted", 2, {SampleBasis::Confirmed{ann()}}, 0.2, false},
      {"three samples, far off", 3, {SampleBasis::Confirmed{ann()}}, 0.2, true},
      {"three samples, at the threshold", 3, {SampleBasis::Confirmed{ann()}}, 0.25, false},
      {"unchecked", 3, {SampleBasis::ConfirmedUnchecked{ann()}}, 0.2, false},
  };
  for (const auto& c : cases) {
    const auto gallery = StoredSamples{}.add(ann(), c.stored).gallery();
    const auto out = enroll_decision(c.basis, cluster_of(voice_at(c.similarity)), kNow, gallery);
    ASSERT_EQ(!out.has_value(), c.rejected) << c.name;
    if (c.rejected) {
      EXPECT_FLOAT_EQ(out.error().best_similarity, 0.2f);
      EXPECT_EQ(out.error().message(), "voice does not match the stored samples (best similarity 0.20)");
    } else {
      EXPECT_EQ((*out)->weight, 1.0f) << c.name;
    }
  }
}

TEST(SampleDecision, AutomaticSamplesOnlyForClearOrNovelVoices) {
  StoredSamples stored;
  stored.add(ann(), 2);
  const auto gallery = stored.gallery();
  const Assignee fresh{Assignee::New{"Unknown-0004"}};
  struct Case {
    const char* name;
    SampleBasis basis;
    double similarity_to_ann;
    bool stored;
  } cases[] = {
      {"decided", automatic(Decision::Decided), 0.9, true},
      {"undecided", automatic(Decision::Undecided), 0.9, false},
      {"short", automatic(Decision::Short), 0.9, false},
      {"no assignee", automatic(Decision::Decided, std::nullopt), 0.9, false},
      {"new voice, like ann", automatic(Decision::NewIdentity, fresh), 0.56, false},
      {"new voice, like nobody", automatic(Decision::NewIdentity, fresh), 0.54, true},
  };
  for (const auto& c : cases) {
    const auto out = enroll_decision(c.basis, cluster_of(voice_at(c.similarity_to_ann)), kNow, gallery);
    ASSERT_TRUE(out.has_value()) << c.name;
    ASSERT_EQ(out->has_value(), c.stored) << c.name;
    if (!c.stored) continue;
    EXPECT_EQ((*out)->source, SampleSource::Auto) << c.name;
    EXPECT_EQ((*out)->weight, 0.5f) << c.name;
    EXPECT_TRUE((*out)->evicts.empty()) << c.name;
  }
  const auto novel = enroll_decision(automatic(Decision::NewIdentity, fresh), cluster_of(voice_at(0.54)), kNow, gallery);
  EXPECT_EQ((*novel)->owner, fresh);
}

TEST(SampleDecision, AClustersEarlierSamplesAreReplacedOrRespected) {
  StoredSamples stored;
  stored.add(ann(), 3);
  stored.add(OwnerRef::person(PersonId{"bob"}), 1);
  stored.samples[0].meeting_id = "meet-1";  // ann's oldest came from this very cluster
  stored.samples[3].meeting_id = "meet-1";  // so did bob's, from an earlier run's guess
  const auto gallery = stored.gallery();

  const auto out = enroll_decision(automatic(Decision::Decided), cluster_of({1, 0, 0}), kNow, gallery);
  EXPECT_EQ((*out)->replaces, (std::vector<std::string>{"s100", "s103"}));

  // Once the user confirmed this cluster's voice, no guess adds to it.
  stored.samples[3].source = SampleSource::Confirmed;
  EXPECT_EQ(*enroll_decision(automatic(Decision::Decided), cluster_of({1, 0, 0}), kNow, stored.gallery()),
            std::nullopt);
}

TEST(SampleDecision, EvictsOldestAutomaticSamplesButKeepsEveryChannel) {
  StoredSamples at_limit;
  at_limit.add(ann(), 1, Channel::Mic, SampleSource::Confirmed).add(ann(), 19);
  const auto one = enroll_decision(automatic(Decision::Decided), cluster_of({1, 0, 0}), kNow, at_limit.gallery());
  EXPECT_EQ((*one)->evicts, (std::vector<std::string>{"s101"}));

  // The oldest sample is the only one heard on the system track.
  StoredSamples crowded;
  crowded.add(ann(), 1, Channel::System).add(ann(), 24);
  const auto many = enroll_decision({SampleBasis::Confirmed{ann()}}, cluster_of({1, 0, 0}), kNow, crowded.gallery());
  EXPECT_EQ((*many)->evicts, (std::vector<std::string>{"s101", "s102", "s103", "s104", "s105", "s106"}));
}

}  // namespace
}  // namespace qarn_identity::assign
