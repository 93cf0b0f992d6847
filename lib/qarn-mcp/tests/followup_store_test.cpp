#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/tasks.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/store/followup_views.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/text.hpp"
#include "temp_dir.hpp"

namespace qarn_mcp::store::followup_store_test {
namespace {

using followups::Correction;
using followups::Due;
using followups::FollowUpChange;
using followups::FollowUpQuery;
using followups::FollowUpState;
using followups::NewItem;
using qarn_core::testing::kDayMs;
using qarn_core::testing::kHourMs;
using qarn_core::testing::utc_ms;

// A library in Berlin time at 10:00 local on 27 October 2026.
class FollowUpStore : public ::testing::Test {
 protected:
  static inline const std::int64_t kNow = utc_ms(2026, 10, 27, 9);

  void SetUp() override {
    auto db = qarn_core::Db::open(dir_ / "corvane.db");
    ASSERT_TRUE(db) << db.error().message();
    db_ = std::make_shared<qarn_core::Db>(std::move(*db));
    store_.emplace(CoreStore(db_, dir_.path()).with_clock(clock_));
  }

  const CoreStore& store() const { return *store_; }

  std::string meeting(std::int64_t started_at, std::optional<std::string> collection_id = std::nullopt) {
    auto made = qarn_core::repo::MeetingRepo(*db_).create(
        {.title = "Planning", .started_at = started_at, .origin_device = "dev", .collection_id = collection_id});
    EXPECT_TRUE(made);
    return made ? made->id : "";
  }

  std::string person(const std::string& name, bool is_owner = false) {
    auto made = db_->with_tx([&](qarn_core::Conn& conn) {
      return qarn_core::repo::PeopleRepo::create_in(conn, {.name = name, .is_owner = is_owner}, 1);
    });
    EXPECT_TRUE(made);
    return made ? made->id : "";
  }

  // Listed in the order made: later ones are created later.
  std::string collection(const std::string& name, std::optional<std::string> parent_id) {
    std::string id = qarn_core::new_id();
    exec("INSERT INTO collections (id, name, color_idx, parent_id, created_at) VALUES (?1, ?2, 0, ?3, ?4)",
         {id, name, parent_id, ++collections_made_});
    return id;
  }

  // A follow-up row written directly, as another device or the brief writer
  // would have left it.
  std::string follow_up(std::optional<std::string> meeting_id, std::optional<std::int64_t> due_at,
                        bool all_day = false, const std::string& state = "open", std::int64_t changed_at = 1) {
    std::string id = qarn_core::new_id();
    exec("INSERT INTO follow_ups (id, meeting_id, text, due_at, due_all_day, state, created_by, created_at, "
         "updated_at) VALUES (?1, ?2, 'Row', ?3, ?4, ?5, 'brief', ?6, ?6)",
         {id, meeting_id, due_at, all_day, state, changed_at});
    return id;
  }

