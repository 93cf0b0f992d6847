// Speaker staging against a real library: the run's clusters become the
// meeting's speakers in one transaction, keeping keys, names, holds and
// answered questions of earlier runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline_speaker_support.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

using qarn_test::close_voice;
using qarn_test::voice_from_seed;
using qarn_identity::Channel;
using qarn_identity::SampleSource;
using repo::SpeakerState;
using repo::TrackKind;
using testing_support::SpeakerMeeting;

class SpeakerStaging : public SpeakerMeeting {};

TEST_F(SpeakerStaging, AFirstRunWithoutVoicesStoresShortSpeakersTheirSpansWordsAndTurns) {
  words(TrackKind::Mic, {{1000, "you"}, {9000, "you"}});
  auto outcome = stage_run(input({cluster(TrackKind::Mic, 0, {{0, 5000}}), cluster(TrackKind::Mic, 1, {{8000, 12000}})}));
  ASSERT_TRUE(outcome) << outcome.error().debug();
  EXPECT_EQ(*outcome, (Outcome{.speakers = 2}));
  const auto stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  for (const auto& row : stored) {
    EXPECT_EQ(row.state, SpeakerState::Short) << row.speaker_key;
    EXPECT_EQ(row.track_kind, TrackKind::Mic);
  }
  EXPECT_EQ(stored[1].speech_ms, 4000);
  EXPECT_EQ(word_keys(TrackKind::Mic), (std::vector<std::string>{"mic:0", "mic:1"}));
  EXPECT_EQ(shell("SELECT speaker_key || '=' || spans FROM speaker_spans ORDER BY speaker_key;"),
            "mic:0=0-5000\nmic:1=8000-12000\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM turns WHERE meeting_id = ?1", {meeting_}), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
}

TEST_F(SpeakerStaging, AReRunPassesEachKeyToTheClusterThatCoversItsTalk) {
  // Earlier: mic:3 talked 10:00-10:20; the meeting once used number 7.
  exec("INSERT INTO speaker_spans (meeting_id, speaker_key, spans) VALUES (?1, 'mic:3', '600000-620000')", {meeting_});
  speaker(meeting_, "mic:3", std::nullopt, std::nullopt, "short");
  exec("INSERT INTO questions (id, meeting_id, speaker_key, rank, state, created_at) "
       "VALUES ('q', ?1, 'mic:7', 1, 'answered', 1)",
       {meeting_});
  words(TrackKind::Mic, {{616000, "mic:3"}, {700000, ""}});
  // Two new clusters on mic:3's talk: the closer one keeps the number, the
  // other takes one above every number the meeting ever used.
  auto outcome = stage_run(input({cluster(TrackKind::Mic, 0, {{601000, 621000}}),
                                  cluster(TrackKind::Mic, 1, {{600000, 615000}, {699000, 702000}})}));
  ASSERT_TRUE(outcome) << outcome.error().debug();
  EXPECT_EQ(keys(), (std::vector<std::string>{"mic:3", "mic:8"}));
  EXPECT_EQ(word_keys(TrackKind::Mic), (std::vector<std::string>{"mic:3", "mic:8"}));
}

TEST_F(SpeakerStaging, AConfirmedSpeakerWithWordsThatNoClusterKeepsRefusesTheWholeRun) {
  const auto ada = person();
  speaker(meeting_, "mic:1", ada, std::nullopt, "confirmed");
  exec("INSERT INTO speaker_spans (meeting_id, speaker_key, spans) VALUES (?1, 'mic:1', '0-20000')", {meeting_});
  words(TrackKind::Mic, {{1000, "mic:1"}});
  const auto before = dump();
  auto outcome = stage_run(input({cluster(TrackKind::Mic, 0, {{50000, 60000}})}));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message(), "invalid: " + std::string(kConfirmedNameLost));
  EXPECT_EQ(dump(), before);
}

TEST_F(SpeakerStaging, AFailureMidwayLeavesTheLibraryAsItWas) {
  words(TrackKind::Mic, {{1000, "you"}});
  // Speaker rows are written before spans; the spans fail.
  exec("CREATE TRIGGER fail_spans BEFORE INSERT ON speaker_spans BEGIN SELECT RAISE(ABORT, 'disk on fire'); END");
  const auto before = dump();
  auto outcome = stage_run(input({cluster(TrackKind::Mic, 0, {{0, 5000}})}));
  ASSERT_FALSE(outcome);
  EXPECT_NE(outcome.error().message().find("disk on fire"), std::string::npos) << outcome.error().message();
  EXPECT_EQ(dump(), before);
}

// Somebody whose voice may not be kept: a gallery person the clusters would
// otherwise be matched to and sampled from.
class SpeakerStagingConsent : public SpeakerStaging {
 protected:
  void SetUp() override {
    SpeakerStaging::SetUp();
    if (HasFatalFailure()) return;
    bob_ = person();
    for (int i = 0; i < 3; ++i) {
      add(sample_of(as_person(bob_), close_voice(voice_, 10 + i), 100 + i, SampleSource::Confirmed, Channel::Mic,
                    "other", "mic:0"));
    }
    words(TrackKind::Mic, {{1000, "mic:2"}, {100000, ""}, {200000, ""}});
  }

