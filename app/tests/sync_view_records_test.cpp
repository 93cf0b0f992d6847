// The sync records as the page reads them: compact, keys in their fixed
// order, every missing optional value written as null.
#include <gtest/gtest.h>

#include "corvane/sync/sync_view.hpp"

namespace corvane::commands::sync {
namespace sync_view_records_test {

TEST(SyncRecords, ANeverSetUpOverviewIsWrittenWithItsNullsAndTheThreeMethods) {
  EXPECT_EQ(to_json(SyncOverview{}),
            R"({"method":null,"state":"off","problem":null,"thisDevice":null,"devices":[],"lastSyncedMs":null,)"
            R"("pendingOut":0,"selection":{"voiceprints":true,"settings":true,"history":true,"recordings":false},)"
            R"("recordings":{"supported":true,"reason":null,"mode":"off","pendingUp":0,"pendingDown":0,)"
            R"("bytesWaiting":0},"cloud":{"signedIn":false,"deviceCount":0,"codeToShow":false},"server":null,)"
            R"("folder":null,"canInvite":false,"methods":["self_hosted","folder","cloud"],"folderOff":null})");
}

TEST(SyncRecords, EveryPartOfAFilledOverviewKeepsItsKeyOrder) {
  SyncOverview overview;
  overview.method = qarn_sync::SyncMethod::folder;
  overview.state = OverviewState::waiting_for_key;
  overview.problem = "Something to say.";
  overview.this_device = ThisDevice{"01J5ZQ8Y3W2M4N6P7R8S9T0K01", "Desk"};
  overview.devices = {{"01J5ZQ8Y3W2M4N6P7R8S9T0K01", "Desk", std::nullopt, true},
                      {"laptop-2", "Laptop \"2\"", 1'767'225'600'000, false}};
  overview.last_synced_ms = 1'767'225'600'123;
  overview.pending_out = 7;
  overview.selection = {.voiceprints = false, .settings = true, .history = false, .recordings = true};
  overview.recordings = {.supported = false,
                         .reason = std::string(kRecordingsLater),
                         .mode = qarn_sync::RecordingsMode::OnDemand,
                         .pending_up = 1,
                         .pending_down = 2,
                         .bytes_waiting = 5'000'000'000};
  overview.cloud = {.signed_in = true, .device_count = 3, .code_to_show = true};
  overview.server = ServerView{"https://sync.example"};
  overview.folder = FolderView{"/Drive/Orvek Sync", FolderReach{{"Laptop", "Phone"}, 1'767'225'000'000}};
  overview.can_invite = true;
  overview.folder_off = std::string(kFolderOffRestricted);
  EXPECT_EQ(to_json(overview),
            R"({"method":"folder","state":"waiting_for_key","problem":"Something to say.",)"
            R"("thisDevice":{"id":"01J5ZQ8Y3W2M4N6P7R8S9T0K01","name":"Desk"},)"
            R"("devices":[{"id":"01J5ZQ8Y3W2M4N6P7R8S9T0K01","name":"Desk","lastSeenMs":null,"thisDevice":true},)"
            R"({"id":"laptop-2","name":"Laptop \"2\"","lastSeenMs":1767225600000,"thisDevice":false}],)"
            R"("lastSyncedMs":1767225600123,"pendingOut":7,)"
            R"("selection":{"voiceprints":false,"settings":true,"history":false,"recordings":true},)"
            R"("recordings":{"supported":false,"reason":"Recordings sync in a later version of Orvek.",)"
            R"("mode":"on_demand","pendingUp":1,"pendingDown":2,"bytesWaiting":5000000000},)"
            R"("cloud":{"signedIn":true,"deviceCount":3,"codeToShow":true},"server":{"url":"https://sync.example"},)"
            R"("folder":{"path":"/Drive/Orvek Sync","reach":{"devices":["Laptop","Phone"],"sinceMs":1767225000000}},)"
            R"("canInvite":true,"methods":["self_hosted","folder","cloud"],)"
            R"("folderOff":"Folder sync is off while Restricted mode is on. To use it, turn off Restricted mode in )"
            R"(Settings, General, Advanced."})");
}

TEST(SyncRecords, StatusAndCommandAnswersWriteTheirNulls) {
  SyncView unconfigured;
  unconfigured.error = "Sync could not restart. Quit and reopen the app.";
  EXPECT_EQ(to_json(unconfigured),
            R"({"configured":false,"relayUrl":null,"deviceId":null,"lastSyncAt":null,"pending":0,)"
            R"("error":"Sync could not restart. Quit and reopen the app."})");
  EXPECT_EQ(to_json(SyncView{.configured = true,
                             .relay_url = "http://127.0.0.1:8080",
                             .device_id = "desk",
                             .last_sync_at = 1'767'225'600'000,
                             .pending = 4'294'967'295u}),
            R"({"configured":true,"relayUrl":"http://127.0.0.1:8080","deviceId":"desk","lastSyncAt":1767225600000,)"
            R"("pending":4294967295,"error":null})");

  EXPECT_EQ(to_json(AddedDevice{"/home/robin/pair-Laptop.corvane-pair", "acid-acorn-acre-acts-afar-affix"}),
            R"({"path":"/home/robin/pair-Laptop.corvane-pair","code":"acid-acorn-acre-acts-afar-affix"})");
  EXPECT_EQ(to_json(CreatedInvite{"orvek-sync:1:abc", 1'767'226'500'000}),
            R"({"text":"orvek-sync:1:abc","expiresMs":1767226500000})");

  // A folder without reach writes null, not an empty object.
  FolderConnected connected;
  connected.overview.folder = FolderView{"/Drive/Orvek Sync", std::nullopt};
  const std::string written = to_json(connected);
  EXPECT_TRUE(written.starts_with(R"({"overview":{"method":null,"state":"off",)")) << written;
  EXPECT_NE(written.find(R"("folder":{"path":"/Drive/Orvek Sync","reach":null})"), std::string::npos) << written;
  EXPECT_TRUE(written.ends_with(R"("folderOff":null},"recoveryCode":null})")) << written;
}

TEST(SyncRecords, TextsThatAreNotUtf8AreReplacedRatherThanFailingTheAnswer) {
  const std::string written = to_json(AddedDevice{"/tmp/p\xff.corvane-pair", "code"});
  EXPECT_EQ(written, "{\"path\":\"/tmp/p\xef\xbf\xbd.corvane-pair\",\"code\":\"code\"}");
}

}  // namespace sync_view_records_test
}  // namespace corvane::commands::sync
