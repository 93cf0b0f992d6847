#include <gtest/gtest.h>

#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync {
namespace {

qarn_core::Key crypto_test_key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

TEST(SyncSeal, FreshNoncesEachOpenOnlyWithItsKeyAndAssociatedData) {
  const auto key = crypto_test_key(1);
  const auto plain = crypto::bytes_of("meeting notes");
  const auto aad = crypto::bytes_of("01J5ZQ8Y3W2M4N6P7R8S9T0V1X");
  const auto first = crypto::seal(key, plain, aad);
  const auto second = crypto::seal(key, plain, aad);
  EXPECT_EQ(first.size(), plain.size() + crypto::kOverhead);
  EXPECT_NE(first, second);
  for (const auto& sealed : {first, second}) {
    auto opened = crypto::open(key, sealed, aad);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->text(), "meeting notes");
  }
  auto refused = [](const Result<qarn_core::Secret>& r) { return !r && r.error().kind() == SyncError::Kind::Sealed; };
  EXPECT_TRUE(refused(crypto::open(key, first, crypto::bytes_of("01J5ZQ8Y3W2M4N6P7R8S9T0V1Y"))));
  EXPECT_TRUE(refused(crypto::open(crypto_test_key(2), first, aad)));
  auto damaged = first;
  damaged[30] ^= 1;
  EXPECT_TRUE(refused(crypto::open(key, damaged, aad)));
  EXPECT_TRUE(refused(crypto::open(key, std::vector<std::uint8_t>(39), aad)));
  EXPECT_EQ(crypto::open(key, std::vector<std::uint8_t>(39), aad).error().message(),
            "a sealed op could not be opened (wrong key or damaged)");
}

TEST(SyncSeal, AGivenNonceLeadsTheSealedBytes) {
  const auto key = crypto_test_key(3);
  std::array<std::uint8_t, crypto::kNonceBytes> nonce{};
  nonce.fill(9);
  const auto a = crypto::seal_with_nonce(key, nonce, crypto::bytes_of("part"), {});
  EXPECT_EQ(a, crypto::seal_with_nonce(key, nonce, crypto::bytes_of("part"), {}));
  EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), a.begin()));
  EXPECT_EQ(crypto::open(key, a, {})->text(), "part");
}

TEST(SyncBase64, StandardWithPaddingOnly) {
  const std::vector<std::uint8_t> bytes{0x01, 0x02, 0xff};
  EXPECT_EQ(to_base64(bytes), "AQL/");
  EXPECT_EQ(from_base64("AQL/"), bytes);
  EXPECT_EQ(from_base64("AQI="), (std::vector<std::uint8_t>{0x01, 0x02}));
  EXPECT_EQ(from_base64(""), std::vector<std::uint8_t>{});
  for (std::string_view bad : {"AQI", "AQL_", "AQJ=", "AQL/ ", "A==="})
    EXPECT_EQ(from_base64(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qarn_sync
