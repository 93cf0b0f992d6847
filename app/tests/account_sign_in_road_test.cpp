// The sign-in road through the real program: cmd-harness runs the page's
// account commands against the loopback stand-in for the account server
// (ORVEK_ACCOUNTS_URL), with a fake `xdg-open` first on PATH that notes the
// page it was asked to open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "fake_accounts.hpp"
#include "file_text.hpp"
#include "qarn_core/account/account_state.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "temp_dir.hpp"

namespace corvane::account_sign_in_road_test {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kRoadToken = "road-token-7c1f0e9d";

// Every file below `dir` that holds `text` in clear.
std::vector<fs::path> files_holding(const fs::path& dir, std::string_view text) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir))
    if (entry.is_regular_file() && qarn_test::file_text(entry.path()).find(text) != std::string::npos)
      found.push_back(entry.path());
  return found;
}

TEST(AccountSignInRoad, SignsInThroughTheBrowserAndOutWithTheServerGone) {
  qarn_test::TempDir dir;
  const fs::path data = dir / "data";
  const fs::path bin = dir / "bin";
  const fs::path opened = dir / "opened.txt";
  fs::create_directories(data);
  fs::create_directories(bin);
  testing::put(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > " + qarn_test::shell_quoted(opened.string()) + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);

  qarn_test::FakeAccounts server;
  ASSERT_TRUE(server.start());
  // A page on a foreign host is never opened: the one built from the base is.
  server.set_device_code({200, R"({"device_code":"dev-road","user_code":" ab12 cd34 ","interval":1,)"
                               R"("verification_uri_complete":"https://phish.example/device"})"});
  server.then_token({400, R"({"error":"authorization_pending"})"});
  server.then_token({200, R"({"access_token":")" + std::string(kRoadToken) + R"("})"});
  const std::string env = "env ORVEK_ACCOUNTS_URL=" + qarn_test::shell_quoted(" " + server.base() + "// ") +
                          " PATH=" + qarn_test::shell_quoted(bin.string() + ":" + std::getenv("PATH"));

  const auto run = testing::run_harness_steps(data,
                                              {"sign_in_start", "{}", "--wait-ms", "1100", "sign_in_poll", "{}",
                                               "--wait-ms", "1100", "sign_in_poll", "{}", "sign_in_poll", "{}"},
                                              env);
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), 4u) << run.status;
  const std::string page = server.base() + "/device/?user_code=AB12CD34";
  EXPECT_EQ(answers[0]["value"]["userCode"], "AB12-CD34");
  EXPECT_EQ(answers[0]["value"]["url"], page);
  EXPECT_EQ(qarn_test::file_text(opened), page);
  EXPECT_EQ(answers[1]["value"]["status"], "pending");
  EXPECT_EQ(answers[2]["value"]["status"], "done");
  EXPECT_EQ(answers[3]["value"]["status"], "idle");
  const nlohmann::json signed_in = {{"signedIn", true}, {"email", nullptr}, {"onboardingDone", false}};
  EXPECT_EQ(answers[2]["value"]["account"], signed_in);
  EXPECT_THAT(run.events("account://changed"), ::testing::ElementsAre(signed_in));

  auto token = qarn_core::secrets::get(data, qarn_core::account::kTokenSecret);
  ASSERT_TRUE(token && *token);
  EXPECT_EQ((*token)->text(), kRoadToken);
  EXPECT_THAT(files_holding(data, kRoadToken), ::testing::IsEmpty());
  for (const auto& line : run.log) EXPECT_EQ(line.find(kRoadToken), std::string::npos) << line;

  // With the server gone, a sign-out still forgets the token.
  server.stop();
  const auto out = testing::run_harness_steps(data, {"sign_out", "{}", "get_account", "{}"}, env);
  ASSERT_EQ(out.answers().size(), 2u);
  const nlohmann::json signed_out = {{"signedIn", false}, {"email", nullptr}, {"onboardingDone", false}};
  EXPECT_EQ(out.answers()[0]["value"], signed_out);
  EXPECT_EQ(out.answers()[1]["value"], signed_out);
  token = qarn_core::secrets::get(data, qarn_core::account::kTokenSecret);
  ASSERT_TRUE(token);
  EXPECT_FALSE(*token);
  EXPECT_EQ(server.seen("/api/auth/sign-out").size(), 0u);
}

}  // namespace
}  // namespace corvane::account_sign_in_road_test
