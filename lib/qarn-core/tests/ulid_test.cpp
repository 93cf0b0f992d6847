#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "qarn_core/library/ulid.hpp"

namespace qarn_core {
namespace {

TEST(Ulid, RoundTripsAndKeepsTime) {
  auto u = Ulid::generate_at(1'700'000'000'123);
  auto text = u.str();
  ASSERT_EQ(text.size(), 26u);
  auto back = Ulid::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, u);
  EXPECT_EQ(back->time_ms(), 1'700'000'000'123);
  EXPECT_NE(new_id(), new_id());
}

// Many ids fall in one millisecond; listings that order by creation time and
// then id rely on them sorting in the order they were made, and threads
// making ids at once must still get different ones.
TEST(Ulid, IdsOfOneProcessSortInTheOrderTheyWereMade) {
  constexpr int kThreads = 4;
  constexpr int kEach = 5'000;
  std::vector<std::vector<std::string>> made(kThreads);
  std::vector<std::thread> threads;
  for (auto& ids : made)
    threads.emplace_back([&ids] {
      for (int i = 0; i < kEach; ++i) ids.push_back(new_id());
    });
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : made) {
    EXPECT_TRUE(std::ranges::is_sorted(ids));
    EXPECT_EQ(std::ranges::adjacent_find(ids), ids.end());
    all.insert(ids.begin(), ids.end());
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

// The order holds across threads too: threads taking turns, each making its
// id only once the one before it is made, get ids that sort in turn order,
// many of them in one millisecond.
TEST(Ulid, IdsMadeByThreadsInTurnSortInTheOrderTheyWereMade) {
  constexpr int kThreads = 4;
  constexpr int kTurns = 4'000;
  std::mutex lock;
  std::condition_variable turned;
  int turn = 0;
  std::vector<std::string> made;
  std::vector<std::thread> threads;
  for (int self = 0; self < kThreads; ++self)
    threads.emplace_back([&, self] {
      std::unique_lock held(lock);
      for (;;) {
        turned.wait(held, [&] { return turn == kTurns || turn % kThreads == self; });
        if (turn == kTurns) return;
        made.push_back(new_id());
        ++turn;
        turned.notify_all();
      }
    });
  for (auto& t : threads) t.join();
  ASSERT_EQ(made.size(), static_cast<std::size_t>(kTurns));
  const auto unsorted = std::ranges::is_sorted_until(made);
  EXPECT_EQ(unsorted, made.end()) << "id " << (unsorted - made.begin()) << " sorts before the one made before it";
  EXPECT_EQ(std::ranges::adjacent_find(made), made.end());
}

TEST(Ulid, ParseAcceptsEitherCaseAndRefusesOtherText) {
  EXPECT_TRUE(is_ulid("01ARZ3NDEKTSV4RRFFQ69G5FAV"));
  EXPECT_TRUE(is_ulid("01arz3ndektsv4rrffq69g5fav"));
  const char* refused[] = {
      "01ARZ3NDEKTSV4RRFFQ69G5FA",    // 25 characters
      "01ARZ3NDEKTSV4RRFFQ69G5FAVX",  // 27
      "01ARZ3NDEKTSV4RRFFQ69G5FAI", "01ARZ3NDEKTSV4RRFFQ69G5FAL", "01ARZ3NDEKTSV4RRFFQ69G5FAO",
      "01ARZ3NDEKTSV4RRFFQ69G5FAU", "01ARZ3NDEKTSV4RRFFQ69G5FA-", "../ARZ3NDEKTSV4RRFFQ69G5FA",
      "81ARZ3NDEKTSV4RRFFQ69G5FAV",  // more than 128 bits
      "",
  };
  for (const char* t : refused) EXPECT_FALSE(is_ulid(t)) << t;
}

}  // namespace
}  // namespace qarn_core
