#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "qarn_support/shortest_float.hpp"

namespace qarn_support {
namespace {

TEST(ShortestFloat, ShortestTextThatReadsBackWithABareExponent) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.1f, "0.1"},          {0.5f, "0.5"},     {1.0f, "1"},        {0.0f, "0"},
      {-0.0f, "-0"},          {-9.350101e-06f, "-9.350101e-6"},      {1e20f, "1e20"},
      {3.4028235e38f, "3.4028235e38"},           {1.4e-45f, "1e-45"}, {0.33333334f, "0.33333334"},
      {std::numeric_limits<float>::infinity(), "null"},              {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    const auto text = shortest_float_json(c.value);
    EXPECT_EQ(text, c.text);
    if (std::isfinite(c.value)) EXPECT_EQ(std::strtof(text.c_str(), nullptr), c.value) << text;
  }
}

}  // namespace
}  // namespace qarn_support
