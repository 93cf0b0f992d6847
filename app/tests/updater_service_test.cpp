// The updater service: the check schedule, what a check tells the user and
// keeps, install attempts and their waits, Restricted mode, refusals by a
// file permission of the install folder, and settling the last install at
// start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "updater_service_fakes.hpp"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using qarn_core::update::parse_version;
using service_fakes::Staged;
using service_fakes::UpdaterService;

TEST_F(UpdaterService, ACheckStagesTheNewVersionAndAnIdleTickInstallsIt) {
  EXPECT_FALSE(updater.check(true));
  EXPECT_EQ(view()["readyVersion"], "0.7.0");
  EXPECT_EQ(view()["lastCheck"], "Version 0.7.0 is ready.");
  EXPECT_EQ(view()["source"], "web");

  updater.try_install();
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed[0], dir.path() / "updates" / "0.7.0" / "Orvek.app");
  EXPECT_EQ(quits, 1);
  EXPECT_THAT(slept, ElementsAre(std::chrono::seconds(2)));
  EXPECT_EQ(view()["lastCheck"], "Installing version 0.7.0. The app restarts.");
  ASSERT_TRUE(state().installing);
  EXPECT_EQ(state().installing->to, "0.7.0");
}

TEST_F(UpdaterService, InstallWaitsForTheRecordingAndTheUserUnlessAsked) {
  updater.check(false);
  recording = true;
  EXPECT_TRUE(updater.ask_to_install());
  updater.try_install();
  EXPECT_EQ(view()["lastCheck"], "Version 0.7.0 is ready. It installs after the recording ends.");
  EXPECT_EQ(view()["readyVersion"], "0.7.0");
  EXPECT_TRUE(installed.empty());

  recording = false;
  idle = 5;  // asked: the user being at the computer does not hold it back
  updater.try_install();
  EXPECT_EQ(installed.size(), 1u);
}

TEST_F(UpdaterService, AnActiveUserHoldsBackAnAutomaticInstall) {
  updater.check(false);
  idle = 119;
  updater.try_install();
  EXPECT_EQ(view()["lastCheck"], "Version 0.7.0 is ready. It installs when you are away from the computer.");
  settings->auto_update = false;
  idle = 600;
  updater.try_install();
  EXPECT_TRUE(installed.empty());
}

TEST_F(UpdaterService, NothingReadyMeansNothingToInstall) {
  EXPECT_FALSE(updater.ask_to_install());
  updater.try_install();
  EXPECT_TRUE(installed.empty());
  EXPECT_EQ(UpdateStatusView::starting().to_json(),
            R"({"currentVersion":"0.6.2","feedDir":null,"lastCheckAt":null,"lastCheck":null,"lastOk":true,)"
            R"("checking":false,"readyVersion":null,"source":null,"attention":null})");
}

TEST_F(UpdaterService, RestrictedModeDownloadsNothingAndTellsOncePerVersion) {
  updater.check(false);
  ASSERT_EQ(view()["readyVersion"], "0.7.0");
  settings->work_pc_mode = true;
  updater.check(true);
  updater.check(true);
  EXPECT_EQ(view()["readyVersion"], nullptr);
  EXPECT_EQ(view()["lastOk"], true);
  EXPECT_EQ(view()["lastCheck"], qarn_core::update::notify_web_text(*parse_version("0.7.0")));
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / "updates" / "0.7.0"));
}

