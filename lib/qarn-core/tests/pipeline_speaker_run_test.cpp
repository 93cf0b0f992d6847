// A whole attribution run with a scripted engine: which clusters are sent
// for their voice, in which order, and what a bad answer does.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <mutex>

#include "pipeline/speakers/attribution.hpp"
#include "pipeline_speaker_support.hpp"
#include "stub_engine.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

namespace proto = qarn_engine_proto;
using qarn_test::StubEngine;
using qarn_test::voice_from_seed;
using repo::TrackKind;
using testing_support::SpeakerMeeting;

// Answers every voice request with a new voice, in `space` unless the path
// names another, and remembers what was asked.
struct VoiceScript {
  std::mutex mutex;
  std::vector<proto::EmbedReq> asked;
  std::vector<float> override_voice;  // when set, the answer to every request

  std::shared_ptr<StubEngine> engine() {
    auto stub = std::make_shared<StubEngine>();
    stub->on_embed([this](const proto::EmbedReq& req) -> proto::Result<proto::EmbedResult> {
      std::lock_guard lock(mutex);
      asked.push_back(req);
      const std::string space = req.audio_path.find("other-space") != std::string::npos ? "ecapa" : "titanet-large-v1";
      auto voice = override_voice.empty() ? voice_from_seed(asked.size()) : override_voice;
      return proto::EmbedResult{voice, "stub-embed", space, 0};
    });
    return stub;
  }
};

proto::DiarTurn turn(std::uint64_t start, std::uint64_t end, std::uint32_t speaker) { return {start, end, speaker}; }

class SpeakerRun : public SpeakerMeeting {
 protected:
  Result<Outcome> run(std::vector<TrackInput> inputs) {
    // The fixture owns the library; the run only borrows it.
    std::shared_ptr<Db> borrowed(std::shared_ptr<Db>{}, &*db_);
    return block_on(attribute(borrowed, dir_.path(), script_.engine(), meeting_, std::move(inputs)));
  }

  static TrackInput track(TrackKind kind, std::vector<proto::DiarTurn> turns, std::string path = "") {
    if (path.empty()) path = kind == TrackKind::Mic ? "/meeting/mic.flac" : "/meeting/system.flac";
    return TrackInput{path, proto::DiarizeResult{std::move(turns), "stub-diar"}, kind};
  }

  VoiceScript script_;
};

TEST_F(SpeakerRun, OnlyTracksWithAFullVoiceAreEmbeddedAndThenEveryClusterOfFourSeconds) {
  words(TrackKind::Mic, {{1000, "you"}, {21000, "you"}, {31000, "you"}});
  auto outcome = run({track(TrackKind::Mic, {turn(0, 15000, 0), turn(20000, 24000, 1), turn(30000, 33999, 2)})});
  ASSERT_TRUE(outcome) << outcome.error().debug();
  ASSERT_EQ(script_.asked.size(), 2u);
  EXPECT_EQ(script_.asked[0].spans_ms, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 15000}}));
  EXPECT_EQ(script_.asked[1].spans_ms, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{20000, 24000}}));
  EXPECT_EQ(script_.asked[0].audio_path, "/meeting/mic.flac");
}

TEST_F(SpeakerRun, WithoutAFullVoiceNothingIsAskedAndEverySpeakerIsShort) {
  words(TrackKind::Mic, {{1000, "you"}, {21000, "you"}});
  words(TrackKind::System, {{1000, "others"}});
  // Nobody on the microphone has 15 s of clean talk, so nobody there is
  // embedded, and the one who talks most carries the track; the system
  // track's voice alone does not change that.
  auto outcome = run({track(TrackKind::Mic, {turn(0, 14999, 0), turn(20000, 30000, 1)}),
                      track(TrackKind::System, {turn(0, 3000, 0)})});
  ASSERT_TRUE(outcome) << outcome.error().debug();
  EXPECT_TRUE(script_.asked.empty());
  EXPECT_EQ(outcome->speakers, 2u);
  EXPECT_EQ(outcome->folded, 1u);
  EXPECT_EQ(keys(), (std::vector<std::string>{"mic:0", "sys:0"}));
  for (const auto& row : rows()) EXPECT_EQ(row.state, repo::SpeakerState::Short) << row.speaker_key;
  EXPECT_EQ(count("SELECT COUNT(*) FROM cluster_embeddings"), 0);
}

TEST_F(SpeakerRun, BadOrMixedVoicesEndTheRunAndWriteNothing) {
  words(TrackKind::Mic, {{1000, "you"}});
  words(TrackKind::System, {{1000, "others"}});
  const auto before = dump();
  struct Case {
    const char* name;
    std::vector<float> voice;
    std::string system_path;
    const char* error;
  };
  std::vector<float> with_nan = voice_from_seed(9);
  with_nan[17] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> with_inf = voice_from_seed(9);
  with_inf[0] = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"nan", with_nan, "/meeting/system.flac", "invalid: the engine returned a bad embedding"},
      {"infinite", with_inf, "/meeting/system.flac", "invalid: the engine returned a bad embedding"},
      {"two spaces", {}, "/meeting/other-space/system.flac", "invalid: embeddings came from two spaces"},
  };
  for (const auto& c : cases) {
    script_.override_voice = c.voice;
    auto outcome = run({track(TrackKind::Mic, {turn(0, 20000, 0)}),
                        track(TrackKind::System, {turn(30000, 50000, 0)}, c.system_path)});
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().message(), c.error) << c.name;
    EXPECT_EQ(dump(), before) << c.name;
  }
}

TEST_F(SpeakerRun, TheMicrophoneGoesFirstAndItsBleedIsNeitherEmbeddedNorASpeaker) {
  words(TrackKind::Mic, {{1000, "you"}, {31000, "you"}});
  words(TrackKind::System, {{1000, "others"}});
  // The system audio talks 0-20 s; the microphone hears it (cluster 0) and
  // its own speaker at 30-50 s (cluster 1).
  auto outcome = run({track(TrackKind::System, {turn(0, 20000, 0)}),
                      track(TrackKind::Mic, {turn(0, 10000, 0), turn(30000, 50000, 1)})});
  ASSERT_TRUE(outcome) << outcome.error().debug();
  ASSERT_EQ(script_.asked.size(), 2u);
  EXPECT_EQ(script_.asked[0].audio_path, "/meeting/mic.flac");
  EXPECT_EQ(script_.asked[0].spans_ms, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{30000, 50000}}));
  EXPECT_EQ(script_.asked[1].audio_path, "/meeting/system.flac");
  EXPECT_EQ(outcome->speakers, 2u);
  EXPECT_GE(outcome->folded, 1u);
  EXPECT_EQ(keys(), (std::vector<std::string>{"mic:0", "sys:0"}));
  // The bleed's word is dropped or falls back to the track's default key;
  // only the word said at 31 s is the speaker's.
  const auto mic_words = word_keys(TrackKind::Mic);
  EXPECT_EQ(std::count(mic_words.begin(), mic_words.end(), "mic:0"), 1) << mic_words.size();
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers
