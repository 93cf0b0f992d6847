// The sentences the user reads about sync: for the running loop's stored
// failure (it tries again on its own) and for an error a command met (what
// to do now), the log word of an error, and which refusals last.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_test_support.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/cloud/service.hpp"

namespace corvane::commands::sync {
namespace sync_words_test {

using qarn_sync::SyncError;

constexpr std::string_view kNoLongerAccepts = "The sync server no longer accepts this device. Pair it again.";
constexpr std::string_view kOutOfSpaceSentence =
    "The sync server is out of space for your devices. Sync tries again on its own.";
constexpr std::string_view kLoopTurnedDownSentence =
    "The sync server turned down a request. Sync tries again on its own.";
constexpr std::string_view kOnThisDeviceSentence =
    "Sync ran into a problem on this device. It tries again on its own.";
constexpr std::string_view kRemovedSentence =
    "This device was removed from sync on another device. Choose Disconnect, then connect again.";

std::optional<std::string> loop_error(std::optional<std::string> stored) {
  return view(RunningStatus{.address = "https://sync.example", .device_id = "desk", .failure = std::move(stored)},
              std::nullopt)
      .error;
}

TEST(SyncStatusSentences, TheLoopsStoredFailureBecomesOneSentence) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {std::nullopt, std::nullopt},
      {SyncError::unreachable("connect: Connection refused (os error 111)").message(),
       "The sync server could not be reached. Sync tries again on its own."},
      {"the sync server could not be reached", "The sync server could not be reached. Sync tries again on its own."},
      {SyncError::refused(403, "forbidden").message(), std::string(kNoLongerAccepts)},
      {SyncError::refused(401, "unknown device token").message(), std::string(kNoLongerAccepts)},
      {SyncError::refused(507, "full").message(), std::string(kOutOfSpaceSentence)},
      {SyncError::refused(409, "settings replaced").message(), std::string(kLoopTurnedDownSentence)},
      {SyncError::refused(4031, "odd").message(), std::string(kLoopTurnedDownSentence)},
      // A hosted-service sentence after "): " is shown whatever the status.
      {SyncError::refused(500, std::string(kRemovedSentence)).message(), std::string(kRemovedSentence)},
      {SyncError::refused(403, "no): " + std::string(kRemovedSentence)).message(), std::string(kNoLongerAccepts)},
      {"the sync server refused the request", std::string(kLoopTurnedDownSentence)},
      {"the sync server refused the request (4", std::string(kLoopTurnedDownSentence)},
      {SyncError::sealed().message(), std::string(kOnThisDeviceSentence)},
      {SyncError::protocol("the reply was not JSON").message(), std::string(kOnThisDeviceSentence)},
      {"disk I/O error", std::string(kOnThisDeviceSentence)},
      // The user's sentences already.
      {"This way of syncing is not available yet.", "This way of syncing is not available yet."},
      {std::string(kFolderOffRestricted), std::string(kFolderOffRestricted)},
      {std::string(qarn_sync::cloud::kUnreachableSentence), std::string(qarn_sync::cloud::kUnreachableSentence)},
      {qarn_sync::client::damaged_sentence(12), qarn_sync::client::damaged_sentence(12)},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(loop_error(stored), shown) << stored.value_or("(none)");
}

TEST(SyncStatusSentences, TheStatusCapsThePendingCountAndCarriesTheProblemWhenNothingRuns) {
  const SyncView running = view(RunningStatus{.address = "https://sync.example",
                                              .device_id = "desk",
                                              .last_sync_at = 1'767'225'600'000,
                                              .pending = 5'000'000'000},
                                std::string("ignored while running"));
  EXPECT_TRUE(running.configured);
  EXPECT_EQ(running.relay_url, "https://sync.example");
  EXPECT_EQ(running.device_id, "desk");
  EXPECT_EQ(running.last_sync_at, 1'767'225'600'000);
  EXPECT_EQ(running.pending, 4'294'967'295u);
  EXPECT_EQ(running.error, std::nullopt);

  // Not configured: the recorded problem unchanged, even when it is no
  // sentence of the table.
  const SyncView stopped = view(std::nullopt, std::string("Sync could not restart. Quit and reopen the app."));
  EXPECT_EQ(to_json(stopped), R"({"configured":false,"relayUrl":null,"deviceId":null,"lastSyncAt":null,"pending":0,)"
                              R"("error":"Sync could not restart. Quit and reopen the app."})");
  EXPECT_EQ(view(std::nullopt, std::nullopt).error, std::nullopt);
}

TEST(SyncErrorSentences, ACommandsErrorSaysWhatToDoAndOnlyItsCategoryIsLogged) {
  auto& log = corvane::testing::MemoryLog::install();
  struct Case {
    SyncError error;
    std::string_view sentence;
    std::string_view category;
  };
  const std::vector<Case> cases = {
      {SyncError::unreachable("secret-host.example: refused"),
       "The sync server could not be reached. Check the address and the network, then try again.", "network"},
      {SyncError::refused(403, "forbidden secret-reply"), kNoLongerAccepts, "relay refused"},
      {SyncError::refused(401, "who are you"), kNoLongerAccepts, "relay refused"},
      {SyncError::refused(507, "full"), kOutOfSpaceSentence, "relay refused"},
      {SyncError::refused(409, "conflict"), "The sync server turned down the request. Try again later.",
       "relay refused"},
      // The hosted service's own sentence, by message or by its code.
      {SyncError::refused(409, std::string(kRemovedSentence)), kRemovedSentence, "relay refused"},
      {SyncError::refused(403, "this device was removed", "device_removed"), kRemovedSentence, "relay refused"},
      {SyncError::refused(403, "odd", "not_a_known_code"), kNoLongerAccepts, "relay refused"},
      {SyncError::rejected("The code does not match this pairing file, or the file is damaged."),
       "The code does not match this pairing file, or the file is damaged.", "pairing"},
      {SyncError::config("A device name must be 1 to 64 characters."), "A device name must be 1 to 64 characters.",
       "config"},
      {SyncError(qarn_core::Error::sync("database is locked")), "The meeting database could not be read or written.",
       "database"},
      {SyncError::sealed(), kOnThisDeviceSentence, "crypto"},
      {SyncError::protocol("the reply was not JSON"), kOnThisDeviceSentence, "invalid"},
  };
  for (const auto& c : cases) {
    const auto before = log.lines().size();
    EXPECT_EQ(sync_error(c.error), c.sentence) << c.error.message();
    EXPECT_EQ(sync_category(c.error), c.category) << c.error.message();
    const auto lines = log.lines();
    const std::vector<std::string> added(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    EXPECT_EQ(std::ranges::count(added, "WARN corvane::commands::sync: sync: " + std::string(c.category)), 1);
    for (const auto& line : added) {
      if (!c.error.text().empty()) {
        EXPECT_EQ(line.find(c.error.text()), std::string::npos) << line;
      }
    }
  }
}

TEST(SyncErrorSentences, OnlyAConfigurationErrorOrALastingRefusalStopsTheWaiting) {
  const std::vector<std::pair<SyncError, bool>> cases = {
      {SyncError::config("Sign in to your Orvek account to sync through it."), true},
      {SyncError::refused(401, "signed out"), true},
      {SyncError::refused(403, "gone", "no_device"), true},
      {SyncError::refused(401, "gone", "signed_out"), true},
      {SyncError::refused(409, "in use", "device_in_use"), true},
      {SyncError::refused(403, "email", "sign_in_needed"), true},
      {SyncError::refused(403, "removed", "device_removed"), true},
      {SyncError::refused(404, "no key", "no_key"), false},
      {SyncError::refused(403, "forbidden"), false},
      {SyncError::refused(503, "busy", "busy"), false},
      {SyncError::unreachable("down"), false},
      {SyncError::rejected("wrong code"), false},
      {SyncError::sealed(), false},
  };
  for (const auto& [error, lasting] : cases) EXPECT_EQ(lasting_refusal(error), lasting) << error.message();
}

}  // namespace sync_words_test
}  // namespace corvane::commands::sync
