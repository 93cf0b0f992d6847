#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "file_text.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/pairing.hpp"
#include "temp_dir.hpp"

namespace qarn_sync::pairing_file_test {
namespace {

constexpr std::string_view kShownCode = "acid-acorn-yo-yo-zoom-acre-acts";
constexpr std::string_view kTypedCode = "ACID.Acorn  YO YO..zoom,acre_acts";

std::string sync_key_base64() {
  std::vector<std::uint8_t> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 3 + 5);
  return to_base64(key);
}

std::string payload_json(std::string_view v = "1", std::string_view relay = "https://relay.example.com/",
                         const std::string& key = sync_key_base64()) {
  pairing::Payload payload;
  payload.relay_url = std::string(relay);
  payload.device_id = "01JNEWDEVICE0000000000000A";
  payload.device_token = qarn_core::Secret("token-of-the-new-device");
  payload.sync_key = qarn_core::Secret(key);
  std::string text(pairing::write_payload(payload).text());
  if (v != "1") text.replace(text.find("\"v\":1"), 5, "\"v\":" + std::string(v));
  return text;
}

std::vector<std::uint8_t> sealed(const std::string& payload) {
  auto file = pairing::seal_file(crypto::bytes_of(payload), kShownCode, 65536, 3, 1);
  EXPECT_TRUE(file) << file.error().message();
  return file ? *file : std::vector<std::uint8_t>{};
}

std::string import_error(std::span<const std::uint8_t> file, std::string_view code = kTypedCode) {
  auto config = pairing::import(file, code);
  return config ? "imported" : config.error().message();
}

// One pairing file for the whole suite: each derivation takes 64 MiB and a
// good part of a second.
class PairingFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { file_ = new std::vector<std::uint8_t>(sealed(payload_json())); }
  static void TearDownTestSuite() { delete file_; }
  static const std::vector<std::uint8_t>& file() { return *file_; }
  static std::vector<std::uint8_t>* file_;
};
std::vector<std::uint8_t>* PairingFile::file_ = nullptr;

TEST_F(PairingFile, HeaderCarriesTheArgonSettingsAndTheSealFollows) {
  ASSERT_EQ(file().size(), 77 + payload_json().size());
  const std::vector<std::uint8_t> head(file().begin(), file().begin() + 21);
  const std::vector<std::uint8_t> expected = {'Q', 'A', 'R', 'N', 'P', 'A', 'I', 'R', 1, 0, 1, 0, 0,
                                              0,   0,   0,   3,   0,   0,   0,   1};
  EXPECT_EQ(head, expected);
}

// Another implementation of Argon2id and XChaCha20-Poly1305 (Debian's
// python3-nacl) opens the file: the layout is the standard one.
TEST_F(PairingFile, OpensElsewhereWithTheNormalFormOfTheCode) {
  qarn_test::TempDir dir("qarn-sync-pairfile");
  std::ofstream(dir / "file.corvane-pair", std::ios::binary)
      .write(reinterpret_cast<const char*>(file().data()), static_cast<std::streamsize>(file().size()));
  std::ofstream(dir / "open.py") << "import sys\n"
                                    "from nacl import pwhash\n"
                                    "from nacl.bindings import crypto_aead_xchacha20poly1305_ietf_decrypt as open_\n"
                                    "d = sys.argv[1]\n"
                                    "data = open(d + '/file.corvane-pair', 'rb').read()\n"
                                    "key = pwhash.argon2id.kdf(32, sys.argv[2].encode(), data[21:37],\n"
                                    "                          opslimit=3, memlimit=65536 * 1024)\n"
                                    "plain = open_(data[61:], data[:37], data[37:61], key)\n"
                                    "open(d + '/payload', 'wb').write(plain)\n";
  const std::string command = "/usr/bin/python3 '" + (dir / "open.py").string() + "' '" + dir.path().string() +
                              "' " + std::string(kShownCode);
  ASSERT_EQ(std::system(command.c_str()), 0) << "python3-nacl is installed by scripts/setup";
  EXPECT_EQ(qarn_test::file_text(dir / "payload"), payload_json());
}

