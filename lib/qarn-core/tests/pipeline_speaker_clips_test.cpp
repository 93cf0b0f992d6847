#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming_people_support.hpp"
#include "qarn_core/pipeline/speakers/clips.hpp"

namespace qarn_core::pipeline::speakers {
namespace clips_test {

using repo::TrackKind;
using repo::Turn;

class ListeningClipsTest : public naming::PeopleFixture {
 protected:
  void SetUp() override {
    PeopleFixture::SetUp();
    if (HasFatalFailure()) return;
    meeting_ = meeting();
  }

  static Turn turn(std::string id, TrackKind kind, std::optional<std::string> key, std::int64_t start_ms,
                   std::int64_t end_ms, std::string text = "turn text") {
    return Turn{std::move(id), kind, std::move(key), start_ms, end_ms, std::move(text)};
  }

  std::vector<Clip> clips(const std::string& key = "mic:0") {
    auto got = clips_for(*db_, meeting_, key);
    EXPECT_TRUE(got) << got.error().debug();
    return got.value_or(std::vector<Clip>{});
  }

  static std::vector<std::int64_t> starts(const std::vector<Clip>& clips) {
    std::vector<std::int64_t> out;
    for (const auto& clip : clips) out.push_back(clip.start_ms);
    return out;
  }

