// The organizing commands through cmd-harness: the star, titles, tags and
// marks as the page sends and reads them, the sentences of refused values,
// and the meetings each change announces.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvane/commands/organize.hpp"
#include "harness_library.hpp"

namespace corvane::commands::organize_test {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAlpha = "01J0000000000000000000000A";
constexpr const char* kBeta = "01J0000000000000000000000B";
constexpr const char* kGamma = "01J0000000000000000000000C";
constexpr const char* kNobody = "01J0000000000000000000000Z";

std::string args_for(const char* id, std::string_view rest) {
  return std::string(R"({"id":")") + id + "\"," + std::string(rest) + "}";
}

std::string numbered_tags(int n, std::string_view prefix = "t") {
  json tags = json::array();
  for (int i = 0; i < n; ++i) tags.push_back(std::string(prefix) + std::to_string(i));
  return tags.dump();
}

// Three ready meetings, newest first: gamma, beta, alpha; each written at
// updated_at 5 so that a test can tell which ones a command wrote.
class OrganizeCommands : public testing::HarnessLibrary {
 protected:
  void SetUp() override {
    HarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    sql(R"sql(
      INSERT INTO meetings (id, started_at, source, origin_device, status, updated_at) VALUES
        ('01J0000000000000000000000A', 100, 'zoom', 'd', 'ready', 5),
        ('01J0000000000000000000000B', 200, 'zoom', 'd', 'ready', 5),
        ('01J0000000000000000000000C', 300, 'zoom', 'd', 'ready', 5);
    )sql");
  }

  std::optional<std::string> tags_of(const char* id) {
    return text(std::string("SELECT tags FROM meetings WHERE id = '") + id + "'");
  }
  std::int64_t updated_at(const char* id) {
    return number(std::string("SELECT updated_at FROM meetings WHERE id = '") + id + "'");
  }
};

TEST_F(OrganizeCommands, TheStarIsSetOnTheTrimmedUpperCaseIdAndAnnouncedUnderIt) {
  EXPECT_EQ(answered("set_meeting_starred", R"({"id":"  01j0000000000000000000000a ","starred":true})"), nullptr);
  EXPECT_THAT(updated(), ElementsAre(kAlpha));
  EXPECT_EQ(number("SELECT starred FROM meetings WHERE id = '01J0000000000000000000000A'"), 1);
  EXPECT_GT(updated_at(kAlpha), 5);

  sql("UPDATE meetings SET updated_at = 5");
  EXPECT_EQ(answered("set_meeting_starred", args_for(kAlpha, R"("starred":true)")), nullptr);
  EXPECT_GT(updated_at(kAlpha), 5) << "starring a starred meeting writes again";

  EXPECT_EQ(refused("set_meeting_starred", args_for(kNobody, R"("starred":true)")), "That meeting no longer exists.");
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(refused("set_meeting_starred", R"({"id":"  ","starred":false})"), "That meeting no longer exists.");
  EXPECT_THAT(refused("set_meeting_starred", args_for(kAlpha, R"("starred":1)")), ::testing::HasSubstr("`starred`"));
}

TEST_F(OrganizeCommands, RenameStoresTheTrimmedTitleOrClearsIt) {
  const std::string two_hundred(200, 'x');
  struct Case {
    std::string title;  // the JSON member, or empty for none
    json answer;
  };
  const std::vector<Case> cases = {
      {R"("title":"  Plan  ")", "Plan"},
      {R"("title":"\tPlan\n")", "Plan"},
      {R"("title":"   ")", nullptr},
      {R"("title":null)", nullptr},
      {"", nullptr},
      {R"("title":")" + two_hundred + "\"", two_hundred},
  };
  for (const auto& c : cases) {
    const std::string args = c.title.empty() ? std::string(R"({"id":"01J0000000000000000000000A"})")
                                             : args_for(kAlpha, c.title);
    EXPECT_EQ(answered("rename_meeting", args), c.answer) << args;
    EXPECT_THAT(updated(), ElementsAre(kAlpha));
    const auto stored = text("SELECT title FROM meetings WHERE id = '01J0000000000000000000000A'");
    EXPECT_EQ(stored ? json(*stored) : json(nullptr), c.answer) << args;
  }
}