TEST_F(PairingFile, TheCodeTypedAnyWayOpensItIntoASelfHostedConfiguration) {
  auto config = pairing::import(file(), kTypedCode);
  ASSERT_TRUE(config) << config.error().message();
  EXPECT_EQ(config->method, SyncMethod::self_hosted);
  EXPECT_EQ(config->relay_url, "https://relay.example.com");
  EXPECT_EQ(config->device_id, "01JNEWDEVICE0000000000000A");
  EXPECT_EQ(config->token.text(), "token-of-the-new-device");
  EXPECT_EQ(config->domain, std::nullopt);
  EXPECT_EQ(to_base64(config->key.bytes()), sync_key_base64());
}

TEST_F(PairingFile, DamagedOrForeignFilesAreRefusedWithTheirSentence) {
  enum class Change { Cut, Set, Flip };
  struct Case {
    std::string what;
    Change change;
    std::size_t at;  // the byte changed, or the new length
    std::uint8_t value;
    std::string_view sentence;
  };
  const std::vector<Case> cases = {
      {"76 bytes", Change::Cut, 76, 0, pairing::kNotAPairingFile},
      {"other magic", Change::Set, 0, 'q', pairing::kNotAPairingFile},
      {"version 2", Change::Set, 8, 2, pairing::kOtherVersion},
      {"two passes", Change::Set, 16, 2, pairing::kSettingsRefused},
      {"two lanes", Change::Set, 20, 2, pairing::kSettingsRefused},
      {"twice the memory", Change::Set, 10, 2, pairing::kSettingsRefused},
      {"salt", Change::Flip, 30, 0xFF, pairing::kCodeDoesNotMatch},
      {"ciphertext", Change::Flip, 70, 0xFF, pairing::kCodeDoesNotMatch},
  };
  for (const auto& c : cases) {
    auto changed = file();
    if (c.change == Change::Cut) changed.resize(c.at);
    if (c.change == Change::Set) changed[c.at] = c.value;
    if (c.change == Change::Flip) changed[c.at] ^= c.value;
    EXPECT_EQ(import_error(changed), c.sentence) << c.what;
  }
  EXPECT_EQ(import_error(file(), "acid-acorn-yo-yo-zoom-acre-acre"), pairing::kCodeDoesNotMatch);
}

TEST(PairingPayloads, ThatOpenButDoNotFitAreRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {payload_json("2"), std::string(pairing::kNotAPairingFile)},
      {payload_json("1", "https://relay.example.com", to_base64(std::vector<std::uint8_t>(31, 1))),
       std::string(pairing::kNotAPairingFile)},
      {payload_json("1", "http://relay.example.com"), "The sync server address must start with https://."},
  };
  for (const auto& [payload, sentence] : cases) EXPECT_EQ(import_error(sealed(payload)), sentence) << payload;
}

TEST(PairingPayloads, ReadByTheSetUpRecordRules) {
  const std::string full = payload_json();
  EXPECT_TRUE(pairing::read_payload(full));
  EXPECT_TRUE(pairing::read_payload(R"({"name":"x","sync_key":"k","device_token":"t","device_id":"d",)"
                                    R"("relay_url":"r","v":1})" "\n\n"));
  EXPECT_TRUE(pairing::read_payload(R"([1,"r","d","t","k"])"));
  const std::vector<std::string> refused = {
      R"({"v":1,"relay_url":"r","device_id":"d","device_token":"t"})",
      R"({"v":1,"v":1,"relay_url":"r","device_id":"d","device_token":"t","sync_key":"k"})",
      R"([1,"r","d","t"])",
      R"({"v":4294967296,"relay_url":"r","device_id":"d","device_token":"t","sync_key":"k"})",
      full + " {}",
  };
  for (const auto& text : refused) EXPECT_FALSE(pairing::read_payload(text)) << text;
}

TEST(PairingDerive, UnusableSettingsAreRefusedBeforeAnyWork) {
  const std::vector<std::uint8_t> salt(16, 7);
  const std::vector<std::array<std::uint32_t, 3>> cases = {{7, 3, 1}, {16, 3, 4}, {65536, 0, 1}, {65536, 3, 0},
                                                           {0xFFFFFFFF, 3, 1U << 24}};
  for (const auto& [m, t, p] : cases) {
    auto key = pairing::derive("acid", salt, m, t, p);
    ASSERT_FALSE(key);
    EXPECT_EQ(key.error().message(), pairing::kSettingsNotUsable) << m << " " << t << " " << p;
  }
}

}  // namespace
}  // namespace qarn_sync::pairing_file_test
