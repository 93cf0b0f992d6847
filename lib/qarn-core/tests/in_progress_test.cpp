#include "qarn_core/runtime/in_progress.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_core {
namespace {

// The registry is process-wide; each test works on ids of its own.

TEST(InProgress, GuardsNestUntilTheLastIsDropped) {
  auto id = new_id();
  EXPECT_FALSE(is_in_progress(id));
  EXPECT_FALSE(keeps_against_delete(id));
  std::optional<InProgress> first = InProgress::start(id);
  std::optional<InProgress> second = InProgress::start(id);
  first.reset();
  EXPECT_TRUE(is_in_progress(id));
  EXPECT_TRUE(keeps_against_delete(id));
  second.reset();
  EXPECT_FALSE(is_in_progress(id));
  EXPECT_FALSE(keeps_against_delete(id));
}

TEST(InProgress, ReworkAloneDoesNotHoldOffADelete) {
  auto id = new_id();
  {
    auto guard = InProgress::rework(id);
    EXPECT_TRUE(is_in_progress(id));
    EXPECT_FALSE(keeps_against_delete(id));
  }
  EXPECT_FALSE(is_in_progress(id));
}

TEST(InProgress, WaitingHoldsUntilSettled) {
  auto id = new_id();
  settle(id);  // nothing to settle: no change
  EXPECT_FALSE(is_in_progress(id));
  mark_waiting(id);
  mark_waiting(id);
  EXPECT_TRUE(keeps_against_delete(id));
  settle(id);
  EXPECT_FALSE(is_in_progress(id));
  EXPECT_FALSE(keeps_against_delete(id));
}

TEST(InProgress, IdsDifferingInCaseOrSurroundingSpaceShareOneEntry) {
  auto id = new_id();
  auto lower = ascii_lower(id);
  {
    auto guard = InProgress::start("  " + lower + "\t");
    EXPECT_TRUE(keeps_against_delete(id));
    mark_waiting(lower);
    settle(" " + id);
    EXPECT_TRUE(is_in_progress(lower));
  }
  EXPECT_FALSE(is_in_progress(id));
}

TEST(InProgress, MovedGuardsCountOnceAndDropOnAnyThread) {
  auto id = new_id();
  std::vector<InProgress> guards;
  guards.push_back(InProgress::start(id));
  auto moved = std::move(guards.back());
  guards.clear();
  EXPECT_TRUE(keeps_against_delete(id));
  std::thread([g = std::move(moved)]() mutable { auto dropped = std::move(g); }).join();
  EXPECT_FALSE(is_in_progress(id));
}

// A delete may hold only a meeting that waits for room; while it holds it the
// wait cannot end, and once it let go the wait ends and says what it wanted
// no more.
TEST(InProgress, ADeleteHoldsARoomWaitFromEnding) {
  auto id = new_id();
  EXPECT_FALSE(InProgress::hold_room_wait(id).has_value());
  auto wait = InProgress::room_wait(id, RoomWanted{24'000'000, RoomShort::Space});
  EXPECT_EQ(room_wanted(id), (RoomWanted{24'000'000, RoomShort::Space}));
  wait.set_wanted(RoomWanted{24'000'000, RoomShort::Files});
  EXPECT_EQ(room_wanted(id)->short_of, RoomShort::Files);
  {
    auto hold = InProgress::hold_room_wait(id);
    ASSERT_TRUE(hold.has_value());
    EXPECT_FALSE(wait.end_room_wait());
    EXPECT_TRUE(waits_for_room(id));
  }
  EXPECT_TRUE(wait.end_room_wait());
  EXPECT_FALSE(waits_for_room(id));
  EXPECT_FALSE(room_wanted(id).has_value());
  EXPECT_FALSE(InProgress::hold_room_wait(id).has_value());
}

}  // namespace
}  // namespace qarn_core
