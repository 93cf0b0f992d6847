#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::outbox {
namespace {

using qarn_core::pipeline::testing_support::LogCapture;
using qarn_core::testing::TempDir;

constexpr std::string_view kBoxMeeting = "01J5ZQ8Y3W2M4N6P7R8S9T0A01";
constexpr std::string_view kBoxGone = "01J5ZQ8Y3W2M4N6P7R8S9T0A02";
constexpr std::string_view kBoxQuiet = "01J5ZQ8Y3W2M4N6P7R8S9T0A03";
constexpr std::string_view kBoxPerson = "01J5ZQ8Y3W2M4N6P7R8S9T0A04";
constexpr std::string_view kBoxDictation = "01J5ZQ8Y3W2M4N6P7R8S9T0A05";
constexpr std::string_view kBoxIdentityA = "01J5ZQ8Y3W2M4N6P7R8S9T0A06";
constexpr std::string_view kBoxIdentityB = "01J5ZQ8Y3W2M4N6P7R8S9T0A07";

std::string box_meeting_sql(std::string_view id, std::string_view title) {
  return "INSERT INTO meetings (id, title, started_at, source, origin_device, status) VALUES ('" + std::string(id) +
         "', '" + std::string(title) + "', 1000, 'mic', 'dev', 'ready');\n";
}

// A library written by the sqlite3 shell, as the recorder or `corvane mcp`
// would write it from their own connections.
class OutboxLibrary : public ::testing::Test {
 protected:
  std::string shell(const std::string& sql) { return qarn_core::testing::sqlite_shell(dir_, sql); }

  void enable(std::string_view device) {
    auto done = db_.with_tx([&](qarn_core::Conn& conn) { return enable_in(conn, device); });
    ASSERT_TRUE(done) << done.error().message();
  }
  std::size_t stamp() {
    auto stamped = stamp_all(db_);
    EXPECT_TRUE(stamped) << stamped.error().message();
    return stamped.value_or(0);
  }
  std::optional<std::string> state(std::string_view key) {
    return db_.with_conn([&](qarn_core::Conn& conn) { return state_get(conn, key); }).value();
  }
  std::optional<Hlc> version(std::string_view entity, std::string_view id) {
    return db_.with_conn([&](qarn_core::Conn& conn) { return version_named(conn, entity, id); }).value();
  }
  std::vector<Op> pending(std::size_t limit = 100, std::vector<EntityKind> except = {}) {
    auto ops = pending_except(db_, limit, except);
    EXPECT_TRUE(ops) << ops.error().message();
    return ops.value_or(std::vector<Op>{});
  }
  const Op* pending_of(const std::vector<Op>& ops, EntityKind kind, std::string_view id) {
    auto found = std::ranges::find_if(ops, [&](const Op& op) { return op.entity == kind && op.entity_id == id; });
    return found == ops.end() ? nullptr : &*found;
  }

  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
};

TEST_F(OutboxLibrary, TurningSyncOnMarksEveryRowOnceAndSeededCollectionsByTheirBaseline) {
  shell(box_meeting_sql(kBoxMeeting, "Plan") +
        "INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0A04', 'Ada', 1);\n"
        "UPDATE entity_versions SET hlc = '0000000000000000-00000000-seed' WHERE entity_id = 'col_work';");
  const auto before = qarn_core::now_ms();
  enable("laptop");
  const auto after = qarn_core::now_ms();

  const auto marks = shell("SELECT entity, entity_id, changed_at FROM sync_dirty ORDER BY changed_at, entity;");
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = marks.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(marks.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u) << marks;
  EXPECT_EQ(lines[0], "collection|col_work|0");  // the seed baseline, unchanged; col_personal is blank
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const auto at = std::stoll(lines[i].substr(lines[i].rfind('|') + 1));
    EXPECT_GE(at, before);
    EXPECT_LE(at, after);
  }
  EXPECT_EQ(state(keys::kPullFirst), "1");
  EXPECT_EQ(state(keys::kKindsMarked), "2");