  void exec(std::string_view sql, qarn_core::Params params) {
    auto done = db_->with_conn([&](qarn_core::Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << done.error().message();
  }

  std::int64_t count(std::string_view sql) {
    auto n = db_->with_conn([&](qarn_core::Conn& conn) { return conn.query_int64(sql); });
    EXPECT_TRUE(n);
    return n ? *n : -1;
  }

  std::vector<std::string> listed(const FollowUpQuery& query) {
    auto items = store().list_follow_ups(query);
    EXPECT_TRUE(items) << items.error().message();
    std::vector<std::string> ids;
    if (items)
      for (const auto& item : *items) ids.push_back(item.id);
    return ids;
  }

  qarn_core::testing::ScopedTz berlin_{"Europe/Berlin"};
  qarn_test::TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
  std::shared_ptr<qarn_core::ManualClock> clock_ = std::make_shared<qarn_core::ManualClock>(kNow);
  std::optional<CoreStore> store_;
  std::int64_t collections_made_ = 100;
};

TEST_F(FollowUpStore, PeopleAreFoundByIdNameOrMeAndEachUseHasItsOwnSentences) {
  const std::string ada = person("Ada Lovelace");
  const std::string me_named = person("  ME ");
  person("Sam");
  person("sam");
  using Outcome = PersonLookup::Outcome;
  EXPECT_EQ(*store().lookup_person(qarn_support::ascii_lower(ada)), (PersonLookup{Outcome::Found, ada}));
  EXPECT_EQ(*store().lookup_person("  ada LOVELACE "), (PersonLookup{Outcome::Found, ada}));
  // A person named Me wins over the user.
  EXPECT_EQ(*store().lookup_person("me"), (PersonLookup{Outcome::Found, me_named}));
  EXPECT_EQ(store().lookup_person("Sam")->outcome, Outcome::Several);
  EXPECT_EQ(store().lookup_person("Grace")->outcome, Outcome::Nobody);

  EXPECT_EQ(store().filter_person(" Sam ").error(),
            StoreError::invalid("More than one person is named Sam. Pass the person id from list_people instead."));
  EXPECT_EQ(store().resolve_person("Sam").error(),
            StoreError::invalid("More than one person is named Sam. Pass the person id from list_people instead."));
  EXPECT_EQ(store().filter_person(" Grace ").error(),
            StoreError::not_found("No person named Grace is in People. Use list_people to find the right person, or "
                                  "me for the user."));
  EXPECT_EQ(store().resolve_person("Grace").error(),
            StoreError::invalid("No person named Grace is in People. Leave owner out, or use list_people to find the "
                                "right person."));
}

TEST_F(FollowUpStore, MeNamesTheUserOnlyOnceTheUserIsInPeople) {
  const char* no_owner =
      "The user is not set up in People yet, so me names nobody. Use list_people to find the right person.";
  EXPECT_EQ(store().filter_person("ME").error(), StoreError::not_found(no_owner));
  EXPECT_EQ(store().resolve_person("me").error(), StoreError::invalid(no_owner));
  const std::string user = person("Kim", /*is_owner=*/true);
  EXPECT_EQ(*store().filter_person(" Me "), user);
  EXPECT_EQ(*store().resolve_person("me"), user);
}

TEST_F(FollowUpStore, ACollectionTakesInEveryCollectionBelowIt) {
  const std::string clients = collection("Clients", "col_work");
  const std::string acme = collection("Acme", clients);
  const std::string acme_q4 = collection("Acme Q4", acme);
  const std::string other = collection("Other", "col_personal");
  using Ids = std::set<std::string>;
  EXPECT_EQ(*store().collection_and_below(" clients "), (Ids{clients, acme, acme_q4}));
  EXPECT_EQ(*store().collection_and_below(acme), (Ids{acme, acme_q4}));
  EXPECT_EQ(store().collection_and_below("work")->size(), 4u);
  EXPECT_EQ(*store().collection_and_below("Other"), (Ids{other}));
  EXPECT_EQ(store().collection_and_below(" Nope").error(),
            StoreError::not_found(
                "No collection is named  Nope. Collections: Work, Personal, Clients, Acme, Acme Q4, Other."));
}

TEST_F(FollowUpStore, FilingGivesIdsInOrderWithAllDayDatesAndTimedDues) {
  const std::string m = meeting(kNow - kDayMs);
  const std::string user = person("Kim", true);
  auto ids = store().add_follow_ups(
      "claude", " " + qarn_support::ascii_lower(m) + " ",
      {NewItem{.text = "Send deck", .owner = "me", .due = Due{utc_ms(2026, 10, 27, 11), true}},
       NewItem{.text = "Book room", .due = Due{utc_ms(2026, 10, 27, 14, 30), false}, .source_ms = 0,
               .external_ref = "todo:7"}});
  ASSERT_TRUE(ids) << ids.error().message();
  ASSERT_EQ(ids->size(), 2u);

  auto items = store().list_follow_ups({});
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  const auto& deck = (*items)[0];
  EXPECT_EQ(deck.id, (*ids)[0]);
  EXPECT_EQ(deck.owner, "Kim");
  EXPECT_EQ(deck.owner_person_id, user);
  EXPECT_EQ(deck.due, "2026-10-27T11:00:00.000Z");
  EXPECT_TRUE(deck.due_all_day);
  EXPECT_EQ(deck.due_local, "2026-10-27");
  EXPECT_EQ(deck.created_by, "claude");
  EXPECT_EQ(deck.meeting_id, m);
  EXPECT_EQ(deck.meeting_title, "Planning");
  const auto& room = (*items)[1];
  EXPECT_EQ(room.id, (*ids)[1]);
  EXPECT_EQ(room.due, "2026-10-27T14:30:00.000Z");
  EXPECT_FALSE(room.due_all_day);
  EXPECT_EQ(room.due_local, "2026-10-27T15:30");
  EXPECT_EQ(room.source_ms, 0);
  EXPECT_EQ(room.external_ref, "todo:7");
  EXPECT_EQ(room.owner, std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_actions"), 0);
}

TEST_F(FollowUpStore, ACorrectionOfAnotherMeetingsFollowUpStopsTheCallBeforeAnyWrite) {
  const std::string m = meeting(kNow - kDayMs);
  const std::string elsewhere = follow_up(meeting(kNow - 2 * kDayMs), std::nullopt);
  const std::string loose = follow_up(std::nullopt, std::nullopt);
  for (const std::string& id : {elsewhere, loose, std::string("01J00000000000000000000000")}) {
    auto ids = store().add_follow_ups(
        "claude", m, {NewItem{.text = "Send deck"}, Correction{.id = " " + id + " ", .text = "Changed"}});
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error(), StoreError::not_found("This meeting has no follow-up with the id " + id +
                                                 ". get_meeting lists its follow-ups."));
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM follow_ups"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM follow_ups WHERE text = 'Row'"), 2);

  auto unknown = store().add_follow_ups("claude", "01J00000000000000000000000", {NewItem{.text = "x"}});
  EXPECT_EQ(unknown.error(), StoreError::not_found("No meeting has the id 01J00000000000000000000000. Use "
                                                   "list_meetings or search_meetings to find it."));
  auto nobody = store().add_follow_ups("claude", m, {NewItem{.text = "x"}, NewItem{.text = "y", .owner = "Grace"}});
  EXPECT_EQ(nobody.error().kind(), StoreError::Kind::Invalid);
  EXPECT_EQ(count("SELECT COUNT(*) FROM follow_ups"), 2);
}

TEST_F(FollowUpStore, ACorrectionKeepsWhatItDoesNotGiveAndClearsWhatIsBlank) {
  const std::string m = meeting(kNow - kDayMs);
  const std::string ada = person("Ada");
  auto filed = store().add_follow_ups(
      "claude", m, {NewItem{.text = "Send deck", .owner = "Ada", .due = Due{utc_ms(2026, 10, 20, 8), false}}});
  ASSERT_TRUE(filed);
  const std::string id = filed->front();

  const Due date{utc_ms(2026, 10, 27, 11), true};
  ASSERT_TRUE(store().add_follow_ups("codex", m, {Correction{.id = id, .due = date}}));
  auto after = store().follow_ups_where(" AND f.id = ?", {id});
  ASSERT_TRUE(after);
  EXPECT_EQ(after->front().text, "Send deck");
  EXPECT_EQ(after->front().owner_person_id, ada);
  EXPECT_EQ(after->front().due_local, "2026-10-27");
  EXPECT_TRUE(after->front().due_all_day);
  // Kept as it is, the due stays all-day.
  ASSERT_TRUE(store().add_follow_ups("codex", m, {Correction{.id = id, .text = "Send the deck"}}));
  EXPECT_TRUE(store().follow_ups_where(" AND f.id = ?", {id})->front().due_all_day);

  ASSERT_TRUE(store().add_follow_ups(
      "codex", m, {Correction{.id = id, .owner = "   ", .due = followups::Patch<Due>(std::in_place)}}));
  after = store().follow_ups_where(" AND f.id = ?", {id});
  EXPECT_EQ(after->front().text, "Send the deck");
  EXPECT_EQ(after->front().owner_person_id, std::nullopt);
  EXPECT_EQ(after->front().due, std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM follow_ups WHERE due_at IS NULL AND due_all_day = 0"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_actions"), 0);
}

TEST_F(FollowUpStore, OverdueAtTenInTheMorning) {
  const std::string m = meeting(kNow - kDayMs);
  const std::int64_t today_noon = utc_ms(2026, 10, 27, 11);
  const std::int64_t midnight = utc_ms(2026, 10, 26, 23);
  const std::string today = follow_up(m, today_noon, true);
  const std::string yesterday = follow_up(m, today_noon - kDayMs, true);
  const std::string nine = follow_up(m, kNow - kHourMs);
  const std::string at_midnight = follow_up(m, midnight);
  const std::string undated = follow_up(m, std::nullopt);
  const std::string done_late = follow_up(m, today_noon - kDayMs, true, "done", 50);
  const std::string dropped = follow_up(m, std::nullopt, false, "dropped", 60);

  using Ids = std::vector<std::string>;
  EXPECT_EQ(listed({.overdue = true}), (Ids{yesterday, nine}));
  // The others: open ones not yet late (undated last), then the closed ones,
  // the latest change first.
  EXPECT_EQ(listed({.overdue = false}), (Ids{at_midnight, today, undated, dropped, done_late}));
  EXPECT_EQ(listed({.state = FollowUpState::Open, .overdue = false}), (Ids{at_midnight, today, undated}));
  EXPECT_EQ(listed({.state = FollowUpState::Done}), (Ids{done_late}));
  EXPECT_EQ(listed({.state = FollowUpState::Open, .limit = 2}), (Ids{yesterday, at_midnight}));
}

TEST_F(FollowUpStore, MeetingFiltersTakeInSubCollectionsAndNeverMatchAFollowUpWithoutAMeeting) {
  const std::string clients = collection("Clients", "col_work");
  const std::string acme = collection("Acme", clients);
  const std::string in_parent = follow_up(meeting(kNow - 3 * kDayMs, clients), std::nullopt, false, "open", 1);
  const std::string in_child = follow_up(meeting(kNow - 2 * kDayMs, acme), std::nullopt, false, "open", 2);
  const std::string personal = follow_up(meeting(kNow - kDayMs, "col_personal"), std::nullopt, false, "open", 3);
  const std::string loose = follow_up(std::nullopt, std::nullopt, false, "open", 4);

  using Ids = std::vector<std::string>;
  EXPECT_EQ(listed({.collection = "clients"}), (Ids{in_parent, in_child}));
  EXPECT_EQ(listed({.collection = "Work"}), (Ids{in_parent, in_child}));
  EXPECT_EQ(listed({.since = 0}), (Ids{in_parent, in_child, personal}));
  EXPECT_EQ(listed({.until = kNow}), (Ids{in_parent, in_child, personal}));
  EXPECT_EQ(listed({.since = kNow - 2 * kDayMs, .until = kNow - kDayMs}), (Ids{in_child}));
  EXPECT_EQ(listed({}), (Ids{in_parent, in_child, personal, loose}));

  EXPECT_EQ(store().list_follow_ups({.collection = "Nope"}).error().kind(), StoreError::Kind::NotFound);
  EXPECT_EQ(store().list_follow_ups({.owner = "Grace"}).error().kind(), StoreError::Kind::NotFound);
  EXPECT_EQ(store().list_follow_ups({.meeting_id = "nope"}).error(),
            StoreError::not_found("No meeting has the id nope. Use list_meetings or search_meetings to find it."));
}

TEST_F(FollowUpStore, OwnerAndMeetingFiltersAndDueBounds) {
  const std::string ada = person("Ada");
  const std::string m = meeting(kNow - kDayMs);
  auto ids = store().add_follow_ups("claude", m,
                                    {NewItem{.text = "A", .owner = "Ada", .due = Due{kNow + kDayMs, false}},
                                     NewItem{.text = "B", .due = Due{kNow + 2 * kDayMs, false}}});
  ASSERT_TRUE(ids);
  follow_up(meeting(kNow), kNow + kDayMs);
  using Ids = std::vector<std::string>;
  EXPECT_EQ(listed({.owner = "ada"}), (Ids{(*ids)[0]}));
  EXPECT_EQ(listed({.meeting_id = qarn_support::ascii_lower(m)}), *ids);
  EXPECT_EQ(listed({.meeting_id = m, .due_after = kNow + 2 * kDayMs}), (Ids{(*ids)[1]}));
  EXPECT_EQ(listed({.meeting_id = m, .due_before = kNow + 2 * kDayMs}), (Ids{(*ids)[0]}));
}

TEST_F(FollowUpStore, UpdateWritesOneReceiptNamingTheStateAndTheChangedFields) {
  const std::string m = meeting(kNow - kDayMs);
  const std::string ada = person("Ada");
  const std::string id = follow_up(m, std::nullopt);
  clock_->set(kNow + 1000);
  auto changed = store().update_follow_up(
      "claude", {.id = qarn_support::ascii_lower(id), .text = "Send the deck", .owner = "Ada",
                 .state = FollowUpState::Done});
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(changed->state, "done");
  EXPECT_EQ(changed->owner, "Ada");
  EXPECT_EQ(changed->text, "Send the deck");
  EXPECT_EQ(changed->updated_at, "2026-10-27T09:00:01.000Z");
  EXPECT_EQ(count("SELECT completed_at FROM follow_ups"), kNow + 1000);
  auto receipt = db_->with_conn([](qarn_core::Conn& conn) {
    return conn.query_one("SELECT description, ref, meeting_id, created_by, created_at, kind FROM agent_actions", {},
                          [](const qarn_core::Row& r) {
                            return std::vector<std::string>{r.text(0), r.text(1), r.text(2), r.text(3),
                                                            std::to_string(r.int64(4)), r.text(5)};
                          });
  });
  ASSERT_TRUE(receipt);
  EXPECT_EQ(*receipt, (std::vector<std::string>{"Marked a follow-up done and changed its text and owner",
                                                "follow_up:" + id, m, "claude", std::to_string(kNow + 1000),
                                                "other"}));

  // The same state again: no receipt, but the change is still stamped.
  clock_->set(kNow + 2000);
  auto again = store().update_follow_up("claude", {.id = id, .state = FollowUpState::Done});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->updated_at, "2026-10-27T09:00:02.000Z");
  EXPECT_EQ(count("SELECT completed_at FROM follow_ups"), kNow + 1000);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_actions"), 1);

