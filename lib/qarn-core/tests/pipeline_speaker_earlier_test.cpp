#include <gtest/gtest.h>

#include <limits>

#include "pipeline/speakers/earlier.hpp"
#include "qarn_identity/similarity.hpp"
#include "voiceprints_support.hpp"

namespace qarn_core::pipeline::speakers {
namespace earlier_test {

using qarn_identity::Assignee;
using qarn_identity::OwnerRef;
using qarn_identity::PersonId;
using qarn_identity::assign::Assignment;
using qarn_identity::assign::Decision;
using repo::TrackKind;

constexpr std::uint64_t kMinute = 60000;
constexpr std::string_view kSpace = "titanet-large-v1";
const std::vector<float> kVoice{1.0f, 0.0f};
const std::vector<float> kOtherVoice{0.0f, 1.0f};
// Against kVoice: cosine exactly 0.69999f, and the next float below it.
const std::vector<float> kVoiceAtThreshold{0.7f, 0.714162827f};
const std::vector<float> kVoiceJustBelow{0.7f, 0.714162946f};

Clustered heard(TrackKind kind, std::vector<Span> spans, std::vector<float> voice = {}) {
  return Clustered{SpeakerPlan{"provisional", std::move(spans), {}, 0, kind}, std::move(voice)};
}

std::vector<std::string> keys_of(const std::vector<Clustered>& clusters) {
  std::vector<std::string> out;
  for (const auto& c : clusters) out.push_back(c.plan.key);
  return out;
}

// What the stage would gather from a meeting whose only traces are these
// stored spans.
EarlierKeys spoken(std::map<std::string, std::vector<Span>> spans) {
  EarlierKeys earlier;
  for (const auto& [key, unused] : spans) earlier.known_keys.push_back(key);
  earlier.earlier_spans = std::move(spans);
  return earlier;
}

class RekeyTest : public voiceprints::VoiceprintsFixture {
 protected:
  void remember_voice(const std::string& key, std::vector<float> voice, std::string_view space = kSpace) {
    auto put = tx([&](Conn& conn) {
      return vault_->put_cluster_embedding_in(conn, voiceprints::ClusterEmbedding{.meeting_id = meeting_,
                                                                                 .speaker_key = key,
                                                                                 .speech_ms = 20000,
                                                                                 .space = std::string(space),
                                                                                 .embedding = std::move(voice),
                                                                                 .created_at = 1});
    });
    ASSERT_TRUE(put && *put);
  }

  Result<RekeyResult> run(const EarlierKeys& earlier, std::vector<Clustered>& clusters,
                          const std::vector<TrackKind>& kinds = {TrackKind::Mic},
                          const std::optional<std::string>& space = std::string(kSpace)) {
    return tx([&](Conn& conn) { return rekey(*vault_, conn, RekeyInput{meeting_, kinds, space}, earlier, clusters); });
  }

  // The clusters' keys after a run that must succeed.
  std::vector<std::string> rekeyed(const EarlierKeys& earlier, std::vector<Clustered> clusters,
                                   const std::vector<TrackKind>& kinds = {TrackKind::Mic},
                                   const std::optional<std::string>& space = std::string(kSpace)) {
    auto done = run(earlier, clusters, kinds, space);
    EXPECT_TRUE(done) << done.error().debug();
    return keys_of(clusters);
  }