  EXPECT_EQ(stamp(), 3u);
  const auto ops = pending();
  const auto* collection = pending_of(ops, EntityKind::Collection, "col_work");
  ASSERT_NE(collection, nullptr);
  EXPECT_EQ(collection->hlc.encode(), kSeedBaseline);
  const auto* meeting = pending_of(ops, EntityKind::Meeting, kBoxMeeting);
  ASSERT_NE(meeting, nullptr);
  EXPECT_EQ(meeting->hlc.device, "laptop");
  EXPECT_EQ((*meeting->body.data())["tables"]["meetings"][0]["title"], "Plan");
  EXPECT_EQ(version("collection", "col_work")->encode(), kSeedBaseline);
  EXPECT_EQ(pending_of(ops, EntityKind::Collection, "col_personal"), nullptr);
}

TEST_F(OutboxLibrary, TheSeedBaselineGoesOutWithoutATick) {
  shell("UPDATE entity_versions SET hlc = '0000000000000000-00000000-seed' WHERE entity_id = 'col_work';");
  enable("laptop");
  EXPECT_EQ(stamp(), 1u);
  EXPECT_EQ(state(keys::kHlc), std::nullopt);
}

TEST_F(OutboxLibrary, ALaterEditSupersedesTheUnsentOp) {
  enable("laptop");
  shell(box_meeting_sql(kBoxMeeting, "First"));
  EXPECT_EQ(stamp(), 1u);
  const auto first = version("meeting", kBoxMeeting);
  shell("UPDATE meetings SET title = 'Second' WHERE id = '01J5ZQ8Y3W2M4N6P7R8S9T0A01';");
  EXPECT_EQ(stamp(), 1u);

  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_outbox WHERE sent = 0 AND entity = 'meeting';"), "1\n");
  const auto ops = pending();
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ((*ops[0].body.data())["tables"]["meetings"][0]["title"], "Second");
  EXPECT_GT(ops[0].hlc, *first);
  EXPECT_EQ(version("meeting", kBoxMeeting), ops[0].hlc);
  EXPECT_EQ(state(keys::kHlc), ops[0].hlc.encode());
}

// A new version is dated by the change's own time, not by the stamping: an
// edit made while the program was closed does not pass as one made at its
// next start. The clock still only moves forward, and a mark dated ahead of
// the wall clock or naming no change reads the wall clock.
TEST_F(OutboxLibrary, ANewVersionIsDatedByTheChangeAndTheClockOnlyMovesForward) {
  enable("laptop");
  shell(box_meeting_sql(kBoxMeeting, "Plan"));
  EXPECT_EQ(stamp(), 1u);
  const std::int64_t minute = 60'000;
  const auto start = qarn_core::now_ms();
  struct Case {
    std::string name;
    std::int64_t clock_wall;  // the stored clock, counter 7
    std::int64_t changed_at;
    std::optional<std::int64_t> wall;  // none: the wall clock at stamping
    std::uint32_t counter;
  };
  const std::vector<Case> cases = {
      {"made while closed", start - 10 * minute, start - 5 * minute, start - 5 * minute, 0},
      {"before the stored clock", start - 2 * minute, start - 5 * minute, start - 2 * minute, 8},
      {"ahead of the wall clock", start - 10 * minute, start + 60 * minute, std::nullopt, 0},
      {"naming no change", start - 10 * minute, kUnchanged, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(db_.with_conn([&](qarn_core::Conn& conn) {
      return save_hlc(conn, Hlc{static_cast<std::uint64_t>(c.clock_wall), 7, "laptop"});
    }));
    shell("DELETE FROM entity_versions WHERE entity = 'meeting';\n"
          "UPDATE meetings SET title = '" + c.name + "';\n" +
          fmt::format("UPDATE sync_dirty SET changed_at = {};", c.changed_at));
    const auto before = static_cast<std::uint64_t>(qarn_core::now_ms());
    EXPECT_EQ(stamp(), 1u) << c.name;
    const auto after = static_cast<std::uint64_t>(qarn_core::now_ms());
    const auto ops = pending();
    ASSERT_EQ(ops.size(), 1u) << c.name;
    const auto& hlc = ops[0].hlc;
    if (c.wall) {
      EXPECT_EQ(hlc.wall, static_cast<std::uint64_t>(*c.wall)) << c.name;
    } else {
      EXPECT_GE(hlc.wall, before) << c.name;
      EXPECT_LE(hlc.wall, after) << c.name;
    }
    EXPECT_EQ(hlc.counter, c.counter) << c.name;
    EXPECT_EQ(state(keys::kHlc), hlc.encode()) << c.name;
    EXPECT_EQ(version("meeting", kBoxMeeting), hlc) << c.name;
  }
}

TEST_F(OutboxLibrary, MoreMarksThanOneTransactionTakesAreAllStamped) {
  enable("laptop");
  shell("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
        "INSERT INTO people (id, name, color_idx) SELECT printf('01J5ZQ8Y3W2M4N6P7R8S9%05d', i), 'P' || i, 1 FROM n;");
  EXPECT_EQ(stamp(), 600u);
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_dirty;"), "0\n");
  EXPECT_EQ(shell("SELECT COUNT(DISTINCT hlc) FROM sync_outbox WHERE sent = 0;"), "600\n");
}

TEST_F(OutboxLibrary, AMarkNoKindOwnsIsDroppedWithAWarningAndTheRestAreStamped) {
  enable("laptop");
  shell(box_meeting_sql(kBoxMeeting, "Kept") +
        "INSERT INTO sync_dirty (entity, entity_id, changed_at) VALUES ('Meeting', '01J5ZQ8Y3W2M4N6P7R8S9T0A02', 1), "
        "('meeting', 'not a ulid', 2);");
  LogCapture log;
  EXPECT_EQ(stamp(), 1u);
  EXPECT_TRUE(log.contains("sync: dropping a change marker of kind Meeting"));
  EXPECT_TRUE(log.contains("sync: dropping a change marker of kind meeting"));
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_dirty;"), "0\n");
  EXPECT_EQ(pending().size(), 1u);
}

TEST_F(OutboxLibrary, MarksWithoutADeviceIdFailAndChangeNothing) {
  shell("INSERT INTO sync_state (key, value) VALUES ('enabled', '1');");
  auto nothing_to_do = stamp_all(db_);
  ASSERT_TRUE(nothing_to_do) << nothing_to_do.error().message();
  EXPECT_EQ(*nothing_to_do, 0u);

  shell(box_meeting_sql(kBoxMeeting, "Waiting"));
  auto refused = stamp_all(db_);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find(kNotSetUp), std::string::npos) << refused.error().message();
  EXPECT_EQ(shell("SELECT entity, entity_id FROM sync_dirty;"), "meeting|01J5ZQ8Y3W2M4N6P7R8S9T0A01\n");
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_outbox;"), "0\n");
  EXPECT_EQ(state(keys::kHlc), std::nullopt);
}

