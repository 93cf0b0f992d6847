// A library an older build wrote, before every door cleaned what it took
// in, has its stored text cleaned once when it is opened: the controls go
// from every column, a one-line column's breaks become spaces, a list keeps
// its form, and what held nothing to clean is left byte for byte.
#include <gtest/gtest.h>

#include "qarn_core/db/migrations.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/text/stored_text.hpp"
#include "test_support.hpp"

namespace qarn_core {
namespace {

using testing::create_at_version;
using testing::RawDb;
using testing::TempDir;

TEST(StoredTextUpgrade, AnOlderLibrarysTextIsCleanedOnceWhenOpened) {
  TempDir dir;
  const auto path = dir / "corvane.db";
  // Kept at version 19: version 20's search index needs the tokenizer a raw
  // connection lacks, so the open builds it, then cleans.
  create_at_version(path, 19);
  {
    RawDb raw(path);
    auto conn = raw.conn();
    ASSERT_TRUE(conn.exec_script(R"sql(
      INSERT INTO meetings (id, title, summary_md, topics, started_at, source, origin_device, status)
        VALUES ('M1', 'Plan ' || char(27) || ']0;owned' || char(7) || ' it' || char(8232) || 'now',
                'One' || char(13) || char(10) || 'Two' || char(155) || char(8233) || 'Three' || char(0) || 'x',
                '["tp\u001b[1m","ok"]', 1000, 'import', 'dev', 'ready'),
               ('M2', '[1] Kept as it was', 'Lines' || char(10) || char(9) || 'kept', '["a"]', 2000, 'import',
                'dev', 'ready');
      INSERT INTO turns (id, meeting_id, track_kind, start_ms, end_ms, text)
        VALUES ('T1', 'M1', 'mic', 0, 1000, 'We ' || char(2) || 'start' || char(3) || char(7) || ' now');
      INSERT INTO people (id, name, color_idx, created_at, updated_at) VALUES ('P1', 'Gil' || char(10) || 'Ray', 0, 1, 1);
      INSERT INTO follow_ups (id, meeting_id, text, state) VALUES ('F1', 'M1', 'Send' || char(127) || ' it', 'open');
      INSERT INTO upcoming_meetings (id, external_id, starts_at, supplied_by)
        VALUES ('U1', 'ev' || char(7), 1, 'agent'), ('U2', 'ev', 2, 'agent');
    )sql")) << "the older library";
  }

  auto db = Db::open(path);
  ASSERT_TRUE(db) << db.error().message();
  db->with_conn([](Conn& conn) {
    EXPECT_EQ(conn.query_int64("PRAGMA user_version").value(), migrations::kCurrentVersion);
    const auto text = [&](const char* sql) { return conn.query_opt_text(sql).value().value_or("(none)"); };
    EXPECT_EQ(text("SELECT title FROM meetings WHERE id = 'M1'"), "Plan ]0;owned it now");
    EXPECT_EQ(text("SELECT summary_md FROM meetings WHERE id = 'M1'"), "One\nTwo\nThreex");
    EXPECT_EQ(text("SELECT topics FROM meetings WHERE id = 'M1'"), R"(["tp[1m","ok"])");
    EXPECT_EQ(text("SELECT title || '|' || summary_md || '|' || topics FROM meetings WHERE id = 'M2'"),
              "[1] Kept as it was|Lines\n\tkept|[\"a\"]");
    EXPECT_EQ(text("SELECT text FROM turns WHERE id = 'T1'"), "We start now");
    EXPECT_EQ(text("SELECT name FROM people WHERE id = 'P1'"), "Gil Ray");
    EXPECT_EQ(text("SELECT text FROM follow_ups WHERE id = 'F1'"), "Send it");
    // Cleaned, it would take the key of another row: it stays, and the
    // library opens.
    EXPECT_EQ(text("SELECT external_id FROM upcoming_meetings WHERE id = 'U1'"), "ev\a");
  });
  // The search reads the cleaned turn, and the cleaned title.
  EXPECT_EQ(repo::TranscriptRepo(*db).search("start", 10).value().size(), 1u);
}

TEST(StoredTextUpgrade, AColumnKeepsItsLinesOrItsOneLineAsItsDoorsDo) {
  struct Case {
    const char* table;
    const char* column;
    std::string value;
    std::string kept;
  };
  const Case cases[] = {
      {"meetings", "title", "A\tB\nC\u2028D\x1b[31m", "A B C D[31m"},
      {"meetings", "summary_md", "A\tB\r\nC\u2028D\x07", "A\tB\nC\nD"},
      {"upcoming_meetings", "attendees", R"(["Eve\u001b[31m\u0007","Fay\u2028Lu"])", R"(["Eve[31m","Fay Lu"])"},
      {"meetings", "summary_md", R"({"k\u0007":"a\nb"})", R"({"k":"a\nb"})"},
      {"meetings", "title", "{not json \x07", "{not json "},
      {"meetings", "title", "Plain", "Plain"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(stored_text::cleaned(c.table, c.column, c.value), c.kept) << c.table << "." << c.column << " " << c.value;
}

}  // namespace
}  // namespace qarn_core