TEST_F(OrganizeCommands, RenameRefusesALongTitleAndAControlCharacterFirst) {
  const std::string long_title(201, 'x');
  EXPECT_EQ(refused("rename_meeting", args_for(kAlpha, R"("title":")" + long_title + "\"")),
            "A title can be at most 200 characters.");
  EXPECT_EQ(refused("rename_meeting", args_for(kAlpha, R"("title":"a\tb)" + long_title + "\"")),
            "A title holds a control character.");
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(updated_at(kAlpha), 5);
  EXPECT_EQ(refused("rename_meeting", args_for(kNobody, R"("title":"Plan")")), "That meeting no longer exists.");
}

TEST_F(OrganizeCommands, SetTagsAnswersAndStoresTheCleanedList) {
  EXPECT_EQ(answered("set_meeting_tags", args_for(kAlpha, R"("tags":["#Design","design ","","  ##road map "])")),
            json({"Design", "road map"}));
  EXPECT_THAT(updated(), ElementsAre(kAlpha));
  EXPECT_EQ(tags_of(kAlpha), R"(["Design","road map"])");

  EXPECT_EQ(answered("set_meeting_tags", args_for(kAlpha, R"("tags":[])")), json::array());
  EXPECT_EQ(text("SELECT typeof(tags) FROM meetings WHERE id = '01J0000000000000000000000A'"), "null");

  // Twenty tags and the same twenty in capitals are twenty.
  json doubled = json::parse(numbered_tags(20));
  for (const auto& tag : json::parse(numbered_tags(20, "T"))) doubled.push_back(tag);
  EXPECT_EQ(answered("set_meeting_tags", args_for(kAlpha, "\"tags\":" + doubled.dump())).size(), 20u);
}

TEST_F(OrganizeCommands, SetTagsRefusesWhatBreaksTheLabelRules) {
  sql(R"(UPDATE meetings SET tags = '["keep"]')");
  struct Case {
    std::string tags;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {numbered_tags(21), "At most 20 labels."},
      {R"(["ok","a\u0085b"])", "A label holds a control character."},
      {R"([")" + std::string(41, 'x') + R"("])", "A label can be at most 40 characters."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused("set_meeting_tags", args_for(kAlpha, "\"tags\":" + c.tags)), c.sentence) << c.tags;
    EXPECT_THAT(updated(), IsEmpty());
  }
  EXPECT_EQ(tags_of(kAlpha), R"(["keep"])");
  EXPECT_EQ(refused("set_meeting_tags", args_for(kNobody, R"("tags":["x"])")), "That meeting no longer exists.");
  EXPECT_THAT(refused("set_meeting_tags", args_for(kAlpha, R"("tags":["x",3])")), ::testing::HasSubstr("`tags`"));
  EXPECT_THAT(refused("set_meeting_tags", args_for(kAlpha, R"("tags":"x")")), ::testing::HasSubstr("`tags`"));
}

TEST_F(OrganizeCommands, BulkAddChangesTheMeetingsWithoutTheTagAndAnnouncesEveryId) {
  sql(R"(UPDATE meetings SET tags = '["design"]' WHERE id = '01J0000000000000000000000A')");
  EXPECT_EQ(answered("bulk_tag_meetings",
                     R"({"ids":["01J0000000000000000000000A"," 01j0000000000000000000000b","","01J0000000000000000000000Z"],)"
                     R"("tag":" #Design"})"),
            1);
  EXPECT_THAT(updated(), ElementsAre(kAlpha, kBeta, kNobody));
  EXPECT_EQ(tags_of(kAlpha), R"(["design"])");
  EXPECT_EQ(updated_at(kAlpha), 5);
  EXPECT_EQ(tags_of(kBeta), R"(["Design"])");
}

TEST_F(OrganizeCommands, BulkAddIsAllOrNothing) {
  sql("UPDATE meetings SET tags = '" + numbered_tags(20) + "' WHERE id = '01J0000000000000000000000A'");
  EXPECT_EQ(refused("bulk_tag_meetings", R"({"ids":["01J0000000000000000000000B","01J0000000000000000000000A"],)"
                                         R"("tag":"new","remove":false})"),
            "At most 20 labels.");
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_FALSE(tags_of(kBeta));
  EXPECT_EQ(updated_at(kBeta), 5);

  EXPECT_EQ(refused("bulk_tag_meetings", R"({"ids":[],"tag":"###"})"), "A tag needs some text.");
  EXPECT_THAT(refused("bulk_tag_meetings", R"({"ids":[],"tag":"x","remove":"yes"})"), ::testing::HasSubstr("`remove`"));
}

TEST_F(OrganizeCommands, BulkRemoveTakesEveryCaseOfTheTag) {
  sql(R"sql(
    UPDATE meetings SET tags = '["Design","ops"]' WHERE id = '01J0000000000000000000000A';
    UPDATE meetings SET tags = '["design"]' WHERE id = '01J0000000000000000000000B';
    UPDATE meetings SET tags = '["ops"]' WHERE id = '01J0000000000000000000000C';
  )sql");
  EXPECT_EQ(answered("bulk_tag_meetings", R"({"ids":["01J0000000000000000000000A","01J0000000000000000000000B",)"
                                          R"("01J0000000000000000000000C"],"tag":"#DESIGN","remove":true})"),
            2);
  EXPECT_THAT(updated(), ElementsAre(kAlpha, kBeta, kGamma));
  EXPECT_EQ(tags_of(kAlpha), R"(["ops"])");
  EXPECT_EQ(text("SELECT typeof(tags) FROM meetings WHERE id = '01J0000000000000000000000B'"), "null");
  EXPECT_EQ(updated_at(kGamma), 5);
}

TEST_F(OrganizeCommands, MeetingTagsGroupsSpellingsAndCountsThem) {
  sql(R"sql(
    UPDATE meetings SET tags = '["Design"]' WHERE id = '01J0000000000000000000000A';
    UPDATE meetings SET tags = '["design","ops"]' WHERE id = '01J0000000000000000000000B';
    UPDATE meetings SET tags = '["Ops"]' WHERE id = '01J0000000000000000000000C';
    INSERT INTO meetings (id, started_at, source, origin_device, status, tags)
      VALUES ('01J0000000000000000000000D', 50, 'zoom', 'd', 'ready', 'not json');
  )sql");
  EXPECT_EQ(answered("meeting_tags", "{}"),
            json::parse(R"([{"name":"Design","count":2},{"name":"ops","count":2}])"));
  EXPECT_THAT(updated(), IsEmpty());
}

TEST_F(OrganizeCommands, MarksListOnlyStarredTaggedOrOpenTaskMeetings) {
  sql(R"sql(
    UPDATE meetings SET starred = 1, tags = '["Design"]' WHERE id = '01J0000000000000000000000A';
    UPDATE meetings SET tags = '{"not":"a list"}' WHERE id = '01J0000000000000000000000C';
    INSERT INTO follow_ups (id, meeting_id, text, state) VALUES
      ('F1', '01J0000000000000000000000B', 'Send notes', 'open'),
      ('F2', '01J0000000000000000000000C', 'Old', 'done'),
      ('F3', '01J0000000000000000000000C', 'Gone', 'dropped');
  )sql");
  EXPECT_EQ(answered("meeting_marks", "{}"),
            json::parse(R"([{"meetingId":"01J0000000000000000000000B","starred":false,"tags":[],"openTasks":1},)"
                        R"({"meetingId":"01J0000000000000000000000A","starred":true,"tags":["Design"],"openTasks":0}])"));
}

TEST(OrganizeError, GivesThePageASentenceForEachKindAndLogsTheKind) {
  auto& log = testing::MemoryLog::install();
  struct Case {
    qarn_core::Error error;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {qarn_core::Error::not_found("meeting 01J"), "That meeting no longer exists."},
      {qarn_core::Error::invalid("no collection col_x"), "That collection no longer exists."},
      {qarn_core::Error::invalid(""), "That request could not be understood."},
      {qarn_core::Error::invalid("a title holds a control character"), "A title holds a control character."},
      {qarn_core::Error::invalid("ßig words.."), "SSig words."},
      {qarn_core::Error::sqlite(5, 5, "database is locked"), "The meeting database could not be read or written."},
      {qarn_core::Error::io_message("disk"), "The meeting database could not be read or written."},
  };
  for (const auto& c : cases) EXPECT_EQ(organize::organize_error(c.error), c.sentence) << c.error.debug();
  EXPECT_EQ(log.matching("corvane::commands: organize: invalid request").size(), 4u);
  EXPECT_EQ(log.matching("corvane::commands: organize: database").size(), 1u);
}

TEST(OrganizeIds, TrimsUpperCasesAndDropsBlanksKeepingOrderAndRepeats) {
  EXPECT_THAT(organize::ids({" 01j0000000000000000000000b", "", " \u3000", "x", "01J0000000000000000000000B"}),
              ElementsAre(kBeta, "X", kBeta));
}

}  // namespace
}  // namespace corvane::commands::organize_test