TEST_F(OutboxLibrary, ADeviceIdMustBeOneTo64PrintableCharacters) {
  struct Case {
    std::string id;
    bool usable;
  };
  const std::vector<Case> cases = {
      {"a", true}, {std::string(64, 'x'), true}, {std::string(65, 'x'), false}, {"my laptop", false}, {"", false}};
  for (const auto& c : cases) {
    auto id = db_.with_conn([&](qarn_core::Conn& conn) -> Result<std::string> {
      QARN_CHECK(state_set(conn, keys::kDeviceId, c.id));
      return device_in(conn);
    });
    EXPECT_EQ(id.has_value(), c.usable) << c.id;
    if (!id) {
      EXPECT_EQ(id.error().message(), kNotSetUp);
    }
  }
}

TEST_F(OutboxLibrary, TurningSyncOnUnderANewIdSendsEveryEntityAgainAtItsVersion) {
  enable("laptop");
  shell(box_meeting_sql(kBoxMeeting, "Kept") + box_meeting_sql(kBoxGone, "Gone") +
        box_meeting_sql(kBoxQuiet, "Quiet"));
  EXPECT_EQ(stamp(), 3u);
  shell("DELETE FROM meetings WHERE id = '01J5ZQ8Y3W2M4N6P7R8S9T0A02';");
  EXPECT_EQ(stamp(), 1u);
  const auto kept = *version("meeting", kBoxMeeting);
  const auto gone = *version("meeting", kBoxGone);
  // A row written while remote data was applied has no version; a version
  // that says deleted while the row is there names something else.
  shell("INSERT INTO sync_state (key, value) VALUES ('applying', '1');\n"
        "INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0A04', 'Ada', 1);\n"
        "DELETE FROM sync_state WHERE key = 'applying';\n"
        "UPDATE entity_versions SET deleted = 1 WHERE entity_id = '01J5ZQ8Y3W2M4N6P7R8S9T0A03';\n"
        "DELETE FROM sync_outbox; DELETE FROM sync_state WHERE key = 'pull_first';");

  enable("desktop");
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_dirty WHERE changed_at <> 0;"), "0\n");
  EXPECT_EQ(state(keys::kPullFirst), "1");
  (void)stamp();

  const auto ops = pending();
  ASSERT_EQ(ops.size(), 3u);
  const auto* meeting = pending_of(ops, EntityKind::Meeting, kBoxMeeting);
  ASSERT_NE(meeting, nullptr);
  EXPECT_EQ(meeting->hlc, kept);
  const auto* tombstone = pending_of(ops, EntityKind::Meeting, kBoxGone);
  ASSERT_NE(tombstone, nullptr);
  EXPECT_EQ(tombstone->hlc, gone);
  EXPECT_TRUE(tombstone->body.is_tombstone());
  const auto* person = pending_of(ops, EntityKind::Person, kBoxPerson);
  ASSERT_NE(person, nullptr);
  EXPECT_EQ(person->hlc.device, "desktop");
  EXPECT_EQ(pending_of(ops, EntityKind::Meeting, kBoxQuiet), nullptr);
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_dirty;"), "0\n");

  // An edit after such a mark is an ordinary change with a new version.
  enable("phone");
  shell("UPDATE meetings SET title = 'Edited' WHERE id = '01J5ZQ8Y3W2M4N6P7R8S9T0A01';");
  EXPECT_NE(shell("SELECT changed_at FROM sync_dirty WHERE entity_id = '01J5ZQ8Y3W2M4N6P7R8S9T0A01';"), "0\n");
  (void)stamp();
  EXPECT_EQ(version("meeting", kBoxMeeting)->device, "phone");
}

