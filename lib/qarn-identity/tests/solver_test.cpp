#include "qarn_identity/assign/solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <set>
#include <vector>

namespace qarn_identity::assign {
namespace {

constexpr std::int64_t kForbidden = -1'000'000'000;

// The best total over every way to give each row its own column.
std::int64_t brute_force_best(std::size_t rows, std::size_t cols, const std::vector<std::int64_t>& w) {
  std::vector<std::size_t> order(cols);
  std::iota(order.begin(), order.end(), 0);
  std::int64_t best = std::numeric_limits<std::int64_t>::min();
  // Every permutation of the columns; its first `rows` entries are a pairing.
  do {
    std::int64_t total = 0;
    for (std::size_t r = 0; r < rows; ++r) total += w[r * cols + order[r]];
    best = std::max(best, total);
  } while (std::next_permutation(order.begin(), order.end()));
  return best;
}

TEST(MaxWeightAssignment, MatchesBruteForceOnSmallMatrices) {
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> small(-4, 6);  // narrow, so ties are common
  std::uniform_int_distribution<int> pick(0, 9);
  for (int round = 0; round < 600; ++round) {
    const std::size_t rows = round % 5;
    const std::size_t cols = rows + static_cast<std::size_t>(round / 5 % 3);
    std::vector<std::int64_t> w(rows * cols);
    for (auto& x : w) x = pick(random) == 0 ? kForbidden : small(random);

    const auto solved = max_weight_assignment(rows, cols, w);
    ASSERT_TRUE(solved.has_value());
    ASSERT_EQ(solved->size(), rows);
    std::set<std::size_t> used;
    std::int64_t total = 0;
    for (std::size_t r = 0; r < rows; ++r) {
      ASSERT_LT((*solved)[r], cols);
      used.insert((*solved)[r]);
      total += w[r * cols + (*solved)[r]];
    }
    EXPECT_EQ(used.size(), rows) << "round " << round;
    EXPECT_EQ(total, rows == 0 ? 0 : brute_force_best(rows, cols, w)) << "round " << round;
    // The same matrix, the same answer.
    EXPECT_EQ(max_weight_assignment(rows, cols, w), solved);
  }
}

TEST(MaxWeightAssignment, GivesUpAContestedColumnForTheBetterTotal) {
  // Both rows like column 0 best; row 0 loses less by moving.
  const std::vector<std::int64_t> w{9, 8, 0,  //
                                    9, 1, 0};
  EXPECT_EQ(max_weight_assignment(2, 3, w), (std::vector<std::size_t>{1, 0}));
}

TEST(MaxWeightAssignment, RefusesMalformedMatrices) {
  const std::vector<std::int64_t> six(6, 1);
  EXPECT_EQ(max_weight_assignment(2, 2, six), std::unexpected(BrokenInvariant{"rows x cols weights"}));
  EXPECT_EQ(max_weight_assignment(3, 2, six), std::unexpected(BrokenInvariant{"no more rows than columns"}));
  const std::vector<std::int64_t> huge{std::numeric_limits<std::int64_t>::min(), 0};
  EXPECT_FALSE(max_weight_assignment(1, 2, huge).has_value());
  EXPECT_EQ(max_weight_assignment(0, 0, {}), std::vector<std::size_t>{});
}

}  // namespace
}  // namespace qarn_identity::assign
