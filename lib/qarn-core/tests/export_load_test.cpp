// Gathering a meeting for export: the title and local times, the meta
// fields, speaker names by key and state, and the meeting's tasks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "export_support.hpp"

namespace qarn_core::export_::export_load_test {
namespace {

using ::testing::ElementsAre;
using testing::kExportMeetingId;

const std::string kId(kExportMeetingId);
// 14 March 2025, 09:05 in Berlin (UTC+1).
const std::int64_t kStart = qarn_core::testing::utc_ms(2025, 3, 14, 8, 5);

class LoadMeeting : public testing::ExportLibrary {
 protected:
  ExportMeeting loaded() {
    auto meeting = load_meeting(db_, kId);
    EXPECT_TRUE(meeting) << meeting.error().debug();
    return meeting.value_or(ExportMeeting{});
  }
  std::vector<std::string> speakers() {
    std::vector<std::string> names;
    for (const auto& turn : loaded().turns) names.push_back(turn.speaker);
    return names;
  }
};

TEST_F(LoadMeeting, AMissingMeetingIsNotFoundByTheIdAsPassed) {
  auto meeting = load_meeting(db_, "01JNOSUCHMEETING0000000000");
  ASSERT_FALSE(meeting);
  EXPECT_TRUE(meeting.error().is(Error::Kind::NotFound));
  EXPECT_EQ(meeting.error().text(), "meeting 01JNOSUCHMEETING0000000000");
}

TEST_F(LoadMeeting, GathersTitleTimesAndMetaFields) {
  meeting(kId, "  Plan  ", kStart);
  sql("UPDATE meetings SET duration_ms = 65000, collection_id = 'col_work', tags = '[\"team\",\"q1\"]', "
      "summary_md = '  ## Notes\n', format_label = '' WHERE id = ?1",
      {kId});
  auto m = loaded();
  EXPECT_EQ(m.title, "  Plan  ");
  EXPECT_EQ(m.when, "2025-03-14 09:05");
  EXPECT_EQ(m.date, "2025-03-14");
  EXPECT_EQ(m.duration_ms, 65000);
  EXPECT_EQ(m.collection, "Work");
  EXPECT_THAT(m.tags, ElementsAre("team", "q1"));
  EXPECT_EQ(m.summary, "  ## Notes\n");
  EXPECT_EQ(m.format_label, "");
}

TEST_F(LoadMeeting, BlankTitlesSummariesAndUnreadableTagsCountAsNone) {
  meeting(kId, " \u00A0 ", kStart);
  sql("UPDATE meetings SET summary_md = ' \n\t', tags = 'not json', collection_id = NULL WHERE id = ?1", {kId});
  auto m = loaded();
  EXPECT_EQ(m.title, "Untitled meeting");
  EXPECT_EQ(m.summary, std::nullopt);
  EXPECT_TRUE(m.tags.empty());
  EXPECT_EQ(m.collection, std::nullopt);
  EXPECT_EQ(m.format_label, std::nullopt);
  EXPECT_EQ(m.duration_ms, std::nullopt);
}

// Only a meeting still to be transcribed, with no turns yet, is not
// transcribed; a finished one without turns simply has none.
TEST_F(LoadMeeting, AMeetingStillToBeTranscribedWithoutTurnsIsNotTranscribed) {
  meeting(kId, "Plan", kStart);
  struct Case {
    const char* status;
    bool with_turn;
    bool not_transcribed;
  };
  for (const auto& c : {Case{"recording", false, true}, Case{"processing", false, true}, Case{"ready", false, false},
                        Case{"failed", false, false}, Case{"processing", true, false}}) {
    sql("UPDATE meetings SET status = ?2 WHERE id = ?1", {kId, std::string(c.status)});
    if (c.with_turn) turn("you", 0, 1000, "Hello");
    EXPECT_EQ(loaded().not_transcribed, c.not_transcribed) << c.status << " " << c.with_turn;
  }
}

TEST_F(LoadMeeting, NamesSpeakersBySettledPersonThenByKey) {
  meeting(kId, "T", kStart);
  person("p-ann", "Ann");
  person("p-bo", "Bo");
  speaker("mic:3", "suggested", "p-ann");  // a guess never names
  speaker("sys:4", "confirmed", "p-bo");
  speaker("sys:5", "auto", "p-gone");  // the person is gone: numbered
  turn("mic:1", 0, 1, "a");
  turn("sys:4", 1, 2, "b");
  turn("mic:3", 2, 3, "c");
  turn("mic:1", 3, 4, "d");
  turn("sys:5", 4, 5, "e");
  turn("you", 5, 6, "f");
  turn("others", 6, 7, "g");
  turn(std::nullopt, 7, 8, "h");
  turn("unknown", 8, 9, "i");
  EXPECT_THAT(speakers(), ElementsAre("Speaker 1", "Bo", "Speaker 2", "Speaker 1", "Speaker 3", "you", "Others",
                                      "Unknown speaker", "Unknown speaker"));

  // With an owner row, "you" is the owner's name.
  person("p-me", "Mirela Voss", /*is_owner=*/true);
  EXPECT_EQ(speakers()[5], "Mirela Voss");
}

TEST_F(LoadMeeting, ListsTheMeetingsTasksOpenFirstWithOwnerAndDue) {
  meeting(kId, "T", kStart);
  person("p-ann", "Ann");
  // 20 March 2025 10:00 Berlin; the next day at local midnight.
  const std::int64_t due = qarn_core::testing::utc_ms(2025, 3, 20, 9, 0);
  const std::int64_t midnight = qarn_core::testing::utc_ms(2025, 3, 20, 23, 0);
  sql("INSERT INTO follow_ups (id, meeting_id, text, state, owner_person_id, due_at, due_all_day, created_at) VALUES "
      "('f1', ?1, 'Closed', 'dropped', NULL, NULL, 0, 1), "
      "('f2', ?1, 'Send the notes', 'open', 'p-ann', ?2, 0, 2), "
      "('f3', ?1, 'Book room', 'open', 'p-gone', ?3, 0, 3), "
      "('f4', 'other', 'Elsewhere', 'open', NULL, NULL, 0, 4)",
      {kId, due, midnight});
  auto tasks = loaded().tasks;
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks[0], (ExportTask{"Send the notes", "Ann", "2025-03-20 10:00", false}));
  EXPECT_EQ(tasks[1], (ExportTask{"Book room", std::nullopt, "2025-03-21", false}));
  EXPECT_EQ(tasks[2], (ExportTask{"Closed", std::nullopt, std::nullopt, true}));
}

}  // namespace
}  // namespace qarn_core::export_::export_load_test
