#include <gtest/gtest.h>

#include <cmath>

#include "qarn_detect/rules.hpp"
#include "qarn_detect/segmenter.hpp"
#include "qarn_detect/vad.hpp"

namespace segmenter_test {

using qarn_detect::rules::AlwaysOnSettings;
using qarn_detect::vad::EnergyVad;
using namespace qarn_detect::segmenter;
using Actions = std::vector<SegAction>;

const std::vector<float> kQuiet(480, 0.0F);
const std::vector<float> kLoud(480, 0.1F);

std::vector<float> at_db(float db) { return std::vector<float>(480, std::pow(10.0F, db / 20.0F)); }

SegmenterConfig config(std::uint64_t min_speech_ms, std::uint64_t split_ms = 60'000) {
  return SegmenterConfig{.pre_roll_ms = 300, .tail_ms = 1'000, .split_ms = split_ms, .min_speech_ms = min_speech_ms};
}

// Feeds 30 ms frames from `from` (inclusive) to `to` (exclusive); gives every
// action in order.
Actions run(Segmenter& splitter, std::uint64_t from, std::uint64_t to, bool speech) {
  Actions all;
  for (std::uint64_t t = from; t < to; t += 30)
    for (auto& action : splitter.push(t, speech ? kLoud : kQuiet, speech)) all.push_back(std::move(action));
  return all;
}

template <class T>
std::vector<T> only(const Actions& actions) {
  std::vector<T> out;
  for (const auto& action : actions)
    if (const auto* found = std::get_if<T>(&action.value)) out.push_back(*found);
  return out;
}

TEST(SegmenterConfigOfSettings, FollowsTheAlwaysOnSettings) {
  struct Case {
    std::uint32_t split_after_min, min_speech_s;
    std::uint64_t split_ms, min_speech_ms;
  };
  for (const Case& c : {Case{3, 5, 180'000, 5'000}, Case{0, 0, 60'000, 0}, Case{1, 1, 60'000, 1'000}}) {
    const AlwaysOnSettings settings{.split_after_min = c.split_after_min, .min_speech_s = c.min_speech_s};
    const SegmenterConfig made = settings.segmenter_config();
    EXPECT_EQ(made, (SegmenterConfig{300, 1'000, c.split_ms, c.min_speech_ms})) << c.split_after_min;
  }
}

TEST(EnergyVadGate, NewGateHearsQuietSpeechAndHangsOverSevenFrames) {
  EnergyVad gate;
  EXPECT_TRUE(gate.push(std::vector<float>(480, 0.01F))) << "-40 dB is above the -50 dB threshold";
  EXPECT_NEAR(gate.last_db, -40.0F, 0.01F);
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(gate.push(kQuiet)) << "hangover frame " << i;
  EXPECT_FALSE(gate.push(kQuiet));
  EXPECT_EQ(gate.last_db, -100.0F);
  EXPECT_FALSE(EnergyVad{}.push({})) << "an empty frame is silence";
}

TEST(EnergyVadGate, ASteadyLevelStopsCountingOnceTheFloorCatchesUp) {
  EnergyVad gate;
  const auto steady = at_db(-30.0F);
  int speech_frames = 0;
  for (int i = 0; i < 400 && gate.push(steady); ++i) ++speech_frames;
  // The floor rises by 1 % of the difference per loud frame: about 120
  // frames until it lies within 9 dB, then the hangover.
  EXPECT_GT(speech_frames, 110);
  EXPECT_LT(speech_frames, 140);
  const float floor_before = gate.floor_db;
  gate.push(steady);
  EXPECT_NEAR(gate.floor_db - floor_before, 0.02F * (-30.0F - floor_before), 0.001F) << "quiet frames rise by 2 %";
}

TEST(SegmenterSplitting, PreRollJoinsOnlyContiguousQuiet) {
  for (const auto& [speech_at, start] : {std::pair<std::uint64_t, std::uint64_t>{300, 0}, {301, 301}}) {
    Segmenter splitter(config(0));
    run(splitter, 0, 300, false);
    const Actions actions = splitter.push(speech_at, kLoud, true);
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(std::get<SegAction::Start>(actions[0].value).start_ms, start) << speech_at;
    const auto& audio = std::get<SegAction::Audio>(actions[1].value).samples;
    EXPECT_EQ(audio.size(), speech_at == 300 ? 11u * 480 : 480u);
    EXPECT_EQ(splitter.recorded_ms(), speech_at == 300 ? 330u : 30u);
  }
}

TEST(SegmenterSplitting, ALongPauseRecordsOnlyTheTailAndThePreRoll) {
  Segmenter splitter(config(0));
  run(splitter, 0, 30, true);
  const std::uint64_t before = splitter.recorded_ms();
  const Actions pause = run(splitter, 30, 5'010, false);
  EXPECT_EQ(only<SegAction::Audio>(pause).size(), 33u) << "frames ending at most 1000 ms after the speech";
  run(splitter, 5'010, 5'040, true);
  EXPECT_EQ(splitter.recorded_ms() - before - 30, 990u + 300u);
  EXPECT_TRUE(splitter.is_open());
}

TEST(SegmenterSplitting, TheSplitTimeEndsTheConversationToTheMillisecond) {
  Segmenter splitter(config(0));
  run(splitter, 0, 30, true);
  // A speech frame that starts just under a minute after the speech ended
  // continues the conversation.
  EXPECT_TRUE(only<SegAction::Start>(run(splitter, 60'000, 60'030, true)).empty());
  // The quiet frame ending exactly one minute after that speech splits.
  const Actions quiet = run(splitter, 60'030, 120'030, false);
  ASSERT_EQ(only<SegAction::End>(quiet).size(), 1u);
  const auto end = only<SegAction::End>(quiet)[0];
  EXPECT_EQ(end.start_ms, 0u);
  EXPECT_EQ(end.end_ms, 61'020u) << "the end of the last tail frame within 1000 ms";
  EXPECT_EQ(end.speech_ms, 60u);
  EXPECT_FALSE(splitter.is_open());
  const Actions next = run(splitter, 120'030, 120'060, true);
  ASSERT_EQ(only<SegAction::Start>(next).size(), 1u);
  EXPECT_EQ(only<SegAction::Start>(next)[0].start_ms, 119'730u) << "the next one takes the queued pre-roll";
}

TEST(SegmenterSplitting, TooLittleSpeechIsDiscardedAndJustEnoughIsKept) {
  for (const std::uint64_t frames : {9u, 10u}) {
    Segmenter splitter(config(300));
    run(splitter, 0, frames * 30, true);
    const Actions flushed = splitter.flush(100'000);
    ASSERT_EQ(flushed.size(), 1u);
    if (frames == 9) EXPECT_TRUE(std::holds_alternative<SegAction::Discard>(flushed[0].value));
    else EXPECT_EQ(std::get<SegAction::End>(flushed[0].value).speech_ms, 300u);
  }
  Segmenter any_speech(config(0));
  run(any_speech, 0, 30, true);
  EXPECT_TRUE(std::holds_alternative<SegAction::End>(any_speech.flush(30).at(0).value)) << "min_speech_s 0";
}

TEST(SegmenterSplitting, FlushEndsAtTheFlushTimeButNeverBeforeTheStart) {
  Segmenter idle(config(0));
  run(idle, 0, 300, false);
  EXPECT_TRUE(idle.flush(300).empty());
  EXPECT_EQ(idle.buffered_ms(), 0u);
  EXPECT_EQ(only<SegAction::Start>(run(idle, 300, 330, true))[0].start_ms, 300u) << "the flush emptied the queue";

  Segmenter open(config(0));
  run(open, 1'000, 1'300, true);
  const auto early = std::get<SegAction::End>(open.flush(1'100).at(0).value);
  EXPECT_EQ(early.end_ms, 1'100u);
  run(open, 2'000, 2'030, true);
  EXPECT_EQ(std::get<SegAction::End>(open.flush(500).at(0).value).end_ms, 2'000u);
}

}  // namespace segmenter_test
