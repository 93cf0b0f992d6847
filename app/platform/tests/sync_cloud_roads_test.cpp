// Connecting through the account with the real programs: cmd-harness signs
// two computers in to the stand-in account server and connects each to the
// loopback hosted service (ORVEK_SYNC_URL); the first makes the account's
// key and is shown its recovery code, the second waits for the key. Started
// again as the real program, the second goes on waiting for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cmd_harness_run.hpp"
#include "desktop_sandbox.hpp"
#include "fake_accounts.hpp"
#include "hosted/test_hosted.hpp"

namespace corvane::testing {
namespace sync_cloud_roads_test {

using CloudJson = nlohmann::json;

constexpr std::string_view kSecondComputerToken = "account-token-of-the-second";
const fs::path kCloudSession = qarn_test::source_dir() / "app" / "platform" / "tests" / "sync_session.sh";

// The environment of both programs: the hosted service, the account server,
// and an `xdg-open` that opens nothing.
std::string cloud_road_env(const Sandbox& box, const std::string& hosted, const std::string& accounts) {
  const fs::path bin = box.root() / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nexit 0\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  return "ORVEK_SYNC_URL=" + qarn_test::shell_quoted(hosted) +
         " ORVEK_ACCOUNTS_URL=" + qarn_test::shell_quoted(accounts) +
         " PATH=" + qarn_test::shell_quoted(bin.string() + ":/usr/bin:/bin") + " ";
}

// Signs in (the account server's next token) and connects through the
// account.
HarnessRun sign_in_and_connect(const Sandbox& box, const std::string& env, std::vector<std::string> first = {}) {
  first.insert(first.end(), {"sign_in_start", "{}", "--wait-ms", "1100", "sign_in_poll", "{}", "sync_connect_cloud",
                             "{}"});
  fs::create_directories(box.data());
  return run_harness_steps(box.data(), first, box.env() + env + "CMD_HARNESS_SYNC=1");
}

TEST(SyncCloudRoads, TheSecondComputerWaitsForTheKeyAlsoAfterARestart) {
  qarn_test::TempDir hosted_dir;
  auto hosted = qarn_test::TestHosted::start_plain(hosted_dir.path());
  ASSERT_TRUE(hosted) << hosted.error();
  (*hosted)->accept(std::string(kSecondComputerToken));
  qarn_test::FakeAccounts accounts;
  ASSERT_TRUE(accounts.start());
  accounts.then_token({200, CloudJson{{"access_token", (*hosted)->account_token()}}.dump()});
  accounts.then_token({200, CloudJson{{"access_token", kSecondComputerToken}}.dump()});
  Sandbox a, b;
  const std::string a_env = cloud_road_env(a, (*hosted)->url(), accounts.base());
  const std::string b_env = cloud_road_env(b, (*hosted)->url(), accounts.base());

  // A: refused while signed out, then signed in it makes the key.
  const auto on_a = sign_in_and_connect(a, a_env, {"sync_connect_cloud", "{}"});
  const auto a_answers = on_a.answers();
  ASSERT_EQ(a_answers.size(), 4u) << ::testing::PrintToString(on_a.lines) << ::testing::PrintToString(on_a.log);
  EXPECT_EQ(a_answers[0], CloudJson({{"ok", false}, {"error", "Sign in to your Orvek account first."}}));
  EXPECT_EQ(a_answers[2]["value"]["status"], "done") << a_answers[2];
  ASSERT_TRUE(a_answers[3]["ok"]) << a_answers[3];
  EXPECT_TRUE(a_answers[3]["value"]["recoveryCode"].is_string()) << a_answers[3];

  // B: waits for the key.
  const auto on_b = sign_in_and_connect(b, b_env);
  const auto b_answers = on_b.answers();
  ASSERT_EQ(b_answers.size(), 3u) << ::testing::PrintToString(on_b.lines) << ::testing::PrintToString(on_b.log);
  ASSERT_TRUE(b_answers[2]["ok"]) << b_answers[2];
  EXPECT_EQ(b_answers[2]["value"]["recoveryCode"], nullptr);
  EXPECT_EQ(b_answers[2]["value"]["overview"]["state"], "waiting_for_key");

  // B again, as the real program: the wait is taken up at launch.
  const fs::path log = b.data() / "logs" / "app.log";
  std::thread session([&] {
    b.run_in_session("env " + b_env + kCloudSession.string() + " " + kCorvane.string() + " " + b.out().string(),
                     300);
  });
  bool waiting = false;
  for (int i = 0; i < 1200 && !waiting; ++i) {
    waiting = file_text(log).find("sync: waiting for the sync key") != std::string::npos;
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::ofstream(b.out() / "stop") << "now";
  session.join();
  EXPECT_TRUE(waiting) << file_text(log) << file_text(b.out() / "run.log");
  EXPECT_EQ(file_text(b.out() / "exit.rc"), "0\n") << file_text(b.out() / "run.log");
  // A's pull may still wait at the relay behind the service, which the
  // service would wait for when it stops.
  (*hosted)->relay().stop();
}

}  // namespace sync_cloud_roads_test
}  // namespace corvane::testing
