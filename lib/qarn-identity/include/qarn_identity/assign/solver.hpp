// Maximum-weight assignment (the Hungarian method) of a rectangular integer
// matrix: each row gets its own column so that the summed weights are as
// large as possible. Assignment pairs a meeting's clusters (rows) with owners
// (columns) through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "qarn_identity/broken_invariant.hpp"

namespace qarn_identity::assign {

// Weights beyond this size could overflow the running potentials.
inline constexpr std::int64_t kMaxSolverWeight = 1'000'000'000'000'000;

// `weights` is row-major, `rows` x `cols`, with no more rows than columns and
// every weight within ±kMaxSolverWeight. The result holds, per row, the column
// it gets; no two rows share one. Among equally good answers the same matrix
// always gives the same one.
std::expected<std::vector<std::size_t>, BrokenInvariant> max_weight_assignment(
    std::size_t rows, std::size_t cols, std::span<const std::int64_t> weights);

}  // namespace qarn_identity::assign
