#include <gtest/gtest.h>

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
