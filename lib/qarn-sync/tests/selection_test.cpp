#include "qarn_sync/selection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::selection {
namespace {

using qarn_core::testing::TempDir;

class SelectionState : public ::testing::Test {
 protected:
  std::string shell(const std::string& sql) { return qarn_core::testing::sqlite_shell(dir_, sql); }
  std::optional<std::string> state(std::string_view key) {
    return db_.with_conn([&](qarn_core::Conn& conn) { return outbox::state_get(conn, key); }).value();
  }
  // Checked here, so callers that need no value may drop the result.
  template <class F>
  auto in_tx(F&& step) {
    auto done = db_.with_tx(std::forward<F>(step));
    EXPECT_TRUE(done) << done.error().message();
    return done;
  }

  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
};

TEST_F(SelectionState, EmptyStateReadsAsTheDefaultsAndOnlyOneIsOn) {
  EXPECT_EQ(load(db_).value(),
            (Selection{.voiceprints = true, .settings = true, .history = true, .recordings = false}));
  EXPECT_EQ(recordings_mode(db_).value(), RecordingsMode::Off);

  shell("INSERT INTO sync_state (key, value) VALUES ('select:history', 'true'), ('select:recordings', '1'), "
        "('select:voiceprints', '0');");
  EXPECT_EQ(load(db_).value(),
            (Selection{.voiceprints = false, .settings = true, .history = false, .recordings = true}));

  struct Case {
    const char* stored;
    RecordingsMode mode;
  };
  for (const auto& c : {Case{"auto", RecordingsMode::Auto}, Case{"on_demand", RecordingsMode::OnDemand},
                        Case{"Auto", RecordingsMode::Off}, Case{"off", RecordingsMode::Off}}) {
    shell(std::string("INSERT OR REPLACE INTO sync_state (key, value) VALUES ('recordings_mode', '") + c.stored +
          "');");
    EXPECT_EQ(recordings_mode(db_).value(), c.mode) << c.stored;
  }
  ASSERT_TRUE(set_recordings_mode(db_, RecordingsMode::OnDemand));
  EXPECT_EQ(state(keys::kRecordingsMode), "on_demand");
}

TEST(SelectionPositions, EarlierComparesNumbersOrEveryKeyBothObjectsHold) {
  struct Case {
    std::string a, b, earlier;
  };
  const std::vector<Case> cases = {
      {"12", "7", "7"},
      {" 5 ", "-3", "-3"},
      {"+4", "10", "4"},
      {"5", R"({"a":1})", "0"},
      {"5", "five", "0"},
      {R"({"a":4,"b":9})", R"({"b":2,"c":1})", R"({"b":2})"},
      {R"({"z":3,"a":8})", R"({"a":5,"z":9})", R"({"a":5,"z":3})"},
      {R"({"a":1.5})", R"({"a":1})", "0"},
      {R"({"a":9223372036854775808})", R"({"a":1})", "0"},
      {"[1]", "[1]", "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(earlier(c.a, c.b), c.earlier) << c.a << " vs " << c.b;
}

TEST(SelectionJson, TheSelectionIsReadStrictlyAsAnObjectOrFourBooleans) {
  const Selection mixed{.voiceprints = false, .settings = true, .history = false, .recordings = true};
  EXPECT_EQ(mixed.json(), R"({"voiceprints":false,"settings":true,"history":false,"recordings":true})");
  EXPECT_EQ(Selection::read(mixed.json()).value(), mixed);
  EXPECT_EQ(Selection::read(R"( {"recordings":true,"extra":[1],"history":false,"settings":true,"voiceprints":false} )")
                .value(),
            mixed);
  EXPECT_EQ(Selection::read("[false, true, false, true]").value(), mixed);

  struct Case {
    const char* text;
    const char* why;
  };
  for (const auto& c : {
           Case{R"({"voiceprints":true,"settings":true,"history":true})", "missing field `recordings`"},
           Case{R"({"voiceprints":true,"settings":true,"history":true,"recordings":false,"history":false})",
                "duplicate field `history`"},
           Case{R"({"voiceprints":1,"settings":true,"history":true,"recordings":false})",
                "invalid type: number, expected a boolean"},
           Case{"[true, true, true]", "invalid length 3, expected 4 booleans"},
           Case{"[true, true, true, true, true]", "invalid length, expected 4 booleans"},
           Case{R"("all")", "invalid type: string, expected struct Selection"},
       }) {
    auto read = Selection::read(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error(), c.why) << c.text;
  }
  EXPECT_FALSE(Selection::read("[true, true, true, true] x"));
}

TEST(SelectionJson, TheRecordingsModeIsItsNameOrAMapOfIt) {
  EXPECT_EQ(recordings_mode_json(RecordingsMode::OnDemand), R"("on_demand")");
  struct Case {
    const char* text;
    std::optional<RecordingsMode> mode;
    const char* why;
  };
  for (const auto& c : {
           Case{R"("auto")", RecordingsMode::Auto, ""},
           Case{R"({"on_demand":null})", RecordingsMode::OnDemand, ""},
           Case{R"("always")", std::nullopt, "unknown variant `always`, expected one of `off`, `on_demand`, `auto`"},
           Case{R"({"sometimes":null})", std::nullopt,
                "unknown variant `sometimes`, expected one of `off`, `on_demand`, `auto`"},
           Case{"true", std::nullopt, "invalid type: boolean, expected string or map"},
           Case{R"({"off":null,"auto":null})", std::nullopt, "invalid length, expected a map of one mode"},
       }) {
    auto read = read_recordings_mode(c.text);
    if (c.mode) {
      EXPECT_EQ(read.value(), *c.mode) << c.text;
    } else {
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error(), c.why) << c.text;
    }
  }
}

TEST(SelectionPositions, HeldKindsAreTheKindsOfTheCategoriesSwitchedOff) {
  EXPECT_EQ(held_kinds_json(Selection{}), R"(["tracks"])");
  EXPECT_EQ(held_kinds_json(Selection{.recordings = true}), "[]");
  EXPECT_EQ(held_kinds_json(Selection{.voiceprints = false, .settings = false, .history = false}),
            R"(["dictation","dictation_marks","meeting_mark","voice_sample","meeting_voice",)"
            R"("device_free_settings","tracks"])");
}

TEST_F(SelectionState, SelectingACategoryAgainRewindsThePullToItsFirstSkip) {
  shell("INSERT INTO sync_state (key, value) VALUES ('select:history', '0'), ('skipped_from:history', '40'), "
        "('rewind_to', '55'), ('pull_after', '90'), ('skipped_from:recordings', '12');");
  ASSERT_TRUE(set(db_, Selection{}));
  EXPECT_EQ(state(keys::kRewindTo), "40");
  EXPECT_EQ(state("skipped_from:history"), std::nullopt);
  EXPECT_EQ(state("select:history"), "1");
  // Recordings stay off, so their note waits.
  EXPECT_EQ(state("skipped_from:recordings"), "12");
  EXPECT_EQ(state("select:recordings"), "0");

  auto cursor = in_tx([](qarn_core::Conn& conn) { return cursor_for_pull_in(conn); });
  EXPECT_EQ(cursor.value(), "40");
  EXPECT_EQ(state(keys::kPullAfter), "40");
  EXPECT_EQ(state(keys::kRewindTo), std::nullopt);
  // Without a rewind the stored position stands; none at all is the start.
  EXPECT_EQ(in_tx([](qarn_core::Conn& conn) { return cursor_for_pull_in(conn); }).value(), "40");
  shell("DELETE FROM sync_state WHERE key = 'pull_after';");
  EXPECT_EQ(in_tx([](qarn_core::Conn& conn) { return cursor_for_pull_in(conn); }).value(), "0");
}

TEST_F(SelectionState, CatchingUpReadsAgainWhatThisBuildOrTheSelectionSkipped) {
  struct Case {
    const char* setup;
    bool rewinds;
    std::optional<std::string> rewind_to;
  };
  const std::vector<Case> cases = {
      {"", true, "0"},
      {"INSERT INTO sync_state VALUES ('kinds_version', 'x');", true, "0"},
      {"INSERT INTO sync_state VALUES ('kinds_version', '+1'), ('skipped_from:unknown', '7');", true, "7"},
      {"INSERT INTO sync_state VALUES ('kinds_version', '1');", false, std::nullopt},
      {"INSERT INTO sync_state VALUES ('kinds_version', '2'), ('skipped_from:history', '9'), "
       "('skipped_from:voiceprints', '3'), ('rewind_to', '5');",
       true, "3"},
  };
  for (const auto& c : cases) {
    shell(std::string("DELETE FROM sync_state;") + c.setup);
    auto noted = in_tx([](qarn_core::Conn& conn) { return catch_up_in(conn, Selection{}); });
    EXPECT_EQ(noted.value(), c.rewinds) << c.setup;
    EXPECT_EQ(state(keys::kRewindTo), c.rewind_to) << c.setup;
    EXPECT_EQ(state(keys::kKindsVersion), "2");
    EXPECT_EQ(shell("SELECT key FROM sync_state WHERE key LIKE 'skipped%';"), "") << c.setup;
    EXPECT_FALSE(in_tx([](qarn_core::Conn& conn) { return catch_up_in(conn, Selection{}); }).value());
  }

  shell("INSERT INTO sync_state VALUES ('skipped_from:recordings', '4');");
  EXPECT_FALSE(in_tx([](qarn_core::Conn& conn) { return catch_up_in(conn, Selection{}); }).value());
  EXPECT_EQ(state("skipped_from:recordings"), "4");
}

TEST_F(SelectionState, NotesKeepTheirFirstPositionUntilTaken) {
  (void)in_tx([](qarn_core::Conn& conn) -> Result<void> {
    QARN_CHECK(skipped_in(conn, SyncCategory::Recordings, "10"));
    QARN_CHECK(skipped_in(conn, SyncCategory::Recordings, "20"));
    QARN_CHECK(first_piece_in(conn, "01J5ZQ8Y3W2M4N6P7R8S9T0C01", "30"));
    return first_piece_in(conn, "01J5ZQ8Y3W2M4N6P7R8S9T0C01", "31");
  });
  EXPECT_EQ(state("skipped_from:recordings"), "10");
  auto take = [&] {
    return in_tx([](qarn_core::Conn& conn) { return take_first_piece_in(conn, "01J5ZQ8Y3W2M4N6P7R8S9T0C01"); })
        .value();
  };
  EXPECT_EQ(take(), "30");
  EXPECT_EQ(take(), std::nullopt);
}

TEST_F(SelectionState, ForgettingThePositionKeepsTheSelectionModeAndKindsVersion) {
  shell("INSERT INTO sync_state (key, value) VALUES ('pull_after', '9'), ('rewind_to', '3'), "
        "('skipped_from:history', '1'), ('skipped_from:unknown', '2'), ('piece_from:X', '4'), "
        "('select:history', '0'), ('recordings_mode', 'auto'), ('kinds_version', '2'), ('skippedXfrom:y', 'kept');\n"
        "INSERT INTO sync_fragments (of_op, idx, total, data, received_at) VALUES ('X', 0, 2, X'00', 1);");
  (void)in_tx([](qarn_core::Conn& conn) { return forget_cursor_in(conn); });
  EXPECT_EQ(shell("SELECT key FROM sync_state ORDER BY key;"), "kinds_version\nrecordings_mode\nselect:history\n"
                                                               "skippedXfrom:y\n");
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_fragments;"), "0\n");
}

}  // namespace
}  // namespace qarn_sync::selection