  std::string meeting_;
};

TEST_F(ListeningClipsTest, TakesTurnsOfThreeToEightSecondsAndCutsThemAtSix) {
  transcript(meeting_, {},
             {turn("t1", TrackKind::Mic, "mic:0", 0, 2999), turn("t2", TrackKind::Mic, "mic:0", 10000, 13000),
              turn("t3", TrackKind::Mic, "mic:0", 20000, 28000), turn("t4", TrackKind::Mic, "mic:0", 30000, 38001)});
  EXPECT_EQ(clips(), (std::vector<Clip>{{20000, 26000, "turn text"}, {10000, 13000, "turn text"}}));
}

TEST_F(ListeningClipsTest, LongestThreeComeFirstTheEarlierAmongEqualLengths) {
  transcript(meeting_, {},
             {turn("t1", TrackKind::Mic, "mic:0", 0, 4000), turn("t2", TrackKind::Mic, "mic:0", 10000, 15000),
              turn("t3", TrackKind::Mic, "mic:0", 20000, 27000), turn("t4", TrackKind::Mic, "mic:0", 30000, 35000)});
  EXPECT_EQ(starts(clips()), (std::vector<std::int64_t>{20000, 10000, 30000}));
}

TEST_F(ListeningClipsTest, AnybodyElseTalkingAtTheSameTimeSpoilsATurn) {
  transcript(meeting_, {},
             {// Overlapped by one millisecond by another speaker on the other track.
              turn("a1", TrackKind::Mic, "mic:0", 0, 5000), turn("a2", TrackKind::System, "sys:0", 4999, 6000),
              // Overlapped by a turn nobody was assigned to.
              turn("b1", TrackKind::Mic, "mic:0", 10000, 15000), turn("b2", TrackKind::Mixed, std::nullopt, 12000, 13000),
              // Only touched by another speaker, and overlapped by itself on
              // another track: both fine.
              turn("c1", TrackKind::Mic, "mic:0", 20000, 25000), turn("c2", TrackKind::System, "sys:0", 25000, 26000),
              turn("c3", TrackKind::System, "mic:0", 21000, 22000)});
  EXPECT_EQ(starts(clips()), (std::vector<std::int64_t>{20000}));
  EXPECT_TRUE(clips("sys:9").empty());
}

// A voice that only spoke at length is heard from the start of its longest
// turn whose first eight seconds nobody else talks over; a voice with a
// turn of the usual length is heard from those only.
TEST_F(ListeningClipsTest, AVoiceHeardOnlyAtLengthGetsEightSecondsOfItsLongestTurn) {
  transcript(meeting_, {},
             {// The longest, talked over in its first eight seconds.
              turn("a1", TrackKind::Mic, "mic:0", 0, 30000), turn("a2", TrackKind::System, "sys:0", 7000, 8000),
              // Talked over only after them.
              turn("b1", TrackKind::Mic, "mic:0", 40000, 52000), turn("b2", TrackKind::System, "sys:0", 48000, 49000),
              turn("c1", TrackKind::Mic, "mic:0", 60000, 72000), turn("d1", TrackKind::Mic, "mic:0", 80000, 82000),
              // Another voice: one usual turn beside a longer one.
              turn("e1", TrackKind::System, "sys:1", 90000, 94000),
              turn("e2", TrackKind::System, "sys:1", 100000, 120000),
              // And one talked over wherever it is heard at length, its own
              // track included.
              turn("f1", TrackKind::Mic, "mic:2", 130000, 140000),
              turn("f2", TrackKind::Mic, "mic:3", 131000, 132000)});
  EXPECT_EQ(clips(), (std::vector<Clip>{{40000, 48000, "turn text"}}));
  EXPECT_EQ(clips("sys:1"), (std::vector<Clip>{{90000, 94000, "turn text"}}));
  EXPECT_TRUE(clips("mic:2").empty());
}

TEST_F(ListeningClipsTest, TextHoldsTheSpeakersWordsOfTheTurnsTrackHeardInTheClip) {
  using W = repo::WordRow;
  transcript(meeting_,
             {W{TrackKind::Mic, 0, 9900, 10300, "before", 0.9f, "mic:0"},  // starts before the turn
              W{TrackKind::Mic, 1, 10000, 10400, "hello", 0.9f, "mic:0"},
              W{TrackKind::Mic, 2, 10500, 10900, "there", 0.9f, "sys:1"},  // somebody else
              W{TrackKind::Mic, 3, 15800, 16200, "edge", 0.9f, "mic:0"},   // midpoint 16000: the clip's end
              W{TrackKind::Mic, 4, 15900, 16400, "late", 0.9f, "mic:0"},   // midpoint 16150 after it
              W{TrackKind::System, 0, 11000, 11400, "echo", 0.9f, "mic:0"}},  // another track
             {turn("t1", TrackKind::Mic, "mic:0", 10000, 18000)});
  EXPECT_EQ(clips(), (std::vector<Clip>{{10000, 16000, "hello edge"}}));
}

// A voice that only spoke while the other track talked is heard from its
// own track, where nobody else on that track talks over it; the meeting's
// audio is kept whenever it holds a clip.
TEST_F(ListeningClipsTest, AVoiceTheOtherTrackAlwaysTalksOverIsHeardFromItsOwnTrack) {
  struct Case {
    std::string what;
    std::vector<Turn> turns;
    std::vector<Clip> wanted;  // of "sys:0"
  };
  const std::vector<Case> cases = {
      {"talked over by the other track only",
       {turn("a1", TrackKind::System, "sys:0", 0, 5000), turn("a2", TrackKind::Mic, "mic:0", 1000, 2000),
        turn("b1", TrackKind::System, "sys:0", 10000, 14000), turn("b2", TrackKind::Mic, "mic:0", 9000, 11000)},
       {{0, 5000, "turn text", TrackKind::System}, {10000, 14000, "turn text", TrackKind::System}}},
      {"at length, talked over by the other track only",
       {turn("a1", TrackKind::System, "sys:0", 0, 20000), turn("a2", TrackKind::Mic, "mic:0", 1000, 2000)},
       {{0, 8000, "turn text", TrackKind::System}}},
      {"one turn alone in the meeting's audio",
       {turn("a1", TrackKind::System, "sys:0", 0, 5000), turn("a2", TrackKind::Mic, "mic:0", 1000, 2000),
        turn("b1", TrackKind::System, "sys:0", 10000, 14000)},
       {{10000, 14000, "turn text"}}},
      {"talked over on its own track too",
       {turn("a1", TrackKind::System, "sys:0", 0, 5000), turn("a2", TrackKind::System, "sys:1", 1000, 2000),
        turn("a3", TrackKind::Mic, "mic:0", 3000, 4000)},
       {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string id = meeting();
    // Turn ids are the library's, not the meeting's.
    std::vector<Turn> turns = cases[i].turns;
    for (auto& t : turns) t.id = std::to_string(i) + t.id;
    transcript(id, {}, turns);
    auto got = clips_for(*db_, id, "sys:0");
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(*got, cases[i].wanted) << cases[i].what;
  }
}

TEST_F(ListeningClipsTest, ClipsAreWrittenAsStartEndAndTextWithTheTrackOfAClipOfOne) {
  auto json = to_json(std::vector<Clip>{{1, 2, "a \"b\""}, {3, 4, "é", TrackKind::System}});
  ASSERT_TRUE(json) << json.error().debug();
  EXPECT_EQ(*json,
            R"([{"startMs":1,"endMs":2,"text":"a \"b\""},{"startMs":3,"endMs":4,"text":"é","track":"system"}])");
}

}  // namespace clips_test
}  // namespace qarn_core::pipeline::speakers
