#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>

#include "app_test_support.hpp"
#include "corvane/detect/service.hpp"
#include "file_text.hpp"
#include "temp_dir.hpp"

namespace detect_service_test {

namespace fs = std::filesystem;
using namespace corvane::detect;
using corvane::testing::RecordingApp;
using qarn_detect::detector::Candidate;
using qarn_detect::detector::Choice;

const Candidate kZoomCall{.app_id = "zoom", .app_name = "Zoom", .source = "zoom"};

// A registered service without its worker thread: the test drives `tick`.
class DetectServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The login rule runs after changes: it must meet a folder of the test's.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) saved_config_ = old;
    ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    app_.states().manage(std::make_shared<service::DetectService>(settings_file(), service::Inner()));
  }
  void TearDown() override {
    if (saved_config_) ::setenv("XDG_CONFIG_HOME", saved_config_->c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }
  fs::path settings_file() const { return dir_.path() / "detect.json"; }
  std::vector<std::string> statuses() const {
    std::vector<std::string> sent;
    for (const auto& [name, payload] : app_.events())
      if (name == status::kStatusEvent) sent.push_back(payload);
    return sent;
  }
  std::shared_ptr<service::DetectService> detection() { return app_.states().get<service::DetectService>(); }

  qarn_test::TempDir dir_{"detect-service"};
  RecordingApp app_;
  std::optional<std::string> saved_config_;
};

TEST(DetectServiceMissing, AnswersThatDetectionIsStillStarting) {
  RecordingApp app;
  EXPECT_EQ(service::respond(app, 1, Choice::Record).error(), service::kStillStarting);
  auto changed = service::change_settings(app, [](const auto& s, const auto&) {
    return qarn_support::Result<service::DetectSettings, std::string>(s);
  });
  EXPECT_EQ(changed.error(), service::kStillStarting);
  EXPECT_EQ(service::login_key(app).start_at_login, std::nullopt);
  EXPECT_TRUE(service::login_key(app).restricted);
}

TEST_F(DetectServiceTest, OffersASettledCallOnceAndSendsEachStatusOnce) {
  const std::uint64_t t0 = 1'700'000'000'000;
  service::tick(app_, t0, {});
  service::tick(app_, t0 + 1'000, {});
  ASSERT_EQ(statuses().size(), 1u) << "the same situation twice is sent once";

  service::tick(app_, t0 + 2'000, std::vector{kZoomCall});
  service::tick(app_, t0 + 4'100, std::vector{kZoomCall});
  const auto sent = statuses();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_NE(sent.back().find(R"("appId":"zoom","appName":"Zoom","title":"Zoom call","source":"zoom",)"
                             R"("mode":{"kind":"ask"})"),
            std::string::npos)
      << sent.back();
  const auto offer = detection()->status(t0 + 4'100).offer;
  ASSERT_TRUE(offer);

  EXPECT_EQ(service::respond(app_, offer->id + 1, Choice::NotThisOne).error(), service::kNoLongerWaiting);
  auto answered = service::respond(app_, offer->id, Choice::NotThisOne);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_FALSE(answered->offer);
  EXPECT_EQ(service::respond(app_, offer->id, Choice::NotThisOne).error(), service::kNoLongerWaiting);
}

TEST_F(DetectServiceTest, AlwaysThisMeetingNeedsATitleOfItsOwn) {
  const std::uint64_t t0 = 1'700'000'000'000;
  service::tick(app_, t0, std::vector{kZoomCall});
  service::tick(app_, t0 + 2'500, std::vector{kZoomCall});
  const auto offer = detection()->status(t0 + 2'500).offer;
  ASSERT_TRUE(offer);
  ASSERT_TRUE(service::respond(app_, offer->id, Choice::AlwaysMeeting));
  // "Zoom call" names no meeting: the answer counted as Record, so no title
  // rule was learned.
  EXPECT_TRUE(detection()->settings().meeting_rules.empty());
}

TEST_F(DetectServiceTest, ChangesOnlyWhatTheFileKeeps) {
  auto pause_until = [](std::int64_t until) {
    return [until](const service::DetectSettings& s, const service::Ctx&) {
      auto changed = s;
      changed.paused_until_ms = until;
      return qarn_support::Result<service::DetectSettings, std::string>(changed);
    };
  };
  auto same = service::change_settings(app_, [](const auto& s, const auto&) {
    return qarn_support::Result<service::DetectSettings, std::string>(s);
  });
  ASSERT_TRUE(same);
  EXPECT_FALSE(fs::exists(settings_file())) << "equal settings write nothing";
  EXPECT_TRUE(statuses().empty());

  auto refused = service::change_settings(app_, [](const auto&, const auto&) {
    return qarn_support::Result<service::DetectSettings, std::string>(std::unexpected("No."));
  });
  EXPECT_EQ(refused.error(), "No.");

  auto paused = service::change_settings(app_, pause_until(4'000'000'000'000));
  ASSERT_TRUE(paused);
  EXPECT_NE(qarn_test::file_text(settings_file()).find("4000000000000"), std::string::npos);

  // A folder where the file should be: the save fails and nothing changes.
  fs::remove(settings_file());
  fs::create_directories(settings_file() / "blocked");
  auto unsaved = service::change_settings(app_, pause_until(5'000'000'000'000));
  EXPECT_EQ(unsaved.error(), service::kNotSaved);
  EXPECT_EQ(detection()->settings().paused_until_ms, 4'000'000'000'000);
}

}  // namespace detect_service_test
