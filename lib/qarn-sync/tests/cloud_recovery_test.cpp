#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/cloud/recovery.hpp"

namespace qarn_sync::cloud_recovery_test {
namespace {

using cloud::kWrongRecoveryCode;

constexpr std::string_view kCode = "acid acorn acre acts afar affix aged agent";

qarn_core::Key filled_key(std::uint8_t fill) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "succeeded" : result.error().message();
}

TEST(CloudRecoveryCode, TypedCodesNormaliseToEightListedWords) {
  struct Case {
    std::string typed;
    std::string normal;  // empty: refused
  };
  const std::vector<Case> cases = {
      {"ACID, Acorn.acre_acts-afar   affix\taged agent", std::string(kCode)},
      {"acid acorn acre acts afar affix aged yo yo", "acid acorn acre acts afar affix aged yo-yo"},
      {"acid acorn acre acts afar affix aged", ""},
      {"acid acorn acre acts afar affix aged agent acid", ""},
      {"acid acorn acre acts afar affix aged zzzz", ""},
  };
  for (const auto& c : cases) {
    auto normal = cloud::normalise_recovery_code(c.typed);
    if (c.normal.empty()) {
      EXPECT_EQ(error_of(normal), kWrongRecoveryCode) << c.typed;
      EXPECT_TRUE(!normal && normal.error().is(SyncError::Kind::Rejected));
    } else {
      ASSERT_TRUE(normal) << c.typed;
      EXPECT_EQ(normal->text(), c.normal);
    }
  }
  auto fresh = cloud::new_recovery_code();
  auto again = cloud::normalise_recovery_code(fresh.text());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text(), fresh.text());
}

class CloudRecoveryRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto sealed = cloud::seal_recovery(filled_key(7), kCode);
    ASSERT_TRUE(sealed) << sealed.error().message();
    record_ = new std::string(std::move(*sealed));
  }
  static void TearDownTestSuite() { delete record_; }

  // The record with one byte changed.
  static std::string with_byte(std::size_t at, std::uint8_t value) {
    auto bytes = *from_base64(*record_);
    bytes.at(at) = value;
    return to_base64(bytes);
  }

  static inline std::string* record_ = nullptr;
};

TEST_F(CloudRecoveryRecord, OpensWithTheCodeTypedAnyWay) {
  EXPECT_EQ(record_->size(), 140u);
  const auto bytes = *from_base64(*record_);
  const std::vector<std::uint8_t> numbers(bytes.begin() + 20, bytes.begin() + 32);
  EXPECT_EQ(numbers, (std::vector<std::uint8_t>{0, 0, 1, 0, 3, 0, 0, 0, 1, 0, 0, 0}));
  auto key = cloud::open_recovery(*record_, "Acid-Acorn-Acre-Acts-Afar-Affix-Aged-Agent");
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_TRUE(*key == filled_key(7));
}

TEST_F(CloudRecoveryRecord, AnotherCodeIsTheWrongCodeNotDamage) {
  EXPECT_EQ(error_of(cloud::open_recovery(*record_, "acid acorn acre acts afar affix aged agony")), kWrongRecoveryCode);
  // A damaged seal reads the same as a wrong code.
  EXPECT_EQ(error_of(cloud::open_recovery(with_byte(100, (*from_base64(*record_))[100] ^ 1), kCode)),
            kWrongRecoveryCode);
}

TEST_F(CloudRecoveryRecord, ForeignSettingsAndShapesAreRefusedBeforeAnyDerivation) {
  // Passes 2 instead of 3; the code is not even looked at.
  EXPECT_EQ(error_of(cloud::open_recovery(with_byte(24, 2), "not a code")), cloud::kRecoverySettingsRefused);
  EXPECT_EQ(error_of(cloud::open_recovery(with_byte(0, 'X'), kCode)), cloud::kRecoveryDamaged);
  const auto bytes = *from_base64(*record_);
  const std::vector<std::uint8_t> short_record(bytes.begin(), bytes.begin() + 71);
  EXPECT_EQ(error_of(cloud::open_recovery(to_base64(short_record), kCode)), cloud::kRecoveryDamaged);
  EXPECT_EQ(error_of(cloud::open_recovery(*record_ + "A", kCode)), cloud::kRecoveryDamaged);
  EXPECT_EQ(error_of(cloud::open_recovery(std::string(5465, 'A'), kCode)), cloud::kRecoveryDamaged);
}

}  // namespace
}  // namespace qarn_sync::cloud_recovery_test
