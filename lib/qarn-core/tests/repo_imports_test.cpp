#include <gtest/gtest.h>

#include "qarn_core/repo/imports.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

struct ImportsTest : ::testing::Test {
  TempDir dir;
  Db db = testing::open_fresh(dir);
  ImportRepo repo{db};
  std::string meeting = db.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });

  void add_receipt(const std::string& meeting_id, const std::optional<std::string>& attendees) {
    db.with_conn([&](Conn& conn) {
      ASSERT_TRUE(conn.execute(
          "INSERT INTO meeting_imports (meeting_id, kind, receipt, attendees, timing, plan_key, imported_at) "
          "VALUES (?1, 'imported:notes', 'Imported from notes.md', ?2, 'estimated', 'plan-7', 5)",
          {meeting_id, attendees}));
    });
  }
};

TEST(IsImportKey, OnlyImpColonAndDigits) {
  const std::pair<std::string, bool> cases[] = {
      {"imp:0", true},  {"imp:12345", true}, {"imp:", false},  {"imp:1a", false}, {"IMP:1", false},
      {"mic:1", false}, {"system:12", false}, {"", false},     {"imp:-1", false}, {"imp: 1", false},
      {"ximp:1", false},
  };
  for (const auto& [key, expected] : cases) EXPECT_EQ(is_import_key(key), expected) << key;
}

TEST_F(ImportsTest, ReceiptWithAttendees) {
  EXPECT_EQ(repo.meeting_import(meeting).value(), std::nullopt);
  add_receipt(meeting, R"(["Ada","Grace"])");
  EXPECT_EQ(repo.meeting_import(meeting).value(),
            (MeetingImport{"imported:notes", "Imported from notes.md", "estimated", {"Ada", "Grace"}, "plan-7"}));
}

TEST_F(ImportsTest, MissingOrDamagedAttendeesReadAsNone) {
  const std::optional<std::string> stored[] = {std::nullopt, "not json", R"({"a":1})", "[1,2]"};
  for (const auto& attendees : stored) {
    auto m = db.with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
    add_receipt(m, attendees);
    auto receipt = repo.meeting_import(m).value();
    ASSERT_TRUE(receipt) << attendees.value_or("NULL");
    EXPECT_TRUE(receipt->attendees.empty());
    EXPECT_EQ(receipt->receipt, "Imported from notes.md");
    EXPECT_EQ(receipt->plan_key, "plan-7");
  }
}

TEST_F(ImportsTest, TurnsComeInFileOrderAndLabelsAsAMap) {
  db.with_conn([&](Conn& conn) {
    const std::tuple<int, std::optional<std::string>, int, const char*> turns[] = {
        {2, "Grace", 2000, "third"}, {0, "Ada", 0, "first"}, {1, std::nullopt, 1000, "second"}};
    for (const auto& [idx, speaker, start, text] : turns)
      ASSERT_TRUE(conn.execute("INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                               {meeting, idx, speaker, start, start + 900, text}));
    for (const auto& [key, label] : {std::pair("imp:0", "Ada"), std::pair("imp:1", "Grace")})
      ASSERT_TRUE(conn.execute("INSERT INTO imported_speaker_labels (meeting_id, speaker_key, label, state) "
                               "VALUES (?1, ?2, ?3, 'from_transcript')",
                               {meeting, key, label}));
  });
  EXPECT_EQ(repo.imported_turns(meeting).value(), (std::vector<ImportedTurn>{{"Ada", 0, 900, "first"},
                                                                             {std::nullopt, 1000, 1900, "second"},
                                                                             {"Grace", 2000, 2900, "third"}}));
  EXPECT_EQ(repo.speaker_labels(meeting).value(),
            (std::unordered_map<std::string, std::string>{{"imp:0", "Ada"}, {"imp:1", "Grace"}}));
  EXPECT_TRUE(repo.imported_turns("other").value().empty());
  EXPECT_TRUE(repo.speaker_labels("other").value().empty());
}

// Labels an older build stored with a file's escape sequences read clean.
TEST_F(ImportsTest, LabelsStoredWithControlCharactersReadClean) {
  db.with_conn([&](Conn& conn) {
    ASSERT_TRUE(conn.execute("INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text) "
                             "VALUES (?1, 0, 'Ann\x1b]0;owned\x07', 0, 900, 'hi')",
                             {meeting}));
    ASSERT_TRUE(conn.execute("INSERT INTO imported_speaker_labels (meeting_id, speaker_key, label, state) "
                             "VALUES (?1, 'imp:0', 'Bo\x1b[31m\u009b', 'from_transcript')",
                             {meeting}));
  });
  EXPECT_EQ(repo.imported_turns(meeting).value().at(0).speaker, "Ann]0;owned");
  EXPECT_EQ(repo.speaker_labels(meeting).value().at("imp:0"), "Bo[31m");
}

// F3 is owned by a person, with the name an older version left beside it:
// the person is its owner, and the name is no longer read.
TEST_F(ImportsTest, OwnerNameOfAnImportedFollowUp) {
  db.with_conn([&](Conn& conn) {
    ASSERT_TRUE(conn.execute("INSERT INTO people (id, name, color_idx, is_owner, created_at, updated_at) "
                             "VALUES ('P1', 'Grace', 1, 0, 1, 1)"));
    ASSERT_TRUE(conn.execute("INSERT INTO follow_ups (id, meeting_id, text) VALUES ('F1', ?1, 'send notes')",
                             {meeting}));
    ASSERT_TRUE(conn.execute(
        "INSERT INTO follow_ups (id, meeting_id, text, owner_person_id) VALUES ('F3', ?1, 'book room', 'P1')",
        {meeting}));
    ASSERT_TRUE(conn.execute(
        "INSERT INTO follow_up_owner_names (follow_up_id, name) VALUES ('F1', 'Ada L.'), ('F3', 'Ada L.')"));
  });
  EXPECT_EQ(repo.owner_name("F1").value(), "Ada L.");
  EXPECT_EQ(repo.owner_name("F2").value(), std::nullopt);
  EXPECT_EQ(repo.owner_name("F3").value(), std::nullopt);
}

}  // namespace
}  // namespace qarn_core::repo
