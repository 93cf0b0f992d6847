#include "qarn_core/repo/organize.hpp"

#include <gtest/gtest.h>

#include "qarn_core/db/json_text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "task_support.hpp"

namespace qarn_core::repo {
namespace {

struct Organize : ::testing::Test {
  testing::Library lib;
  OrganizeRepo repo{lib.db};

  // A meeting with the stored tags text (NULL for none) and a known
  // updated_at, so that tests can tell which meetings were written.
  std::string meeting(std::optional<std::string> tags = {}, std::int64_t started_at = 1000) {
    std::string id = lib.meeting();
    lib.run("UPDATE meetings SET tags = ?2, started_at = ?3, updated_at = 5 WHERE id = ?1", {id, tags, started_at});
    return id;
  }
  std::optional<std::string> tags_text(const std::string& id) { return lib.text_column(id, "tags", "meetings"); }
  std::int64_t updated_at(const std::string& id) {
    return lib.column_of(
        id, "updated_at", [](const Row& r) { return r.int64(0); }, "meetings");
  }
};

std::string numbered_tags(int n) {
  std::vector<std::string> tags;
  for (int i = 0; i < n; ++i) tags.push_back("t" + std::to_string(i));
  return to_json_string_array(tags);
}

TEST_F(Organize, AddTagSkipsMeetingsThatHaveItAndIdsWithNoMeeting) {
  auto has = meeting(R"(["design"])");
  auto lacks = meeting(R"(["Q3"])");
  EXPECT_EQ(repo.add_tag({has, "no-such-meeting", lacks}, "  #Design  ").value(), 1);
  EXPECT_EQ(tags_text(lacks), R"(["Q3","Design"])");
  EXPECT_EQ(tags_text(has), R"(["design"])");
  EXPECT_EQ(updated_at(has), 5);
  EXPECT_NE(updated_at(lacks), 5);

  EXPECT_EQ(repo.add_tag({lacks}, "##  ").error(), Error::invalid("a tag needs some text"));
  EXPECT_EQ(repo.add_tag({lacks}, "a\nb").error(), Error::invalid("a label holds a control character"));
}

TEST_F(Organize, AddTagPastTheLimitChangesNoMeetingOfTheCall) {
  auto room = meeting();
  auto full = meeting(numbered_tags(20));
  auto error = repo.add_tag({room, full}, "extra");
  EXPECT_EQ(error.error(), Error::invalid("at most 20 labels"));
  EXPECT_FALSE(tags_text(room));
  EXPECT_EQ(updated_at(room), 5);
  EXPECT_EQ(tags_text(full), numbered_tags(20));
}

TEST_F(Organize, RemoveTagIsCaseBlindAndClearsToNull) {
  auto only = meeting(R"(["Design"])");
  auto two = meeting(R"(["x","design"])");
  auto none = meeting(R"(["x"])");
  EXPECT_EQ(repo.remove_tag({only, two, none, "missing"}, " #DESIGN ").value(), 2);
  EXPECT_FALSE(tags_text(only));
  EXPECT_EQ(tags_text(two), R"(["x"])");
  EXPECT_EQ(updated_at(none), 5);
  EXPECT_EQ(repo.remove_tag({none}, "nobody has this").value(), 0);
  EXPECT_EQ(repo.remove_tag({none}, "#").value(), 0);
  EXPECT_EQ(updated_at(none), 5);
}

TEST_F(Organize, SetTagsCleansReplacesAndClears) {
  auto m = meeting(R"(["old"])");
  EXPECT_EQ(repo.set_tags(m, {"b", "B", " #a "}).value(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(tags_text(m), R"(["b","a"])");
  EXPECT_TRUE(repo.set_tags(m, {}).value().empty());
  EXPECT_FALSE(tags_text(m));
  EXPECT_EQ(repo.set_tags("missing", {"a"}).error(), Error::not_found("meeting missing"));
  EXPECT_EQ(repo.set_tags(m, parse_json_string_array(numbered_tags(21)).value()).error(),
            Error::invalid("at most 20 labels"));
}

TEST_F(Organize, TagsThatDoNotReadAreNoneAndGetOverwritten) {
  auto broken = meeting("not json");
  lib.db.with_conn(
      [&](Conn& conn) { EXPECT_EQ(OrganizeRepo::tags_in(conn, broken).value(), std::vector<std::string>{}); });
  lib.db.with_conn([&](Conn& conn) { EXPECT_FALSE(OrganizeRepo::tags_in(conn, "missing").value()); });
  EXPECT_EQ(repo.add_tag({broken}, "fresh").value(), 1);
  EXPECT_EQ(tags_text(broken), R"(["fresh"])");
}

TEST_F(Organize, AllTagsCountsMeetingsMostUsedFirst) {
  meeting(R"(["Design","Q3"])");
  meeting(R"(["design","alpha"])");
  meeting(R"(["Q3"])");
  meeting("[1,2]");
  auto tags = repo.all_tags().value();
  ASSERT_EQ(tags.size(), 3u);
  EXPECT_EQ(unicode_lower(tags[0].first), "design");
  EXPECT_EQ(tags[0].second, 2u);
  EXPECT_EQ(tags[1], (LabelCount{"Q3", 2}));
  EXPECT_EQ(tags[2], (LabelCount{"alpha", 1}));
}

TEST_F(Organize, StarRenameAndMove) {
  auto m = meeting();
  ASSERT_TRUE(repo.set_starred(m, true));
  EXPECT_EQ(lib.column_of(
                m, "starred", [](const Row& r) { return r.int64(0); }, "meetings"),
            1);
  EXPECT_EQ(repo.set_starred("missing", true).error(), Error::not_found("meeting missing"));

  std::string title200(200, 't');
  EXPECT_EQ(repo.rename(m, "  " + title200 + "\n").value(), title200);
  EXPECT_EQ(repo.rename(m, title200 + "x").error(), Error::invalid("a title can be at most 200 characters"));
  EXPECT_EQ(repo.rename(m, "a\tb" + title200).error(), Error::invalid("a title holds a control character"));
  EXPECT_EQ(repo.rename(m, "   ").value(), std::nullopt);
  EXPECT_FALSE(lib.text_column(m, "title", "meetings"));
  EXPECT_EQ(repo.rename("missing", "x").error(), Error::not_found("meeting missing"));

  auto other = meeting();
  EXPECT_EQ(repo.move_all({m, other, "missing"}, "col_work").value(), 2);
  EXPECT_EQ(lib.text_column(other, "collection_id", "meetings"), "col_work");
  EXPECT_EQ(repo.move_all({m}, "col_nope").error(), Error::invalid("no collection col_nope"));
  EXPECT_EQ(lib.text_column(m, "collection_id", "meetings"), "col_work");
  EXPECT_EQ(repo.move_all({m, other}, std::nullopt).value(), 2);
  EXPECT_FALSE(lib.text_column(m, "collection_id", "meetings"));
}

TEST_F(Organize, MarksListOnlyMarkedMeetingsNewestFirst) {
  auto plain = meeting({}, 4000);
  auto starred = meeting({}, 1000);
  auto tagged = meeting(R"(["x"])", 2000);
  auto with_task = meeting({}, 3000);
  repo.set_starred(starred, true).value();
  lib.follow_ups.create({.meeting_id = with_task, .text = "open"}).value();
  auto closed = lib.follow_ups.create({.meeting_id = plain, .text = "closed"}).value();
  lib.run("UPDATE follow_ups SET state = 'done' WHERE id = ?1", {closed.id});

  std::vector<MeetingMarks> want = {
      {.meeting_id = with_task, .starred = false, .tags = {}, .open_tasks = 1},
      {.meeting_id = tagged, .starred = false, .tags = {"x"}, .open_tasks = 0},
      {.meeting_id = starred, .starred = true, .tags = {}, .open_tasks = 0},
  };
  EXPECT_EQ(repo.marks().value(), want);
}

}  // namespace
}  // namespace qarn_core::repo
