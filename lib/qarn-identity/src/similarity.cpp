#include "qarn_identity/similarity.hpp"

#include <cmath>
#include <cstddef>

namespace qarn_identity {

float cosine(std::span<const float> a, std::span<const float> b) {
  if (a.size() != b.size() || a.empty()) return 0.0f;
  double dot = 0, a_squares = 0, b_squares = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double x = a[i], y = b[i];
    dot += x * y;
    a_squares += x * x;
    b_squares += y * y;
  }
  const double value = dot / (std::sqrt(a_squares) * std::sqrt(b_squares));
  return std::isfinite(value) ? static_cast<float>(value) : 0.0f;
}

std::vector<float> normalized(std::span<const float> v) {
  double squares = 0;
  for (float x : v) squares += static_cast<double>(x) * x;
  const double length = std::sqrt(squares);
  std::vector<float> out(v.size(), 0.0f);
  if (!(squares > 0) || !std::isfinite(length)) return out;
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(static_cast<double>(v[i]) / length);
  return out;
}

}  // namespace qarn_identity