  ASSERT_TRUE(store().update_follow_up("claude", {.id = id, .state = FollowUpState::Open}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM follow_ups WHERE completed_at IS NULL"), 1);
}

TEST_F(FollowUpStore, ReceiptSentences) {
  const std::string m = meeting(kNow - kDayMs);
  person("Ada");
  const Due date{utc_ms(2026, 10, 27, 11), true};
  const struct {
    FollowUpChange change;
    const char* sentence;  // none: no receipt
  } cases[] = {
      {{.state = FollowUpState::Dropped}, "Dropped a follow-up"},
      {{.state = FollowUpState::Open}, "Reopened a follow-up"},
      {{.text = "Row"}, nullptr},
      {{.owner = " "}, nullptr},
      {{.external_ref = followups::Patch<std::string>(std::in_place)}, nullptr},
      {{.owner = "Ada", .due = date, .external_ref = "todo:1"}, "Changed a follow-up's owner, due time and outside reference"},
      {{.text = "New", .state = FollowUpState::Dropped}, "Dropped a follow-up and changed its text"},
  };
  for (const auto& c : cases) {
    const std::string id = follow_up(m, std::nullopt, false, c.change.state == FollowUpState::Open ? "done" : "open");
    FollowUpChange change = c.change;
    change.id = id;
    ASSERT_TRUE(store().update_follow_up("codex", change));
    auto written = db_->with_conn([&](qarn_core::Conn& conn) {
      return conn.query_opt_text("SELECT description FROM agent_actions WHERE ref = ?1", {"follow_up:" + id});
    });
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, c.sentence ? std::optional<std::string>(c.sentence) : std::nullopt)
        << (c.sentence ? c.sentence : "none");
  }
}

TEST_F(FollowUpStore, DueChangesOnlyWhenTheTimeOrItsAllDayFlagMovesOn) {
  const std::string m = meeting(kNow - kDayMs);
  const std::int64_t noon = utc_ms(2026, 10, 27, 11);
  const std::string all_day = follow_up(m, noon, true);
  ASSERT_TRUE(store().update_follow_up("codex", {.id = all_day, .due = Due{noon, false}}));
  EXPECT_TRUE(store().follow_ups_where(" AND f.id = ?", {all_day})->front().due_all_day);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_actions"), 0);

  const std::string timed = follow_up(m, noon, false);
  ASSERT_TRUE(store().update_follow_up("codex", {.id = timed, .due = Due{noon, true}}));
  EXPECT_EQ(count("SELECT due_all_day + 10 * repeat_day FROM follow_ups WHERE id = '" + timed + "'"), 271);
  ASSERT_TRUE(store().update_follow_up("codex", {.id = timed, .due = followups::Patch<Due>(std::in_place)}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM follow_ups WHERE due_at IS NULL AND due_all_day = 0 AND repeat_day IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM agent_actions WHERE description = 'Changed a follow-up''s due time'"), 2);
}

TEST_F(FollowUpStore, ARepeatingOpenTaskIsDroppedHereButCompletedOnlyAsATask) {
  auto task = qarn_core::repo::TaskRepo(*db_).create(
      {.text = "Stand-up notes", .due = Due{kNow, false}, .recurrence = qarn_core::repo::Recurrence::Daily});
  ASSERT_TRUE(task);
  auto done = store().update_follow_up("codex", {.id = task->id, .state = FollowUpState::Done});
  EXPECT_EQ(done.error(), StoreError::invalid("This follow-up is a task that repeats. Use complete_task to tick it off "
                                              "(it moves to its next date), or set_task_state with dropped to stop "
                                              "it."));
  auto dropped = store().update_follow_up("codex", {.id = task->id, .state = FollowUpState::Dropped});
  ASSERT_TRUE(dropped);
  EXPECT_EQ(dropped->state, "dropped");
  // Closed, it may be marked done like any follow-up.
  EXPECT_TRUE(store().update_follow_up("codex", {.id = task->id, .state = FollowUpState::Done}));

  EXPECT_EQ(store().update_follow_up("codex", {.id = "nope", .text = "x"}).error(),
            StoreError::not_found("No follow-up has the id nope. Use list_follow_ups to find it."));
}

TEST_F(FollowUpStore, OpenCountsLeaveOutClosedAndLooseFollowUps) {
  const std::string busy = meeting(kNow);
  const std::string quiet = meeting(kNow - kDayMs);
  follow_up(busy, std::nullopt);
  follow_up(busy, kNow);
  follow_up(quiet, std::nullopt, false, "done");
  follow_up(std::nullopt, std::nullopt);
  auto listed = store().list_meetings({.limit = 10});
  ASSERT_TRUE(listed);
  std::map<std::string, std::uint32_t> counts;
  for (const auto& item : *listed) counts[item.id] = item.open_follow_ups;
  EXPECT_EQ(counts, (std::map<std::string, std::uint32_t>{{busy, 2}, {quiet, 0}}));
}

TEST_F(FollowUpStore, MarkAllDayLeavesAFollowUpWithoutADueAlone) {
  const std::string undated = follow_up(std::nullopt, std::nullopt);
  const std::string dated = follow_up(std::nullopt, kNow);
  ASSERT_TRUE(store().mark_all_day(undated));
  ASSERT_TRUE(store().mark_all_day(dated));
  ASSERT_TRUE(store().mark_all_day("nope"));
  EXPECT_EQ(count("SELECT due_all_day FROM follow_ups WHERE id = '" + undated + "'"), 0);
  EXPECT_EQ(count("SELECT due_all_day FROM follow_ups WHERE id = '" + dated + "'"), 1);
}

TEST_F(FollowUpStore, ListItemsAndViewsWriteEveryKeyNullsIncluded) {
  const std::string ghost = person("Ghost");
  const std::string loose = follow_up(std::nullopt, utc_ms(2026, 10, 26, 23));
  exec("UPDATE follow_ups SET owner_person_id = ?1", {ghost});
  exec("DELETE FROM people WHERE id = ?1", {ghost});
  auto items = store().follow_ups_where(" AND f.id = ?", {loose});
  ASSERT_TRUE(items);
  const auto json = followups::serialize(items->front());
  EXPECT_EQ(json.size(), 16u);
  EXPECT_EQ(json.at("owner_person_id"), ghost);
  EXPECT_TRUE(json.at("owner").is_null());
  EXPECT_TRUE(json.at("meeting_id").is_null());
  EXPECT_TRUE(json.at("meeting_title").is_null());
  EXPECT_TRUE(json.at("meeting_started_at").is_null());
  EXPECT_EQ(json.at("due_local"), "2026-10-27");
  EXPECT_EQ(json.at("due_all_day"), false);

  auto stored = qarn_core::repo::FollowUpRepo(*db_).get(loose);
  ASSERT_TRUE(stored && *stored);
  const auto view = serialize(followups::follow_up_view(**stored, {}, /*all_day=*/true));
  EXPECT_EQ(view.size(), 11u);
  EXPECT_TRUE(view.at("owner").is_null());
  EXPECT_TRUE(view.at("external_ref").is_null());
  EXPECT_EQ(view.at("due_all_day"), true);
  EXPECT_EQ(view.at("due"), "2026-10-26T23:00:00.000Z");
  EXPECT_EQ(view.at("created_by"), "brief");
}

}  // namespace
}  // namespace qarn_mcp::store::followup_store_test
