// Tasks as CSV: the header, every column of a row, and the fields that need
// quoting or a guard against spreadsheet formulas.
#include <gtest/gtest.h>

#include "local_time_support.hpp"
#include "qarn_core/export/tasks_csv.hpp"

namespace qarn_core::export_::export_tasks_csv_test {
namespace {

TEST(ExportTasksCsv, FieldsAreGuardedAndQuotedAsNeeded) {
  struct Case {
    std::string_view value;
    std::string_view field;
  };
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"-5", "'-5"},
      {"+1", "'+1"},
      {"@home", "'@home"},
      {"\tx", "'\tx"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"=a,b", "\"'=a,b\""},
      {"\rx", "\"'\rx\""},
      {"a; b", "a; b"},
      {"x=1", "x=1"},
      // Controls are left out, and before the guard looks at the first one.
      {"red \x1b[31mtext\a\u009b0m", "red [31mtext0m"},
      {"\x1b=cmd", "'=cmd"},
      {{"\0@x", 3}, "'@x"},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.value), c.field) << c.value;
}

TEST(ExportTasksCsv, RowsNameOwnersCollectionsAndMeetings) {
  qarn_core::testing::ScopedTz berlin("Europe/Berlin");
  repo::Task full;
  full.text = "Send, now";
  full.state = repo::FollowUpState::Dropped;
  full.kind = repo::TaskKind::Waiting;
  full.due = repo::Due{qarn_core::testing::utc_ms(2025, 3, 20, 13, 30), false};
  full.priority = 1;
  full.owner_person_id = "p-ann";
  full.for_person_id = "p-gone";
  full.meeting_collection_id = "col-a";
  full.labels = {"a", "b"};
  full.recurrence = repo::Recurrence::from_text("fortnightly");
  full.meeting_id = "m-1";
  full.notes = "n";

  repo::Task bare;
  bare.text = "Plain";
  bare.state = repo::FollowUpState::from_text("someday");
  bare.due = repo::Due{qarn_core::testing::utc_ms(2025, 3, 20, 11, 0), true};
  bare.collection_id = "col-own";
  bare.meeting_collection_id = "col-a";
  bare.meeting_id = "m-gone";

  const NameTable names = {{"p-ann", "Ann"}, {"col-a", "Alpha"}, {"col-own", "Own"}};
  const NameTable titles = {{"m-1", "Plan"}};
  EXPECT_EQ(tasks_csv({full, bare, repo::Task{.text = "x"}}, names, titles),
            "Title,Status,Kind,Due,Priority,Owner,For,Collection,Labels,Repeats,Meeting,Notes\r\n"
            "\"Send, now\",dropped,waiting,2025-03-20 14:30,p1,Ann,,Alpha,a; b,fortnightly,Plan,n\r\n"
            "Plain,someday,mine,2025-03-20,,,,Own,,,Untitled meeting,\r\n"
            "x,open,mine,,,,,,,,,\r\n");
  EXPECT_EQ(tasks_csv({}, names, titles).size(), 82u);
}

}  // namespace
}  // namespace qarn_core::export_::export_tasks_csv_test