TEST_F(OutboxLibrary, TheSameIdAgainMarksOnlyNewerKindsThatHaveNoVersion) {
  enable("laptop");
  (void)stamp();
  shell("INSERT INTO sync_state (key, value) VALUES ('applying', '1');\n"
        "INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0A04', 'Ada', 1);\n"
        "INSERT INTO dictations (id, created_at, text, output, audio_ms, latency_ms) "
        "VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0A05', 1, 'note', 'typed', 10, 1);\n"
        "DELETE FROM sync_state WHERE key = 'applying';");
  enable("laptop");
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_dirty;"), "0\n");

  shell("DELETE FROM sync_state WHERE key = 'kinds_marked';");
  enable("laptop");
  EXPECT_EQ(shell("SELECT entity, entity_id FROM sync_dirty;"), "dictation|01J5ZQ8Y3W2M4N6P7R8S9T0A05\n");
  EXPECT_EQ(state(keys::kKindsMarked), "2");
}

TEST_F(OutboxLibrary, HeldCategoriesStayUnsentAndCountAgainOnceSelected) {
  enable("laptop");
  shell(box_meeting_sql(kBoxMeeting, "Plan") +
        "INSERT INTO dictations (id, created_at, text, output, audio_ms, latency_ms) "
        "VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0A05', 1, 'note', 'typed', 10, 1);");
  ASSERT_TRUE(selection::set(db_, Selection{.history = false}));
  const std::vector<EntityKind> none;
  EXPECT_EQ(pending_count_except(db_, none), 1u);  // the dictation's mark is held already
  EXPECT_EQ(stamp(), 2u);

  const auto held = pending();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].entity, EntityKind::Meeting);
  EXPECT_EQ(pending_count_except(db_, none), 1u);
  EXPECT_TRUE(is_pending(db_, EntityKind::Dictation, kBoxDictation).value());

  ASSERT_TRUE(selection::set(db_, Selection{}));
  EXPECT_EQ(pending().size(), 2u);
  EXPECT_EQ(pending_count_except(db_, none), 2u);
  const std::vector<EntityKind> meetings = {EntityKind::Meeting};
  EXPECT_EQ(pending_count_except(db_, meetings), 1u);
  const auto rest = pending(100, meetings);
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].entity, EntityKind::Dictation);
}

