// The updater service: the check schedule, what a check tells the user and
// keeps, install attempts and their waits, Restricted mode, App Management
// refusals, and settling the last install at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "corvane/updater/service.hpp"
#include "temp_dir.hpp"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using qarn_core::update::parse_version;

// The update site as the service's check sees it: the feed's body names the
// version; staging gives what `staged` says.
class ServiceSite final : public web::WebFetch {
 public:
  std::optional<std::string> feed_version;
  int downloads = 0;

  qarn_support::Result<std::string, web::FetchError> get(const std::string&, std::uint64_t) override {
    if (!feed_version) return std::unexpected(web::FetchError::unreachable("no answer"));
    return *feed_version;
  }
  qarn_support::Result<std::uint64_t, web::FetchError> download(const std::string&, const fs::path& file,
                                                                std::uint64_t) override {
    ++downloads;
    std::ofstream(file) << "abcd";
    return 4;
  }
};

enum class Staged { Good, Bad };

// One updater over a data folder with every outside part faked.
class UpdaterService : public ::testing::Test {
 protected:
  UpdaterService() : updater(dir.path(), *parse_version("0.6.2"), outside()) {}

  UpdaterOutside outside() {
    return UpdaterOutside{
        .settings = [this] { return settings; },
        .setup_done = [] { return true; },
        .recording = [this] { return recording; },
        .jobs_running = [this] { return jobs; },
        .user_idle = [this] { return idle; },
        .now_ms = [this] { return now_ms; },
        .sleep = [this](std::chrono::seconds pause) { slept.push_back(pause); },
        .fetcher = [this]() -> qarn_support::Result<std::unique_ptr<web::WebFetch>, std::string> {
          auto site = std::make_unique<ServiceSite>();
          site->feed_version = feed_version;
          return site;
        },
        .source =
            check::WebSource{
                .feed_url = "https://updates.example/latest.json",
                .parse = [](std::string_view body) -> qarn_support::Result<check::Feed, qarn_core::update::UpdateError> {
                  return check::Feed{.file = "Orvek.app.tar.gz",
                                     .sha256 = std::string(64, 'a'),
                                     .dmg_url = "https://updates.example/Orvek.dmg",
                                     .version = *parse_version(body),
                                     .size = 4};
                },
                .ready = [] { return std::optional<std::string>(); },
                .stage = [this](check::Feed feed, const fs::path&, const fs::path& folder) -> check::CheckResult {
                  if (staged == Staged::Bad) return check::BadArchive{std::move(feed), "The archive is cut short."};
                  fs::create_directories(folder / "Orvek.app");
                  return check::Ready{.feed = std::move(feed), .app = folder / "Orvek.app", .folder = {}};
                },
            },
        .install = [this](const fs::path& app, const check::Version&) -> qarn_support::Result<void, sys::LaunchError> {
          installed.push_back(app);
          if (install_error) return std::unexpected(*install_error);
          return {};
        },
        .notify = [this](std::string_view, std::string_view body) { notices.emplace_back(body); },
        .warn_at_start = [this](std::string_view sentence) { warnings.emplace_back(sentence); },
        .emit_error = [this](std::string_view sentence) { errors.emplace_back(sentence); },
        .quit = [this] { ++quits; },
    };
  }

  nlohmann::json view() const { return nlohmann::json::parse(updater.view().to_json()); }
  qarn_core::update::UpdateState state() const { return qarn_core::update::UpdateState::load(updater.state_file()); }

  qarn_test::TempDir dir;
  std::optional<UpdaterSettings> settings = UpdaterSettings{};
  bool recording = false;
  bool jobs = false;
  std::optional<double> idle = 600;
  std::int64_t now_ms = 1'700'000'000'000;
  std::optional<std::string> feed_version = "0.7.0";
  Staged staged = Staged::Good;
  std::optional<sys::LaunchError> install_error;
  std::vector<std::chrono::seconds> slept;
  std::vector<fs::path> installed;
  std::vector<std::string> notices, warnings, errors;
  int quits = 0;
  Updater updater;
};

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
