#include "qarn_identity/similarity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qarn_identity {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::nanf("");

TEST(Cosine, UnusableInputIsUnlikeEverything) {
  struct Case {
    const char* name;
    std::vector<float> a, b;
  } cases[] = {
      {"different lengths, one a prefix", {1, 2}, {1, 2, 3}},
      {"both empty", {}, {}},
      {"zero vector", {0, 0, 0}, {1, 2, 3}},
      {"holds a NaN", {1, kNaN, 3}, {1, 2, 3}},
      {"holds an infinity", {1, kInf}, {1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(cosine(c.a, c.b), 0.0f) << c.name;
}

TEST(Cosine, MeasuresTheAngle) {
  const std::vector<float> v{0.3f, -1.5f, 2.25f}, minus{-0.3f, 1.5f, -2.25f};
  EXPECT_FLOAT_EQ(cosine(v, v), 1.0f);
  EXPECT_FLOAT_EQ(cosine(v, minus), -1.0f);
  EXPECT_FLOAT_EQ(cosine(std::vector<float>{1, 0}, std::vector<float>{0, 1}), 0.0f);
  // Summed in f64: squares that overflow f32 still give the true angle.
  const std::vector<float> big{3e30f, 4e30f};
  EXPECT_FLOAT_EQ(cosine(big, big), 1.0f);
}

TEST(Normalized, GivesUnitVectorsOrZerosOfTheSameLength) {
  struct Case {
    const char* name;
    std::vector<float> in, out;
  } cases[] = {
      {"3-4-5", {3, 4}, {0.6f, 0.8f}},
      {"empty", {}, {}},
      {"zero vector", {0, 0, 0}, {0, 0, 0}},
      {"infinity", {1, kInf, 2}, {0, 0, 0}},
      {"NaN", {kNaN, 1}, {0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalized(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace qarn_identity
