#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "qarn_sync/cloud/connect_state.hpp"

namespace qarn_sync::cloud_connect_state_test {
namespace {

using qarn_core::testing::TempDir;
namespace keys = cloud::state_keys;

constexpr std::string_view kShownCode = "acid acorn acre acts afar affix aged agent";

qarn_core::Key key_filled(std::uint8_t fill) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

class CloudConnect : public ::testing::Test {
 protected:
  CloudConnect() : db_(std::make_shared<qarn_core::Db>(qarn_core::testing::open_fresh(dir_))) {}

  const qarn_core::Db& db() const { return *db_; }
  cloud::Cloud context() const { return {.base = "https://sync.example.com", .data_dir = dir_.path(), .db = db_}; }

  std::optional<std::string> row(std::string_view key) {
    auto value = cloud::state(db(), key);
    EXPECT_TRUE(value) << value.error().message();
    return value ? *value : std::nullopt;
  }
  void set(std::string_view key, std::string_view value) { ASSERT_TRUE(cloud::set_state(db(), key, value)); }

  std::optional<std::string> pending_code() {
    auto found = cloud::pending(dir_.path());
    EXPECT_TRUE(found && *found);
    if (!found || !*found || !(*found)->code) return std::nullopt;
    return std::string((*found)->code->text());
  }

  void save_hosted(std::uint8_t key_fill) {
    const auto connected = context().ready("01JDEVICE00000000000000000", key_filled(key_fill), std::nullopt, false);
    auto saved = connected.config.save(dir_.path(), db());
    ASSERT_TRUE(saved) << saved.error().message();
  }

  TempDir dir_;
  std::shared_ptr<qarn_core::Db> db_;
};

TEST_F(CloudConnect, PendingKeyKeepsOnlyTheCodeOfItsOwnConnect) {
  ASSERT_TRUE(cloud::keep_pending(dir_.path(), key_filled(3), qarn_core::Secret("ACID acorn acre acts afar affix aged agent")));
  EXPECT_EQ(pending_code(), std::string(kShownCode));
  ASSERT_TRUE(cloud::keep_pending(dir_.path(), key_filled(4), std::nullopt));
  EXPECT_EQ(pending_code(), std::nullopt);
  auto found = cloud::pending(dir_.path());
  ASSERT_TRUE(found && *found);
  EXPECT_TRUE((*found)->key == key_filled(4));

  // A damaged key never blocks a new connect, and drop_pending ends it.
  ASSERT_TRUE(qarn_core::secrets::set(dir_.path(), cloud::kPendingKeySecret, "not base64"));
  found = cloud::pending(dir_.path());
  ASSERT_TRUE(found);
  EXPECT_FALSE(*found);
  set(keys::kKeyCreator, "1");
  ASSERT_TRUE(cloud::drop_pending(dir_.path(), db()));
  EXPECT_EQ(row(keys::kKeyCreator), std::nullopt);
}

TEST_F(CloudConnect, WaitingReadsThePollIntervalOrFive) {
  const std::vector<std::pair<std::optional<std::string>, std::uint64_t>> cases = {
      {"+7", 7}, {"12", 12}, {"-3", 5}, {"letters", 5}, {"", 5}, {std::nullopt, 5}};
  for (const auto& [text, seconds] : cases) {
    if (text)
      set(keys::kKeyPollSeconds, *text);
    else
      ASSERT_TRUE(cloud::clear_state(db(), {keys::kKeyPollSeconds}));
    auto waiting = context().waiting("D1", true);
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->poll_seconds, seconds) << text.value_or("(none)");
    EXPECT_TRUE(waiting->recovery_offered);
  }
  EXPECT_EQ(context().waiting_as().error().message(), cloud::kNotConnecting);
  set(keys::kWaitDevice, "D1");
  EXPECT_EQ(context().waiting_as().value(), "D1");
  ASSERT_TRUE(cloud::end_connect(db()));
  EXPECT_EQ(row(keys::kWaitDevice), std::nullopt);
}

TEST_F(CloudConnect, FinishSavedCompletesOnlyTheConnectThatSavedThePendingKey) {
  ASSERT_TRUE(cloud::keep_pending(dir_.path(), key_filled(5), qarn_core::Secret(kShownCode)));
  set(keys::kKeyCreator, "1");
  set(keys::kWaitDevice, "01JDEVICE00000000000000000");

  // Nothing saved, or a hosted configuration with another key: untouched.
  auto done = cloud::finish_saved(dir_.path(), db());
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done);
  save_hosted(6);
  done = cloud::finish_saved(dir_.path(), db());
  ASSERT_TRUE(done);
  EXPECT_FALSE(*done);
  EXPECT_EQ(row(keys::kWaitDevice), "01JDEVICE00000000000000000");

  save_hosted(5);
  done = cloud::finish_saved(dir_.path(), db());
  ASSERT_TRUE(done) << done.error().message();
  ASSERT_TRUE(*done);
  EXPECT_TRUE((*done)->key_creator);
  EXPECT_EQ(row(keys::kWaitDevice), std::nullopt);
  EXPECT_EQ(row(keys::kKeyCreator), std::nullopt);
  EXPECT_FALSE(*cloud::pending(dir_.path()));
  auto kept = cloud::recovery_code(dir_.path(), db());
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ((*kept)->text(), kShownCode);
}

TEST_F(CloudConnect, ForgetRemovesEveryTraceAndCanRunTwice) {
  save_hosted(5);
  ASSERT_TRUE(cloud::finish(dir_.path(), db(), qarn_core::Secret(kShownCode)));
  for (auto key : {keys::kWaitDevice, keys::kKeyPollSeconds, keys::kSessionFingerprint, keys::kKeyCreator})
    set(key, "x");
  ASSERT_TRUE(cloud::note_code_to_show(db()));
  EXPECT_TRUE(cloud::code_to_show(db()).value());
  ASSERT_TRUE(qarn_core::KeyStore(dir_.path()).load_or_create(qarn_core::KeyKind::SyncDevice));

  for (int round = 0; round < 2; ++round) {
    auto forgotten = cloud::forget(dir_.path(), db());
    ASSERT_TRUE(forgotten) << forgotten.error().message();
  }
  for (auto key : {keys::kWaitDevice, keys::kKeyPollSeconds, keys::kSessionFingerprint, keys::kKeyCreator,
                   keys::kCodeToShow})
    EXPECT_EQ(row(key), std::nullopt) << key;
  EXPECT_FALSE(cloud::recovery_code(dir_.path(), db()).value());
  EXPECT_FALSE(qarn_core::KeyStore(dir_.path()).load(qarn_core::KeyKind::SyncDevice).value());
}

TEST_F(CloudConnect, FinishRefusesACodeThatIsNotEightWords) {
  save_hosted(5);
  auto finished = cloud::finish(dir_.path(), db(), qarn_core::Secret("acid acorn"));
  EXPECT_EQ(finished ? "finished" : finished.error().message(), "That recovery code is not right. Check the eight words and try again.");
}

}  // namespace
}  // namespace qarn_sync::cloud_connect_state_test