  std::vector<Clustered> bob_clusters() {
    return {cluster(TrackKind::Mic, 0, {{100000, 140000}}, close_voice(voice_, 1)),
            cluster(TrackKind::Mic, 1, {{200000, 220000}}, voice_from_seed(77))};
  }

  std::vector<float> voice_ = voice_from_seed(5);
  std::string bob_;
};

TEST_F(SpeakerStagingConsent, WithoutAHoldTheMatchedVoiceIsSampledAndCached) {
  auto outcome = stage_run(input(bob_clusters()));
  ASSERT_TRUE(outcome) << outcome.error().debug();
  EXPECT_EQ(outcome->samples, 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE source = 'auto'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_speakers WHERE state = 'auto' AND person_id = ?1", {bob_}), 1);
}

TEST_F(SpeakerStagingConsent, AnUninheritedSpeakerWhoKeepsNoVoiceHoldsEveryClusterOfItsTrack) {
  // mic:2 was somebody who keeps no voice; no new cluster covers its talk,
  // so any new cluster, freshly numbered or not, may be that voice.
  const auto carol = person(false);
  speaker(meeting_, "mic:2", carol, std::nullopt, "auto");
  exec("INSERT INTO speaker_spans (meeting_id, speaker_key, spans) VALUES (?1, 'mic:2', '0-5000')", {meeting_});
  auto outcome = stage_run(input(bob_clusters()));
  ASSERT_TRUE(outcome) << outcome.error().debug();
  EXPECT_EQ(shell("SELECT track_kind FROM meeting_voice_holds;"), "mic\n");
  EXPECT_EQ(shell("SELECT speaker_key || ':' || voice_hold FROM meeting_speakers ORDER BY speaker_key;"),
            "mic:2:0\nmic:3:1\nmic:4:1\n");
  EXPECT_EQ(outcome->samples, 0u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voice_samples WHERE source = 'auto'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
  // The opted-out speaker's row and spans stay as they were.
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_speakers WHERE speaker_key = 'mic:2' AND person_id = ?1", {carol}), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM speaker_spans WHERE speaker_key = 'mic:2'"), 1);

  // The track stays held on the next run.
  auto again = stage_run(input(bob_clusters()));
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_speakers WHERE voice_hold = 1"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
}

TEST_F(SpeakerStaging, ARejectedSpeakerKeepsItsRowAndNeverGetsACachedVoice) {
  speaker(meeting_, "mic:0", person(), std::nullopt, "rejected");
  exec("INSERT INTO speaker_spans (meeting_id, speaker_key, spans) VALUES (?1, 'mic:0', '0-30000')", {meeting_});
  words(TrackKind::Mic, {{1000, "mic:0"}});
  auto outcome = stage_run(input({cluster(TrackKind::Mic, 0, {{0, 30000}}, voice_from_seed(3))}));
  ASSERT_TRUE(outcome) << outcome.error().debug();
  ASSERT_EQ(rows().size(), 1u);
  EXPECT_EQ(rows()[0].state, SpeakerState::Rejected);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
}

TEST_F(SpeakerStaging, NewVoicesGetAtMostThreeQuestionsAndOnlyAskedOnesAnIdentity) {
  std::vector<Clustered> clusters;
  std::vector<std::pair<std::int64_t, std::string>> said;
  for (std::uint32_t i = 0; i < 5; ++i) {
    const std::uint64_t start = 100000ull * i;
    // Longer talk asks first.
    clusters.push_back(cluster(TrackKind::Mic, i, {{start, start + 20000 + 1000 * i}}, voice_from_seed(100 + i)));
    said.emplace_back(static_cast<std::int64_t>(start) + 1000, "");
  }
  words(TrackKind::Mic, said);
  exec("INSERT INTO questions (id, meeting_id, speaker_key, rank, state, created_at) VALUES "
       "('a', ?1, 'mic:9', 1, 'answered', 1), ('s', ?1, 'mic:8', 1, 'skipped', 1), ('o', ?1, 'mic:0', 1, 'open', 1)",
       {meeting_});
  auto outcome = stage_run(input(clusters));
  ASSERT_TRUE(outcome) << outcome.error().debug();
  EXPECT_EQ(outcome->questions, 3u);
  EXPECT_EQ(shell("SELECT id || ':' || state FROM questions WHERE state != 'open' ORDER BY id;"),
            "a:answered\ns:skipped\n");
  EXPECT_EQ(count("SELECT COUNT(*) FROM questions WHERE state = 'open'"), 3);
  // Every asked speaker names its fresh identity; the other two have none.
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_speakers s JOIN questions q ON q.speaker_key = s.speaker_key "
                  "JOIN identities i ON i.id = s.identity_id WHERE q.state = 'open' AND i.label LIKE 'Unknown-%'"),
            3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM meeting_speakers WHERE identity_id IS NULL AND state = 'unknown'"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM identities"), 3);

  // A re-run keeps the answered and skipped questions and replaces the open ones.
  auto again = stage_run(input(clusters));
  ASSERT_TRUE(again) << again.error().debug();
  EXPECT_EQ(count("SELECT COUNT(*) FROM questions WHERE state != 'open'"), 2);
  EXPECT_LE(count("SELECT COUNT(*) FROM questions WHERE state = 'open'"), 3);
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers
