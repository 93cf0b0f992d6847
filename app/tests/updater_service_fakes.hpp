// The updater service over a data folder of its own with everything outside
// it faked: the update site, staging, the install, the settings, the
// recorder, the pipeline, idle time, the clock and what the user is told.
// Shared by the service's tests and the update commands' tests.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "corvane/updater/service.hpp"
#include "temp_dir.hpp"

namespace corvane::updater::service_fakes {

namespace fs = std::filesystem;

// The update site as the service's check sees it: the feed's body names the
// version; staging gives what `staged` says.
class ServiceSite final : public web::WebFetch {
 public:
  std::optional<std::string> feed_version;
  std::function<void()> while_fetching;
  int downloads = 0;

  qarn_support::Result<std::string, web::FetchError> get(const std::string&, std::uint64_t) override {
    if (while_fetching) while_fetching();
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
  UpdaterService()
      : shared(std::make_shared<Updater>(dir.path(), *qarn_core::update::parse_version("0.6.2"), outside())),
        updater(*shared) {}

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
          site->while_fetching = while_fetching;
          return site;
        },
        .source =
            check::WebSource{
                .feed_url = "https://updates.example/latest.json",
                .parse = [this](std::string_view body) -> qarn_support::Result<check::Feed, qarn_core::update::UpdateError> {
                  return check::Feed{.file = "Orvek.app.tar.gz",
                                     .sha256 = std::string(64, 'a'),
                                     .dmg_url = dmg_url,
                                     .version = *qarn_core::update::parse_version(body),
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
  std::optional<std::string> dmg_url = "https://updates.example/Orvek.dmg";
  // Runs inside each fetch of the feed, while the check holds its lock.
  std::function<void()> while_fetching;
  Staged staged = Staged::Good;
  std::optional<sys::LaunchError> install_error;
  std::vector<std::chrono::seconds> slept;
  std::vector<fs::path> installed;
  std::vector<std::string> notices, warnings, errors;
  int quits = 0;
  // Shared, as the app manages it; the commands find it there.
  std::shared_ptr<Updater> shared;
  Updater& updater;
};

}  // namespace corvane::updater::service_fakes