  const std::string meeting_ = "m1";
};

TEST_F(RekeyTest, FirstRunNumbersEachTrackFromZeroInClusterOrder) {
  std::vector<Clustered> clusters{heard(TrackKind::Mic, {{0, 1000}}), heard(TrackKind::System, {{0, 1000}}),
                                  heard(TrackKind::Mic, {{2000, 3000}}), heard(TrackKind::Mixed, {{0, 500}}),
                                  heard(TrackKind::System, {{5000, 6000}})};
  auto done = run({}, clusters, {TrackKind::Mic, TrackKind::System, TrackKind::Mixed});
  ASSERT_TRUE(done) << done.error().debug();
  EXPECT_EQ(keys_of(clusters), (std::vector<std::string>{"mic:0", "sys:0", "mic:1", "mix:0", "sys:1"}));
  EXPECT_TRUE(done->held_keys.empty());
  EXPECT_TRUE(done->held_tracks.empty());
}

TEST_F(RekeyTest, AClusterLeftOutOfTheRunsTracksKeepsItsKey) {
  EXPECT_EQ(rekeyed({}, {heard(TrackKind::Mic, {{0, 1000}}), heard(TrackKind::System, {{0, 1000}})}),
            (std::vector<std::string>{"mic:0", "provisional"}));
}

TEST_F(RekeyTest, AClusterTakesTheNumberOfTheSpeakerWhoseTalkItCovers) {
  remember_voice("mic:3", kVoice);
  struct Case {
    const char* name;
    std::vector<Span> old_spans;
    std::vector<Span> new_spans;
    std::vector<float> new_voice;
    bool carries;
  } cases[] = {
      {"10:00-10:20 heard again as 10:01-10:21", {{10 * kMinute, 20 * kMinute}}, {{11 * kMinute, 21 * kMinute}}, {}, true},
      {"shares exactly half of the union", {{1000, 2000}}, {{0, 2000}}, {}, true},
      {"shares just under half", {{1000, 2000}}, {{0, 2001}}, {}, false},
      {"only touches", {{1000, 2000}}, {{2000, 3000}}, {}, false},
      {"stored spans out of order, overlapping and reversed", {{1500, 2000}, {9000, 8000}, {1000, 1600}}, {{0, 2000}},
       {}, true},
      {"sounds alike", {{0, 1000}}, {{0, 1000}}, kVoiceAtThreshold, true},
      {"sounds different", {{0, 1000}}, {{0, 1000}}, kVoiceJustBelow, false},
  };
  ASSERT_EQ(qarn_identity::cosine(kVoiceAtThreshold, kVoice), 0.69999f);
  ASSERT_LT(qarn_identity::cosine(kVoiceJustBelow, kVoice), 0.69999f);
  for (const auto& c : cases) {
    auto earlier = spoken({{"mic:3", c.old_spans}});
    earlier.known_keys.insert(earlier.known_keys.end(), {"sys:9", "you", "mic:x"});
    EXPECT_EQ(rekeyed(earlier, {heard(TrackKind::Mic, c.new_spans, c.new_voice)}),
              std::vector<std::string>{c.carries ? "mic:3" : "mic:4"})
        << c.name;
  }
  // The voice does not matter to a speaker nobody decided about when a side has none.
  EXPECT_EQ(rekeyed(spoken({{"mic:3", {{0, 1000}}}}), {heard(TrackKind::Mic, {{0, 1000}}, kOtherVoice)}, {TrackKind::Mic},
                    std::nullopt),
            std::vector<std::string>{"mic:3"});
}

TEST_F(RekeyTest, EachEarlierNumberGoesToOneClusterAndTheRestGoAboveEveryNumberUsed) {
  struct Case {
    const char* name;
    std::map<std::string, std::vector<Span>> old_spans;
    std::vector<std::vector<Span>> new_spans;
    std::vector<std::string> keys;
  } cases[] = {
      {"the higher share keeps the number, the other skips the free mic:2",
       {{"mic:1", {{0, 10000}}}, {"mic:4", {{90000, 91000}}}},
       {{{0, 6000}}, {{0, 9000}}},
       {"mic:5", "mic:1"}},
      {"equal shares: the earlier cluster", {{"mic:1", {{0, 10000}}}}, {{{0, 5000}}, {{5000, 10000}}}, {"mic:1", "mic:2"}},
      {"one cluster over two speakers equally: the lower number",
       {{"mic:2", {{4000, 8000}}}, {"mic:1", {{0, 4000}}}},
       {{{0, 8000}}},
       {"mic:1"}},
      {"one cluster over two speakers: the larger share",
       {{"mic:1", {{0, 3000}}}, {"mic:2", {{3000, 8000}}}},
       {{{0, 8000}}},
       {"mic:2"}},
      {"the loser falls back to its next best speaker",
       {{"mic:1", {{0, 4000}}}, {"mic:2", {{4000, 8000}}}},
       {{{0, 4000}}, {{0, 8000}}},
       {"mic:1", "mic:2"}},
      {"mic:7 and mic:07 are one number", {{"mic:07", {{0, 1000}}}, {"mic:7", {{5000, 6000}}}},
       {{{0, 1000}}, {{5000, 6000}}}, {"mic:7", "mic:8"}},
  };
  for (const auto& c : cases) {
    std::vector<Clustered> clusters;
    for (const auto& spans : c.new_spans) clusters.push_back(heard(TrackKind::Mic, spans));
    EXPECT_EQ(rekeyed(spoken(c.old_spans), std::move(clusters)), c.keys) << c.name;
  }
}

TEST_F(RekeyTest, FreshNumbersStartAboveEveryNumberTheTrackEverUsed) {
  struct Case {
    const char* name;
    std::vector<std::string> known;
    std::map<std::string, std::vector<Span>> old_spans;
    std::vector<std::string> keys;
  } cases[] = {
      {"keys of words and questions count; other tracks and other texts do not",
       {"mic:4", "mic:2", "sys:9", "you", "mic:x", "mic:"},
       {},
       {"mic:5", "mic:6"}},
      {"read as numbers", {"mic:07", "mic:+3"}, {}, {"mic:8", "mic:9"}},
      {"an earlier speaker's spans count even when its key was not listed", {}, {{"mic:6", {{50000, 60000}}}},
       {"mic:7", "mic:8"}},
      {"at the top of the range, the lowest number never used", {"mic:0", "mic:4294967294"}, {},
       {"mic:4294967295", "mic:1"}},
  };
  for (const auto& c : cases) {
    EarlierKeys earlier;
    earlier.known_keys = c.known;
    earlier.earlier_spans = c.old_spans;
    EXPECT_EQ(rekeyed(earlier, {heard(TrackKind::Mic, {{0, 1000}}), heard(TrackKind::Mic, {{2000, 3000}})}), c.keys)
        << c.name;
  }
}

// mic:2 is the speaker the user decided about; mic:5 and mic:6 talked too.
TEST_F(RekeyTest, ADecidedSpeakerPassesItsNumberOnlyToAClusterThatIsPlainlyThem) {
  struct Case {
    const char* name;
    bool confirmed;  // otherwise rejected: protected, but not confirmed
    std::vector<Span> new_spans;
    std::vector<float> new_voice;
    bool carries;
  } cases[] = {
      {"confirmed: covers the speaker, same voice", true, {{0, 10000}}, kVoice, true},
      {"confirmed: 80% of its own talk inside", true, {{0, 10000}, {30000, 32500}}, kVoice, true},
      {"confirmed: less than 80% of its own talk inside", true, {{0, 10000}, {30000, 32501}}, kVoice, false},
      {"confirmed: 80% of the speaker's talk", true, {{2000, 10000}}, kVoice, true},
      {"confirmed: less than 80% of the speaker's talk", true, {{2001, 10000}}, kVoice, false},
      {"confirmed: 1499 ms of one span of mic:5", true, {{0, 11499}}, kVoice, true},
      {"confirmed: 1500 ms of one span of mic:5", true, {{0, 11500}}, kVoice, false},
      {"confirmed: under a quarter of mic:6's talk", true, {{0, 10000}, {20000, 20499}}, kVoice, true},
      {"confirmed: a quarter of mic:6's talk", true, {{0, 10000}, {20000, 20500}}, kVoice, false},
      {"confirmed: voice at the threshold", true, {{0, 10000}}, kVoiceAtThreshold, true},
      {"confirmed: voice just below", true, {{0, 10000}}, kVoiceJustBelow, false},
      {"confirmed: no embedding on the cluster", true, {{0, 10000}}, {}, false},
      {"rejected: less than 80% of its own talk inside", false, {{0, 10000}, {30000, 32501}}, {}, false},
      {"rejected: 70% of the speaker's talk is enough", false, {{3000, 10000}}, {}, true},
      {"rejected: a 1500 ms stretch of mic:5 is no bar", false, {{0, 11500}}, {}, true},
      {"rejected: a quarter of mic:6's talk", false, {{0, 10000}, {20000, 20500}}, {}, false},
      {"rejected: no voice on the cluster", false, {{0, 10000}}, {}, true},
      {"rejected: another voice", false, {{0, 10000}}, kOtherVoice, false},
  };
  remember_voice("mic:2", kVoice);
  for (const auto& c : cases) {
    auto earlier = spoken({{"mic:2", {{0, 10000}}},
                           {"mic:5", {{10000, 11500}, {50000, 60000}}},
                           {"mic:6", {{20000, 20500}, {70000, 71500}}}});
    earlier.protected_keys = {"mic:2"};
    if (c.confirmed) earlier.confirmed = {"mic:2"};
    EXPECT_EQ(rekeyed(earlier, {heard(TrackKind::Mic, c.new_spans, c.new_voice)}),
              std::vector<std::string>{c.carries ? "mic:2" : "mic:7"})
        << c.name;
  }
}

TEST_F(RekeyTest, AConfirmedSpeakerWithoutAVoiceOfThisRunsSpaceIsNotCarried) {
  remember_voice("mic:2", kVoice, "another-model");
  auto earlier = spoken({{"mic:2", {{0, 10000}}}});
  earlier.protected_keys = earlier.confirmed = {"mic:2"};
  const std::vector<Clustered> clusters{heard(TrackKind::Mic, {{0, 10000}}, kVoice)};
  EXPECT_EQ(rekeyed(earlier, clusters), std::vector<std::string>{"mic:3"});
  EXPECT_EQ(rekeyed(earlier, clusters, {TrackKind::Mic}, std::nullopt), std::vector<std::string>{"mic:3"});
  remember_voice("mic:2", kVoice);
  EXPECT_EQ(rekeyed(earlier, clusters), std::vector<std::string>{"mic:2"});
}

TEST_F(RekeyTest, ATrackIsHeldWhileAVoiceOffSpeakerMayHideInIt) {
  remember_voice("mic:1", kVoice);
  struct Case {
    const char* name;
    std::set<std::string> voice_off;
    std::set<std::string> held_prefixes;
    std::set<std::string> kept_confirmed;
    std::vector<TrackKind> held_tracks;
    std::set<std::string> held_keys;
  } cases[] = {
      {"nobody keeps no voice", {}, {}, {}, {}, {}},
      {"the voice-off speaker is inherited", {"mic:1"}, {}, {}, {}, {}},
      {"a voice-off speaker with no talk stored: every cluster of its track, the fresh one too",
       {"mic:3"},
       {},
       {},
       {TrackKind::Mic},
       {"mic:0", "mic:1", "mic:4"}},
      {"a speaker confirmed as somebody who keeps voice is not held",
       {"mic:3"},
       {},
       {"mic:1"},
       {TrackKind::Mic},
       {"mic:0", "mic:4"}},
      {"a held track stays held", {}, {"sys"}, {}, {TrackKind::System}, {"sys:0"}},
      {"tracks in processing order", {"mic:3"}, {"sys"}, {}, {TrackKind::Mic, TrackKind::System},
       {"mic:0", "mic:1", "mic:4", "sys:0"}},
      {"a voice-off speaker of a track not in this run", {"mix:0"}, {"mix"}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    auto earlier = spoken({{"mic:0", {{0, 10000}}}, {"mic:1", {{20000, 30000}}}, {"sys:0", {{0, 5000}}}});
    earlier.known_keys.push_back("mic:3");
    earlier.voice_off = c.voice_off;
    earlier.held_prefixes = c.held_prefixes;
    earlier.kept_confirmed = c.kept_confirmed;
    earlier.protected_keys = c.voice_off;
    for (const auto& key : c.kept_confirmed) earlier.protected_keys.insert(key), earlier.confirmed.insert(key);
    std::vector<Clustered> clusters{heard(TrackKind::Mic, {{0, 10000}}), heard(TrackKind::Mic, {{20000, 30000}}, kVoice),
                                    heard(TrackKind::Mic, {{40000, 50000}}), heard(TrackKind::System, {{0, 5000}})};
    auto done = run(earlier, clusters, {TrackKind::Mic, TrackKind::System});
    ASSERT_TRUE(done) << done.error().debug();
    EXPECT_EQ(keys_of(clusters), (std::vector<std::string>{"mic:0", "mic:1", "mic:4", "sys:0"})) << c.name;
    EXPECT_EQ(done->held_tracks, c.held_tracks) << c.name;
    EXPECT_EQ(done->held_keys, c.held_keys) << c.name;
  }
}

TEST_F(RekeyTest, AnUnreadableEmbeddingCacheEndsTheRun) {
  exec("DROP TABLE cluster_embeddings");
  std::vector<Clustered> clusters{heard(TrackKind::Mic, {{0, 1000}})};
  EXPECT_FALSE(run({}, clusters));
  EXPECT_EQ(keys_of(clusters), std::vector<std::string>{"provisional"});
}

Assignment assigned(std::string key, Decision decision, std::optional<Assignee> assignee) {
  Assignment a;
  a.speaker_key = std::move(key);
  a.decision = decision;
  a.assignee = std::move(assignee);
  return a;
}

Assignee proposed(std::string label) { return Assignee{Assignee::New{std::move(label)}}; }
Assignee existing(OwnerRef owner) { return Assignee{std::move(owner)}; }

TEST(CarryEarlier, AnUnsureClusterKeepsItsEarlierIdentity) {
  const EarlierIdentity nameless{"I1", "Unknown-0003", std::nullopt};
  const EarlierIdentity named{"I2", "Unknown-0004", "P1"};
  const auto ada = existing(OwnerRef::person(PersonId{"P9"}));
  struct Case {
    const char* name;
    Decision decision;
    std::optional<Assignee> assignee;
    std::optional<EarlierIdentity> earlier;  // none: the earlier row had no identity
    bool decided_key;
    std::optional<Assignee> carried_assignee;
    Decision carried_decision;
  } cases[] = {
      {"short", Decision::Short, std::nullopt, nameless, false, existing(OwnerRef::identity("I1", "Unknown-0003")),
       Decision::Short},
      {"short, named earlier: stays short", Decision::Short, std::nullopt, named, false,
       existing(OwnerRef::identity("I2", "Unknown-0004")), Decision::Short},
      {"new voice, nameless earlier", Decision::NewIdentity, proposed("Unknown-0042"), nameless, false,
       existing(OwnerRef::identity("I1", "Unknown-0003")), Decision::NewIdentity},
      {"new voice, named earlier", Decision::NewIdentity, proposed("Unknown-0042"), named, false,
       existing(OwnerRef::identity("I2", "Unknown-0004")), Decision::Decided},
      {"decided", Decision::Decided, ada, named, false, ada, Decision::Decided},
      {"undecided", Decision::Undecided, ada, named, false, ada, Decision::Undecided},
      {"confirmed or rejected by the user", Decision::Short, std::nullopt, named, true, std::nullopt, Decision::Short},
      {"no earlier identity", Decision::Short, std::nullopt, std::nullopt, false, std::nullopt, Decision::Short},
  };
  for (const auto& c : cases) {
    std::vector<Assignment> assignments{assigned("mic:1", c.decision, c.assignee)};
    const EarlierMap earlier{{"mic:1", Earlier{c.earlier, false}}};
    const std::set<std::string> decided = c.decided_key ? std::set<std::string>{"mic:1"} : std::set<std::string>{};
    carry_earlier(assignments, earlier, decided, 50);
    EXPECT_EQ(assignments[0].assignee, c.carried_assignee) << c.name;
    EXPECT_EQ(assignments[0].decision, c.carried_decision) << c.name;
  }
}

TEST(CarryEarlier, NamelessVoicesAreLabelledInKeyOrder) {
  std::vector<Assignment> assignments{
      assigned("sys:0", Decision::NewIdentity, proposed("Unknown-0001")),
      assigned("mic:2", Decision::NewIdentity, proposed("Unknown-0002")),
      assigned("mic:5", Decision::NewIdentity, proposed("Unknown-0003")),  // carries its earlier identity
      assigned("mic:10", Decision::NewIdentity, proposed("Unknown-0004")),
      assigned("mic:3", Decision::NewIdentity, proposed("Unknown-0005")),  // confirmed by the user
  };
  const EarlierMap earlier{{"mic:5", Earlier{EarlierIdentity{"I5", "Unknown-0006", std::nullopt}, false}},
                           {"mic:2", Earlier{std::nullopt, false}}};
  carry_earlier(assignments, earlier, {"mic:3"}, 7);
  std::vector<std::optional<Assignee>> labels;
  for (const auto& a : assignments) labels.push_back(a.assignee);
  EXPECT_EQ(labels, (std::vector<std::optional<Assignee>>{proposed("Unknown-0009"), proposed("Unknown-0008"),
                                                          existing(OwnerRef::identity("I5", "Unknown-0006")),
                                                          proposed("Unknown-0007"), proposed("Unknown-0005")}));

  // At the top of the range the labels stop instead of wrapping to taken ones.
  constexpr auto kTop = std::numeric_limits<std::uint32_t>::max();
  std::vector<Assignment> at_top{assigned("mic:0", Decision::NewIdentity, proposed("")),
                                 assigned("mic:1", Decision::NewIdentity, proposed(""))};
  carry_earlier(at_top, {}, {}, kTop);
  EXPECT_EQ(at_top[0].assignee, proposed("Unknown-4294967295"));
  EXPECT_EQ(at_top[1].assignee, proposed("Unknown-4294967295"));
}

using EarlierIdentityTest = voiceprints::VoiceprintsFixture;

TEST_F(EarlierIdentityTest, ReadsTheLabelAndPersonOfAnIdentityThatStillExists) {
  const std::string ada = person();
  const std::string named = identity("Unknown-0001", ada);
  const std::string nameless = identity("Unknown-0002");
  exec("INSERT INTO identities (id, label, person_id, created_at) VALUES ('unlabelled', NULL, NULL, 1)");
  struct Case {
    std::string id;
    std::optional<EarlierIdentity> found;
  } cases[] = {
      {named, EarlierIdentity{named, "Unknown-0001", ada}},
      {nameless, EarlierIdentity{nameless, "Unknown-0002", std::nullopt}},
      {"unlabelled", EarlierIdentity{"unlabelled", "", std::nullopt}},
      {"gone", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = db_->with_conn([&](Conn& conn) { return earlier_identity(conn, c.id); });
    ASSERT_TRUE(read) << read.error().debug();
    ASSERT_EQ(read->has_value(), c.found.has_value()) << c.id;
    if (!c.found) continue;
    EXPECT_EQ((*read)->id, c.found->id);
    EXPECT_EQ((*read)->label, c.found->label) << c.id;
    EXPECT_EQ((*read)->person_id, c.found->person_id) << c.id;
  }
  exec("DROP TABLE identities");
  EXPECT_FALSE(db_->with_conn([&](Conn& conn) { return earlier_identity(conn, named); }));
}

}  // namespace earlier_test
}  // namespace qarn_core::pipeline::speakers