TEST_F(UpdaterService, ABadArchiveIsRecordedAndItsFailureRaisedOnce) {
  staged = Staged::Bad;
  updater.check(false);
  updater.check(true);  // asked: tried again, refused again
  EXPECT_EQ(view()["lastCheck"], "Version 0.7.0 was not installed: the archive is cut short.");
  EXPECT_EQ(view()["lastOk"], false);
  ASSERT_TRUE(state().rejected);
  EXPECT_EQ(state().rejected->reason, "the archive is cut short");
  EXPECT_EQ(warnings.size(), 1u);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(UpdaterService, AnAppManagementRefusalHoldsTheVersionForInstallNow) {
  install_error = sys::LaunchError{sys::LaunchError::AppManagement{std::make_error_code(std::errc::operation_not_permitted), true}};
  updater.check(false);
  updater.try_install();
  auto shown = view();
  EXPECT_EQ(shown["attention"]["kind"], "needsApproval");
  EXPECT_EQ(shown["attention"]["version"], "0.7.0");
  EXPECT_EQ(shown["attention"]["dmgUrl"], "https://updates.example/Orvek.dmg");
  EXPECT_EQ(shown["lastOk"], false);
  EXPECT_EQ(shown["readyVersion"], "0.7.0");
  EXPECT_EQ(state().held, "0.7.0");
  EXPECT_FALSE(state().installing);
  EXPECT_EQ(notices.size(), 1u);

  updater.try_install();  // automatic ticks leave a held version alone
  EXPECT_EQ(installed.size(), 1u);
  updater.ask_to_install();
  updater.try_install();
  EXPECT_EQ(installed.size(), 2u);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(UpdaterService, AFailedInstallRemovesTheDownloadAndSaysWhy) {
  install_error = sys::LaunchError{sys::LaunchError::Other{"the new version could not be started (Permission denied)"}};
  updater.check(false);
  updater.try_install();
  EXPECT_EQ(view()["lastCheck"],
            "Version 0.7.0 was not installed: the new version could not be started (Permission denied).");
  EXPECT_EQ(view()["readyVersion"], nullptr);
  EXPECT_FALSE(fs::exists(dir.path() / "updates" / "0.7.0"));
  EXPECT_FALSE(state().installing);
  EXPECT_EQ(quits, 0);
}

TEST_F(UpdaterService, StartSettlesTheLastInstall) {
  qarn_core::update::UpdateState marked;
  marked.installing = qarn_core::update::Installing{"0.6.2", "9.9.9"};
  ASSERT_TRUE(marked.save(updater.state_file()).has_value());
  fs::create_directories(dir.path() / "updates" / "9.9.9");
  updater.settle_at_start();
  EXPECT_THAT(warnings, ElementsAre("The update to 9.9.9 did not install, so this is still version 0.6.2. It will not "
                                    "be tried again on its own; use Check now in Settings."));
  EXPECT_EQ(state().failed, "9.9.9");
  EXPECT_FALSE(fs::exists(dir.path() / "updates"));

  marked.installing = qarn_core::update::Installing{"0.6.1", "0.6.2"};
  ASSERT_TRUE(marked.save(updater.state_file()).has_value());
  updater.settle_at_start();
  EXPECT_THAT(notices, ElementsAre("Updated to 0.6.2"));
}

TEST(UpdaterSchedule, ChecksAtSixtySecondsThenSoonAfterSetupElseSixHoursLater) {
  const std::int64_t start = 1'000'000;
  CheckSchedule schedule(start + 60'000);
  std::vector<std::int64_t> checked_at;
  bool after_setup = true;
  for (std::int64_t now = start + 60'000; now <= start + 60'000 + 23'000'000; now += 30'000)
    schedule.tick(now, true, [&] {
      checked_at.push_back(now - start);
      return std::exchange(after_setup, false);
    });
  EXPECT_THAT(checked_at, ElementsAre(60'000, 660'000, 22'260'000));

  CheckSchedule off(start);
  off.tick(start + 99'000'000, false, [] {
    ADD_FAILURE() << "no check while automatic updates are off";
    return false;
  });
}

TEST(UpdaterClause, SentencesBecomeClauses) {
  EXPECT_EQ(clause("  The download is larger than latest.json states... "),
            "the download is larger than latest.json states");
  EXPECT_EQ(clause("..."), "");
  EXPECT_EQ(clause("SHA-256 does not match."), "SHA-256 does not match");
  EXPECT_EQ(clause("Évidemment."), "évidemment");
}

}  // namespace
}  // namespace corvane::updater
