#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "file_text.hpp"
#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/cloud/device_keys.hpp"
#include "qarn_sync/crypto.hpp"

namespace qarn_sync::cloud_device_keys_test {
namespace {

using qarn_core::testing::TempDir;

constexpr std::string_view kChallenge = "1734480000.abcdefghijklmnopqrstu_";
constexpr std::string_view kRecipientId = "01JWAITINGDEVICE0000000000";
constexpr std::string_view kHandOverCode = "acid acorn acre acts afar affix aged agent";

qarn_core::Key key_made_of(std::uint8_t fill) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

template <class T>
std::string failure_of(const Result<T>& result) {
  return result ? "succeeded" : result.error().message();
}

const cloud::DeviceKeys& server() {
  static const cloud::DeviceKeys keys(key_made_of(9));
  return keys;
}
const cloud::DeviceKeys& device() {
  static const cloud::DeviceKeys keys(key_made_of(4));
  return keys;
}

TEST(CloudDeviceProof, IsStableAndBoundToTheChallenge) {
  const auto proof = cloud::device_proof(device().secret(), server().public_b64(), kChallenge, device().public_b64());
  ASSERT_TRUE(proof) << proof.error().message();
  EXPECT_EQ(proof->size(), 44u);
  EXPECT_EQ(cloud::device_proof(device().secret(), server().public_b64(), kChallenge, device().public_b64()).value(),
            *proof);
  std::string other(kChallenge);
  other[0] = '2';
  EXPECT_NE(cloud::device_proof(device().secret(), server().public_b64(), other, device().public_b64()).value(),
            *proof);
}

TEST(CloudDeviceProof, MalformedChallengesAndServerKeysAreRefused) {
  const std::string tail = "abcdefghijklmnopqrstu_";
  const std::vector<std::string> challenges = {
      "12345678901234567." + tail, "." + tail,      "12." + tail.substr(1), "12." + tail + "A",
      "12.abcdefghijklmnopqrstu+", "12.abcdefghij/lmnopqrstu_", "12" + tail, "1a." + tail};
  for (const auto& challenge : challenges)
    EXPECT_EQ(failure_of(cloud::device_proof(device().secret(), server().public_b64(), challenge,
                                             device().public_b64())),
              "The sync server's answer was not in the expected shape.")
        << challenge;
  EXPECT_TRUE(cloud::device_proof(device().secret(), server().public_b64(), "1234567890123456." + tail,
                                  device().public_b64()));
  // The all-zero point is of low order.
  const std::string zero_point = to_base64(std::vector<std::uint8_t>(32, 0));
  EXPECT_FALSE(cloud::device_proof(device().secret(), zero_point, kChallenge, device().public_b64()));
  EXPECT_FALSE(cloud::device_proof(device().secret(), "AAAA", kChallenge, device().public_b64()));
}

TEST(CloudSealedBox, OpensOnlyForTheDeviceIdItWasSealedFor) {
  const std::vector<std::uint8_t> plain = {1, 2, 3};
  const auto sealed = cloud::seal_to(device().public_b64(), kRecipientId, plain);
  ASSERT_TRUE(sealed) << sealed.error().message();
  const auto opened = cloud::open_sealed(device(), kRecipientId, *sealed);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_EQ(std::vector<std::uint8_t>(opened->bytes().begin(), opened->bytes().end()), plain);
  const auto elsewhere = cloud::open_sealed(device(), "01JOTHERDEVICE000000000000", *sealed);
  ASSERT_FALSE(elsewhere);
  EXPECT_TRUE(elsewhere.error().is(SyncError::Kind::Sealed));
  EXPECT_FALSE(cloud::open_sealed(server(), kRecipientId, *sealed));
  EXPECT_EQ(failure_of(cloud::open_sealed(device(), kRecipientId, "not base64")), cloud::kSealedShape);
  EXPECT_EQ(failure_of(cloud::seal_to(to_base64(std::vector<std::uint8_t>(32, 0)), kRecipientId, plain)),
            cloud::kKeyNotUsable);
}

TEST(CloudHandOver, CarriesTheKeyAndTheCodeOrNoCode) {
  for (bool with_code : {true, false}) {
    cloud::Pending pending{.key = key_made_of(7), .code = std::nullopt};
    if (with_code) pending.code.emplace("ACID acorn acre acts afar affix aged agent");
    const auto sealed = cloud::seal_hand_over(device().public_b64(), kRecipientId, pending);
    ASSERT_TRUE(sealed) << sealed.error().message();
    const auto opened = cloud::open_hand_over(device(), kRecipientId, *sealed);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_TRUE(opened->key == key_made_of(7));
    EXPECT_EQ(opened->code.has_value(), with_code);
    if (with_code) EXPECT_EQ(opened->code->text(), kHandOverCode);
  }
}

TEST(CloudHandOver, MalformedRecordsAreRefused) {
  const std::string key = to_base64(key_made_of(7).bytes());
  const std::vector<std::string> records = {
      R"({"v":2,"key":")" + key + R"("})", R"({"key":")" + key + R"("})", R"({"v":1,"key":"AAAA"})",
      R"({"v":1,"key":")" + key + R"(","code":"acid acorn acre acts afar affix aged"})", "[1]", "not json"};
  for (const auto& record : records) {
    const auto sealed = cloud::seal_to(device().public_b64(), kRecipientId, crypto::bytes_of(record));
    EXPECT_EQ(failure_of(cloud::open_hand_over(device(), kRecipientId, *sealed)), cloud::kHandOverShape) << record;
  }
  const auto unknown_member = cloud::seal_to(device().public_b64(), kRecipientId,
                                             crypto::bytes_of(R"({"v":1,"x":[],"key":")" + key + R"("})"));
  EXPECT_TRUE(cloud::open_hand_over(device(), kRecipientId, *unknown_member));
}

// Another implementation (python3-nacl and Python's own HMAC) computes the
// same proof and opens the hand-over: the layouts are the standard ones.
TEST(CloudDeviceKeysElsewhere, PythonNaclReproducesTheProofAndOpensTheHandOver) {
  TempDir dir;
  const auto proof = cloud::device_proof(device().secret(), server().public_b64(), kChallenge, device().public_b64());
  cloud::Pending pending{.key = key_made_of(7), .code = qarn_core::Secret(kHandOverCode)};
  const auto sealed = cloud::seal_hand_over(device().public_b64(), kRecipientId, pending);
  ASSERT_TRUE(proof && sealed);
  std::ofstream(dir / "check.py")
      << "import base64, hashlib, hmac, sys\n"
         "from nacl.bindings import crypto_scalarmult, crypto_aead_xchacha20poly1305_ietf_decrypt as open_\n"
         "d, secret, server, challenge, public, sealed, device_id = sys.argv[1:]\n"
         "secret = bytes([int(secret)]) * 32\n"
         "shared = crypto_scalarmult(secret, base64.b64decode(server))\n"
         "message = b'" << cloud::kProofLabel << "\\n' + challenge.encode() + b'\\n' + public.encode()\n"
         "open(d + '/proof', 'w').write(base64.b64encode(hmac.new(shared, message, hashlib.sha256).digest()).decode())\n"
         "box = base64.b64decode(sealed)\n"
         "e = box[:32]\n"
         "key = hashlib.sha256(b'" << cloud::kSealedBoxLabel << "' + crypto_scalarmult(secret, e) + e + "
         "base64.b64decode(public)).digest()\n"
         "plain = open_(box[56:], b'" << cloud::kHandOverLabel << "' + device_id.encode(), box[32:56], key)\n"
         "open(d + '/plain', 'wb').write(plain)\n";
  const std::string command = "/usr/bin/python3 '" + (dir / "check.py").string() + "' '" + dir.path().string() +
                              "' 4 '" + server().public_b64() + "' '" + std::string(kChallenge) + "' '" +
                              device().public_b64() + "' '" + *sealed + "' " + std::string(kRecipientId);
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3-nacl is installed by scripts/setup";
  EXPECT_EQ(qarn_test::file_text(dir / "proof"), *proof);
  EXPECT_EQ(qarn_test::file_text(dir / "plain"),
            R"({"v":1,"key":")" + to_base64(key_made_of(7).bytes()) + R"(","code":")" + std::string(kHandOverCode) +
                R"("})");
}

