#include <gtest/gtest.h>

#include "qarn_support/enum_table.hpp"

namespace qarn_support {
namespace {

enum class Fruit { apple, pear, quince };
constexpr EnumTable<Fruit, 3> kFruits{
    "Fruit", {{Fruit::apple, "apple"}, {Fruit::pear, "pear"}, {Fruit::quince, "quince-tree"}}};

TEST(EnumTable, StrictReadsTakeOnlyTheExactTexts) {
  for (const auto& entry : kFruits.entries) {
    EXPECT_EQ(kFruits.text(entry.value), entry.text);
    EXPECT_EQ(kFruits.parse(entry.text).value(), entry.value);
  }
  for (std::string_view text : {"", "Apple", "apple ", "quince", "banana"}) {
    EXPECT_FALSE(kFruits.find(text)) << text;
    auto refused = kFruits.parse(text);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "unknown Fruit `" + std::string(text) + "`");
  }
}

TEST(EnumTable, LenientReadGivesTheFallbackForAnUnknownText) {
  EXPECT_EQ(kFruits.parse_or("pear", Fruit::apple), Fruit::pear);
  EXPECT_EQ(kFruits.parse_or("banana", Fruit::apple), Fruit::apple);
}

struct ColourValues {
  enum Value { red, green };
  static constexpr EnumTable<Value, 2> kTable{"Colour", {{red, "red"}, {green, "green"}}};
};
using Colour = TextEnum<ColourValues>;

TEST(TextEnum, KeepsTheTextOfAnUnknownValue) {
  const Colour known = Colour::from_text("green");
  EXPECT_TRUE(known.is_known());
  EXPECT_EQ(known.known(), Colour::green);
  EXPECT_EQ(known.text(), "green");
  EXPECT_EQ(known, Colour(Colour::green));

  for (std::string_view text : {"", "Green", "ultraviolet"}) {
    const Colour unknown = Colour::from_text(text);
    EXPECT_FALSE(unknown.is_known()) << text;
    EXPECT_EQ(unknown.text(), text);
    EXPECT_NE(unknown, Colour(Colour::red));
  }
}

}  // namespace
}  // namespace qarn_support
