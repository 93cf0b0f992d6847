// The task and follow-up views built in the test's own process, where the
// statements they run can be counted on the connection, and the sentences
// library errors and person references become.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

#include "corvane/commands/followups.hpp"
#include "corvane/commands/tasks.hpp"
#include "qarn_core/repo/followups.hpp"
#include "task_library.hpp"

namespace corvane::commands::task_view_reads_test {
namespace {

using qarn_core::Error;

int keep_statement(unsigned, void* context, void* statement, void*) {
  if (const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement)))
    static_cast<std::vector<std::string>*>(context)->emplace_back(text);
  return 0;
}

class ViewReads : public corvane::testing::TaskLibrary {
 protected:
  // The statements the connection ran while `work` ran.
  template <class Work>
  std::vector<std::string> traced(Work work) {
    std::vector<std::string> statements;
    auto set_trace = [&](void* context) {
      db_->with_conn([&](qarn_core::Conn& conn) {
        sqlite3_trace_v2(conn.raw(), context ? SQLITE_TRACE_STMT : 0, context ? keep_statement : nullptr, context);
      });
    };
    set_trace(&statements);
    work();
    set_trace(nullptr);
    return statements;
  }
  static std::size_t count(const std::vector<std::string>& statements, std::string_view part) {
    return std::ranges::count_if(statements, [&](const std::string& s) { return s.find(part) != std::string::npos; });
  }
};

TEST_F(ViewReads, EachMeetingAndPersonIsReadOnceForAWholeList) {
  person("p-ann", "Ann");
  const std::string meeting_id = corvane::testing::task_ulid(901);
  meeting(meeting_id, "'Plan'", 1000);
  std::string script;
  for (int i = 0; i < 300; ++i)
    script += "INSERT INTO follow_ups (id, text, meeting_id, owner_person_id, for_person_id) VALUES ('" +
              corvane::testing::task_ulid(i) + "', 'x', '" + meeting_id + "', 'p-ann', 'p-ann');";
  sql(script);

  auto tasks = qarn_core::repo::TaskRepo(*db_).list({});
  ASSERT_TRUE(tasks);
  Answered<std::vector<tasks::TaskView>> task_views;
  auto statements = traced([&] { task_views = tasks::views(*db_, *tasks); });
  ASSERT_TRUE(task_views) << task_views.error();
  ASSERT_EQ(task_views->size(), 300u);
  EXPECT_EQ(task_views->back().owner_name, "Ann");
  EXPECT_EQ(task_views->back().meeting_title, "Plan");
  EXPECT_EQ(count(statements, "FROM meetings WHERE id"), 1u);
  EXPECT_EQ(count(statements, "FROM people WHERE id"), 1u);
  EXPECT_EQ(statements.size(), 2u);

  auto follow_ups = qarn_core::repo::FollowUpRepo(*db_).list_open();
  ASSERT_TRUE(follow_ups);
  Answered<std::vector<followups::FollowUpView>> follow_up_views;
  statements = traced([&] { follow_up_views = followups::views(*db_, *follow_ups); });
  ASSERT_TRUE(follow_up_views) << follow_up_views.error();
  EXPECT_EQ(follow_up_views->size(), 300u);
  EXPECT_EQ(count(statements, "FROM meetings WHERE id"), 1u);
  EXPECT_EQ(count(statements, "FROM people WHERE id"), 1u);
  EXPECT_EQ(count(statements, "due_all_day"), 1u);
  EXPECT_EQ(statements.size(), 3u);
}

TEST_F(ViewReads, LibraryErrorsBecomeOneSentence) {
  struct Case {
    Error error;
    std::string_view task_sentence;
    std::string_view follow_up_sentence;
  };
  constexpr std::string_view kDatabase = "The meeting database could not be read or written.";
  constexpr std::string_view kNobody = "That person or collection no longer exists.";
  const std::vector<Case> cases = {
      {Error::not_found("task 01J"), "That task no longer exists.", "That follow-up no longer exists."},
      {Error::invalid("no person p-1"), kNobody, kDatabase},
      {Error::invalid("no collection c-1"), kNobody, kDatabase},
      {Error::invalid("that collection does not exist"), kNobody, kDatabase},
      {Error::invalid("notes can be at most 20000 characters"), "Notes can be at most 20000 characters.", kDatabase},
      {Error::invalid("wait..."), "Wait.", kDatabase},
      {Error::invalid("ßig"), "SSig.", kDatabase},
      {Error::invalid(""), "That request could not be understood.", kDatabase},
      {Error::sqlite(5, 5, "database is locked"), kDatabase, kDatabase},
      {Error::io_message("disk"), kDatabase, kDatabase},
      {Error::sync("offline"), kDatabase, kDatabase},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tasks::task_error(c.error), c.task_sentence) << c.error.debug();
    EXPECT_EQ(followups::followup_error(c.error), c.follow_up_sentence) << c.error.debug();
  }
}

TEST_F(ViewReads, PersonReferencesResolveMeOnlyWhenWrittenSo) {
  EXPECT_EQ(tasks::person_arg(*db_, "me").value(), std::nullopt) << "no own person row";
  person("p-me", "Me", /*is_owner=*/true);
  struct Case {
    std::string_view text;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {"", std::nullopt}, {"  ", std::nullopt}, {"me", "p-me"}, {" me\t", "p-me"}, {"Me", "Me"}, {" p-ann ", "p-ann"},
  };
  for (const auto& c : cases) EXPECT_EQ(tasks::person_arg(*db_, c.text).value(), c.id) << "'" << c.text << "'";
}

}  // namespace
}  // namespace corvane::commands::task_view_reads_test
