// Rows are added one at a time. Each new row starts a search for the cheapest
// way to give it a column (cost = minus weight), measured in reduced costs
// against a potential per row and per column; the search grows a tree of
// columns Dijkstra-style, shifting the potentials as it goes so that every
// pairing already made keeps reduced cost 0, until it reaches a free column.
// The path back to the new row is then flipped: every row on it moves to the
// next column. Each row costs O(rows x cols), so the whole is O(rows² x cols).
#include "qarn_identity/assign/solver.hpp"

#include <algorithm>
#include <limits>

namespace qarn_identity::assign {
namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max() / 4;

}  // namespace

std::expected<std::vector<std::size_t>, BrokenInvariant> max_weight_assignment(
    std::size_t rows, std::size_t cols, std::span<const std::int64_t> weights) {
  if (cols != 0 && rows > std::numeric_limits<std::size_t>::max() / cols) return std::unexpected(BrokenInvariant{"rows x cols weights"});
  if (weights.size() != rows * cols) return std::unexpected(BrokenInvariant{"rows x cols weights"});
  if (rows > cols) return std::unexpected(BrokenInvariant{"no more rows than columns"});
  if (std::ranges::any_of(weights, [](std::int64_t w) { return w > kMaxSolverWeight || w < -kMaxSolverWeight; }))
    return std::unexpected(BrokenInvariant{"weights within the solver's range"});

  const auto cost = [&](std::size_t row, std::size_t col) { return -weights[row * cols + col]; };
  // Column `cols` is a stand-in where each row's search starts.
  const std::size_t start = cols;
  std::vector<std::int64_t> row_potential(rows, 0), col_potential(cols + 1, 0);
  std::vector<std::size_t> row_in_col(cols + 1, kNone);
  std::vector<std::size_t> reached_from(cols + 1, kNone);
  std::vector<std::int64_t> distance(cols + 1);
  std::vector<char> in_tree(cols + 1);

  for (std::size_t new_row = 0; new_row < rows; ++new_row) {
    row_in_col[start] = new_row;
    std::ranges::fill(distance, kUnreached);
    std::ranges::fill(in_tree, 0);
    std::size_t col = start;
    while (row_in_col[col] != kNone) {
      in_tree[col] = 1;
      const std::size_t row = row_in_col[col];
      std::int64_t step = kUnreached;
      std::size_t nearest = kNone;
      for (std::size_t c = 0; c < cols; ++c) {
        if (in_tree[c]) continue;
        const std::int64_t reduced = cost(row, c) - row_potential[row] - col_potential[c];
        if (reduced < distance[c]) distance[c] = reduced, reached_from[c] = col;
        if (distance[c] < step) step = distance[c], nearest = c;
      }
      // Shift the potentials so the nearest column is reached at reduced cost 0.
      for (std::size_t c = 0; c <= cols; ++c) {
        if (in_tree[c]) {
          row_potential[row_in_col[c]] += step;
          col_potential[c] -= step;
        } else {
          distance[c] -= step;
        }
      }
      col = nearest;
    }
    // `col` is free: move every row on the path one column on.
    while (col != start) {
      const std::size_t previous = reached_from[col];
      row_in_col[col] = row_in_col[previous];
      col = previous;
    }
  }

  std::vector<std::size_t> col_of_row(rows, kNone);
  for (std::size_t c = 0; c < cols; ++c)
    if (row_in_col[c] != kNone) col_of_row[row_in_col[c]] = c;
  return col_of_row;
}

}  // namespace qarn_identity::assign