TEST(CloudDeviceKeysStore, LoadNeverMakesAPairAndCreateNewReplacesIt) {
  TempDir dir;
  auto none = cloud::DeviceKeys::load(dir.path());
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(std::filesystem::exists(dir / "keys" / "sync-device.key"));
  const auto made = cloud::DeviceKeys::load_or_create(dir.path()).value();
  EXPECT_EQ(made.public_b64().size(), 44u);
  EXPECT_EQ(cloud::DeviceKeys::load(dir.path()).value()->public_b64(), made.public_b64());
  const auto fresh = cloud::DeviceKeys::create_new(dir.path()).value();
  EXPECT_NE(fresh.public_b64(), made.public_b64());
  EXPECT_EQ(cloud::DeviceKeys::load_or_create(dir.path()).value().public_b64(), fresh.public_b64());
}

TEST(CloudDigests, AreTwentyTwoUrlSafeCharacters) {
  const auto id = cloud::key_id(key_made_of(7));
  EXPECT_EQ(id.size(), 22u);
  EXPECT_EQ(id.find_first_of("+/="), std::string::npos);
  EXPECT_NE(id, cloud::key_id(key_made_of(8)));
  EXPECT_EQ(cloud::session_fingerprint("token-a"), cloud::session_fingerprint("token-a"));
  EXPECT_NE(cloud::session_fingerprint("token-a"), cloud::session_fingerprint("token-b"));
}

}  // namespace
}  // namespace qarn_sync::cloud_device_keys_test
