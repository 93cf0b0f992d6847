#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "naming_people_support.hpp"
#include "qarn_core/naming/views.hpp"
#include "qarn_core/repo/questions.hpp"

namespace qarn_core::naming::views {
namespace questions_test {

using repo::TrackKind;

class QuestionViewsTest : public PeopleFixture {
 protected:
  SpeakerOrdinals ordinals(const std::string& meeting_id) {
    auto got = speaker_ordinals_for(*db_, meeting_id);
    EXPECT_TRUE(got) << got.error().debug();
    return got.value_or(SpeakerOrdinals{});
  }

  std::string ask(const std::string& meeting_id, const std::string& key, double rank,
                  std::optional<std::string> guess = std::nullopt) {
    auto made = tx([&](Conn& conn) {
      return repo::QuestionRepo::create_in(conn, repo::NewQuestion{meeting_id, key, std::move(guess), rank, 1});
    });
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->id : std::string();
  }

  std::vector<QuestionView> questions() {
    auto got = list_questions(*db_);
    EXPECT_TRUE(got) << got.error().debug();
    return got.value_or(std::vector<QuestionView>{});
  }
};

TEST_F(QuestionViewsTest, SpeakersAreNumberedByFirstWordThenKeyWithSilentOnesLast) {
  const auto m = meeting();
  transcript(m, {word(TrackKind::Mic, 0, 5000, "mic:1"), word(TrackKind::Mic, 1, 100, std::nullopt),
                 word(TrackKind::Mic, 2, 9000, "mic:1"), word(TrackKind::System, 0, 1200, "sys:2"),
                 word(TrackKind::System, 1, 1200, "sys:1")});
  spoke(m, "sys:1", std::nullopt, 10);
  spoke(m, "others", std::nullopt, 10);  // a speaker row without words
  spoke(m, "mic:0", std::nullopt, 10);

  EXPECT_EQ(ordinals(m), (SpeakerOrdinals{{"sys:1", 1}, {"sys:2", 2}, {"mic:1", 3}, {"mic:0", 4}, {"others", 5}}));
  EXPECT_TRUE(ordinals(meeting()).empty());
}

TEST_F(QuestionViewsTest, OpenQuestionsComeByRankThenIdWithTheirMeetingSpeakerGuessAndClips) {
  const auto ada = someone("Ada");
  const auto gone = someone("Gone");
  const auto m1 = meeting(1000, "Weekly");
  const auto m2 = meeting(2000);
  const auto m3 = meeting(3000);  // deleted below
  transcript(m1, {word(TrackKind::System, 0, 1000, "sys:0"), word(TrackKind::System, 1, 2000, "sys:1"),
                  word(TrackKind::System, 2, 3000, "sys:2")},
             {repo::Turn{"t1", TrackKind::System, "sys:1", 2000, 6000, "hi all"}});
  transcript(m2, {word(TrackKind::Mic, 0, 500, "mic:0")});
  transcript(m3, {word(TrackKind::Mic, 0, 500, "mic:0")});
  spoke(m1, "sys:1", std::nullopt, 4000, "unknown");
  spoke(m1, "sys:2", std::nullopt, 3000, "suggested");
  spoke(m2, "mic:0", std::nullopt, std::nullopt, "unknown");
  spoke(m3, "mic:0", std::nullopt, 10, "unknown");

  const auto low = ask(m1, "sys:2", 1.0, gone);
  const auto high = ask(m1, "sys:1", 5.0, ada);
  const auto no_row = ask(m1, "sys:0", 4.0);  // a speaker with words but no row
  const auto tie_a = ask(m2, "mic:0", 3.0);
  const auto tie_b = ask(m2, "mic:0", 3.0);
  ask(m3, "mic:0", 2.0);
  ask(m1, "mic:9", 9.0);  // nobody said a word under this key
  (void)no_row;
  exec("DELETE FROM people WHERE id = ?1", {gone});
  // The meeting goes between the reads, its words still there.
  exec("PRAGMA foreign_keys = OFF");
  exec("DELETE FROM meetings WHERE id = ?1", {m3});
  exec("PRAGMA foreign_keys = ON");

  const auto views = questions();
  std::vector<std::string> ids;
  for (const auto& view : views) ids.push_back(view.id);
  EXPECT_EQ(ids, (std::vector<std::string>{high, std::min(tie_a, tie_b), std::max(tie_a, tie_b), low}));
  ASSERT_EQ(views.size(), 4u);

  EXPECT_EQ(views[0], (QuestionView{.id = high,
                                    .meeting_id = m1,
                                    .meeting_title = "Weekly",
                                    .meeting_started_at = 1000,
                                    .speaker_key = "sys:1",
                                    .ordinal = 2,
                                    .speaker_label = "Speaker 2",
                                    .speech_ms = 4000,
                                    .guess = PersonRef{ada, "Ada", 1, false},
                                    .clips = {{2000, 6000, "word"}}}));
  EXPECT_EQ(views[1].meeting_title, std::nullopt);
  EXPECT_EQ(views[1].speech_ms, std::nullopt);
  EXPECT_EQ(views[1].speaker_label, "Speaker 1");
  EXPECT_EQ(views[3].guess, std::nullopt);  // the guessed person was deleted
  EXPECT_EQ(views[3].ordinal, 3u);
}

TEST_F(QuestionViewsTest, QuestionsAreWrittenWithCamelCaseKeysInOrder) {
  const QuestionView view{.id = "q1",
                          .meeting_id = "m1",
                          .meeting_title = std::nullopt,
                          .meeting_started_at = 1000,
                          .speaker_key = "sys:1",
                          .ordinal = 2,
                          .speaker_label = "Speaker 2",
                          .speech_ms = 4000,
                          .guess = PersonRef{"p1", "Ada", 1, false},
                          .clips = {{2000, 6000, "hi"}}};
  auto json = to_json(std::vector<QuestionView>{view});
  ASSERT_TRUE(json) << json.error().debug();
  EXPECT_EQ(*json,
            R"([{"id":"q1","meetingId":"m1","meetingTitle":null,"meetingStartedAt":1000,"speakerKey":"sys:1",)"
            R"("ordinal":2,"speakerLabel":"Speaker 2","speechMs":4000,)"
            R"("guess":{"id":"p1","name":"Ada","colorIdx":1,"isOwner":false},)"
            R"("clips":[{"startMs":2000,"endMs":6000,"text":"hi"}]}])");
}

}  // namespace questions_test
}  // namespace qarn_core::naming::views