TEST_F(OutboxLibrary, SentOpsAreRemovedADayAfterTheyWereStamped) {
  constexpr std::int64_t kNow = 1'800'000'000'000;
  shell(fmt::format(
      "INSERT INTO sync_outbox (op_id, created_at, sent, entity, entity_id, hlc, body) VALUES "
      "('old', {}, 1, 'meeting', 'a', 'h', '{{}}'), ('recent', {}, 1, 'meeting', 'b', 'h', '{{}}'), "
      "('pushed', {}, 0, 'meeting', 'c', 'h', '{{}}'), ('waiting', {}, 0, 'meeting', 'd', 'h', '{{}}');",
      kNow - 86'400'001, kNow - 86'399'999, kNow - 1'000, kNow - 90'000'000));
  const std::vector<std::string> pushed = {"pushed", "no-longer-there"};
  ASSERT_TRUE(db_.with_conn([&](qarn_core::Conn& conn) { return mark_sent_in(conn, pushed, kNow); }));
  EXPECT_EQ(shell("SELECT op_id, sent FROM sync_outbox ORDER BY op_id;"), "pushed|1\nrecent|1\nwaiting|0\n");
}

TEST_F(OutboxLibrary, AnOutboxRowThatDoesNotReadBackNoLongerHoldsBackThePush) {
  enable("laptop");
  shell(box_meeting_sql(kBoxMeeting, "One") + box_meeting_sql(kBoxGone, "Two") + box_meeting_sql(kBoxQuiet, "Three"));
  EXPECT_EQ(stamp(), 3u);
  // Rows of an older build, clocked before everything this device stamped.
  shell(
      "INSERT INTO sync_outbox (op_id, created_at, sent, entity, entity_id, hlc, body) VALUES "
      "('01J5ZQ8Y3W2M4N6P7R8S9T0B01', 1, 0, 'Meeting', '01J5ZQ8Y3W2M4N6P7R8S9T0A09', "
      "'0000000000000001-00000000-old', '{\"kind\":\"tombstone\"}'), "
      "('01J5ZQ8Y3W2M4N6P7R8S9T0B02', 1, 0, 'meeting', '01J5ZQ8Y3W2M4N6P7R8S9T0A08', "
      "'0000000000000002-00000000-old', 'damaged');");
  LogCapture log;
  const auto first_two = pending(2);
  ASSERT_EQ(first_two.size(), 2u);
  const auto all = pending(10);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(first_two[0], all[0]);
  EXPECT_EQ(first_two[1], all[1]);
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_outbox WHERE sent = 0;"), "5\n");
  const auto lines = log.lines();
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.find("T0B01") != l.npos; }), 1);
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& l) { return l.find("T0B02") != l.npos; }), 1);
}

TEST_F(OutboxLibrary, StampedSpeakersRecordTheVersionsOfTheirIdentities) {
  enable("laptop");
  shell(box_meeting_sql(kBoxMeeting, "Call") +
        "INSERT INTO identities (id, label) VALUES ('01J5ZQ8Y3W2M4N6P7R8S9T0A06', 'A'), "
        "('01J5ZQ8Y3W2M4N6P7R8S9T0A07', 'B');\n"
        "INSERT INTO meeting_speakers (meeting_id, speaker_key, identity_id) VALUES "
        "('01J5ZQ8Y3W2M4N6P7R8S9T0A01', 'mic:0', '01J5ZQ8Y3W2M4N6P7R8S9T0A06'), "
        "('01J5ZQ8Y3W2M4N6P7R8S9T0A01', 'sys:1', '01J5ZQ8Y3W2M4N6P7R8S9T0A07');");
  (void)stamp();
  const auto speakers = version("meeting_speakers", kBoxMeeting);
  ASSERT_TRUE(speakers);
  EXPECT_EQ(version("identity", kBoxIdentityA), speakers);
  EXPECT_EQ(version("identity", kBoxIdentityB), speakers);

  // A remote op carrying identity A first stamps the local change it would
  // overwrite.
  shell("UPDATE identities SET label = 'A2' WHERE id = '01J5ZQ8Y3W2M4N6P7R8S9T0A06';");
  const auto incoming = Body::value({{"tables", nlohmann::json::object()},
                                     {"identities", {{{"id", std::string(kBoxIdentityA)}}, {{"id", 7}}}}});
  EXPECT_EQ(identity_ids(incoming), std::vector<std::string>{std::string(kBoxIdentityA)});
  ASSERT_TRUE(db_.with_tx([&](qarn_core::Conn& conn) { return stamp_identity_users(conn, incoming); }));
  EXPECT_EQ(shell("SELECT COUNT(*) FROM sync_dirty;"), "0\n");
  EXPECT_GT(*version("meeting_speakers", kBoxMeeting), *speakers);
}

}  // namespace
}  // namespace qarn_sync::outbox
