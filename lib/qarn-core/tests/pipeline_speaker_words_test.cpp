#include <gtest/gtest.h>

#include "pipeline/speakers/echoes.hpp"
#include "pipeline/speakers/relabel.hpp"
#include "qarn_core/pipeline/turns.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

using repo::TrackKind;
using repo::WordRow;

WordRow word(std::string text, std::int64_t start, std::int64_t end, TrackKind kind = TrackKind::Mic) {
  return WordRow{kind, 99, start, end, std::move(text), std::nullopt, std::string("stale")};
}

SpeakerPlan plan(std::string key, std::vector<Span> spans, TrackKind kind = TrackKind::Mic) {
  return SpeakerPlan{std::move(key), std::move(spans), {}, 0, kind};
}

Clustered cluster(std::string key, TrackKind kind, std::vector<float> embedding, std::vector<Span> spans) {
  return Clustered{plan(std::move(key), std::move(spans), kind), std::move(embedding)};
}

std::vector<std::string> keys_of(const std::vector<WordRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.speaker_key.value_or("-"));
  return out;
}

TEST(SystemCopiesOfMeeting, IndexOnlySystemWords) {
  const std::vector<WordRow> stored{word("hello", 10000, 10300, TrackKind::System), word("again", 20000, 20300)};
  const auto copies = system_copies(stored);
  EXPECT_TRUE(copies.has(word("Hello,", 10200, 10500)));
  EXPECT_FALSE(copies.has(word("hello", 10301, 10600))) << "301 ms apart: never compared";
  EXPECT_FALSE(copies.has(word("again", 20000, 20300))) << "microphone words are not indexed";
}

TEST(EchoGate, SetsApartMicrophoneClustersHeardOnTheSystemTrack) {
  const std::vector<float> voice{7, 7, 1, 1}, at070{1, 0, 0, 0}, unlike{0, 0, 0, 1};
  struct Case {
    const char* name;
    std::vector<float> mic_voice;
    std::vector<Span> mic_spans;
    bool echo;
  } cases[] = {
      {"cosine 0.7 and 1000 ms shared", at070, {{0, 500}, {4500, 5500}}, true},
      {"999 ms shared", at070, {{0, 499}, {4500, 5500}}, false},
      {"same voice, never at the same time", voice, {{20000, 30000}}, false},
      {"talks together, another voice", unlike, {{0, 10000}}, false},
      {"no embedding", {}, {{0, 10000}}, false},
  };
  for (const auto& c : cases) {
    auto split = echo_gate({cluster("sys:0", TrackKind::System, voice, {{0, 1000}, {4000, 5000}}),
                            cluster("mic:0", TrackKind::Mic, c.mic_voice, c.mic_spans),
                            cluster("mix:0", TrackKind::Mixed, voice, {{0, 10000}})});
    EXPECT_EQ(split.echoes.size(), c.echo ? 1u : 0u) << c.name;
    std::vector<std::string> kept;
    for (const auto& k : split.kept) kept.push_back(k.plan.key);
    EXPECT_EQ(kept, c.echo ? (std::vector<std::string>{"sys:0", "mix:0"})
                           : (std::vector<std::string>{"sys:0", "mic:0", "mix:0"}))
        << c.name;
  }
}

TEST(RelabelWords, GivesEachWordTheSpeakerTalkingWhenItWasSaid) {
  const std::vector<SpeakerPlan> kept{plan("mic:0", {{0, 1000}, {5000, 6000}}), plan("mic:1", {{600, 3000}})};
  const std::vector<SpeakerPlan> echoes{plan("mic:2", {{10000, 12000}})};
  const auto copies = system_copies({word("hello", 10000, 10300, TrackKind::System)});
  std::vector<WordRow> rows{
      word("a", 500, 900),      // midpoint 700 in both: overlaps mic:0 by 400, mic:1 by 300
      word("b", 600, 1000),     // midpoint 800: 400 each, mic:0 starts earlier
      word("c", 900, 1100),     // midpoint 1000 is mic:0's end: only mic:1 holds it
      word("d", 6800, 6800),    // 800 ms after mic:0's talk
      word("e", 7001, 7001),    // 1001 ms after: the track's default
      word("Hello", 10200, 10400),  // an echo's repeat of a system word: removed
      word("mine", 11000, 11200),   // inside the echo but no repeat
      word("f", 3500, 3000),    // ends before it starts: placed by its start, 500 after mic:1
  };
  const auto out = relabel_words(std::move(rows), TrackKind::Mic, kept, echoes, copies);
  EXPECT_EQ(keys_of(out), (std::vector<std::string>{"mic:0", "mic:0", "mic:1", "mic:0", "you", "unknown", "mic:1"}));
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].idx, static_cast<std::int64_t>(i));
  EXPECT_EQ(out[5].text, "mine");

  const auto system = relabel_words({word("x", 0, 10, TrackKind::System)}, TrackKind::System, {}, {}, copies);
  EXPECT_EQ(keys_of(system), std::vector<std::string>{"others"});
}

TEST(SilentKeys, KeptSpeakersWithoutWordsAreSilent) {
  SilentInput input;
  input.kinds = {TrackKind::Mic, TrackKind::System};
  input.kept = {cluster("mic:0", TrackKind::Mic, {}, {{0, 1000}}), cluster("mic:1", TrackKind::Mic, {}, {{8000, 9000}}),
                cluster("sys:0", TrackKind::System, {}, {{0, 1000}})};
  input.echo_plans = {plan("mic:2", {{20000, 21000}})};
  const std::vector<WordRow> stored{word("hi", 100, 300), word("hey", 20100, 20300)};
  EXPECT_EQ(silent_keys(stored, input), (std::set<std::string>{"mic:1"})) << "the system track has no words at all";
}

TEST(MeetingTurns, MicrophoneTurnSortsFirstAtTheSameStart) {
  std::vector<repo::Turn> turns{{"a", TrackKind::System, "others", 500, 900, "x"},
                                {"b", TrackKind::Mixed, "unknown", 100, 200, "y"},
                                {"c", TrackKind::Mic, "you", 500, 700, "z"},
                                {"d", TrackKind::System, "sys:1", 500, 600, "w"}};
  turns::sort_for_meeting(turns);
  std::vector<std::string> ids;
  for (const auto& t : turns) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a", "d"}));
}

}  // namespace
}  // namespace qarn_core::pipeline::speakers
