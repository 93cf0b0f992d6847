// The page's commands while the back end starts, after it failed to start and
// after it started without one of its services: each answers a sentence a
// person can act on, through the real command table.
#include "corvane/shell/backend_start.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app_test_support.hpp"
#include "corvane/main.hpp"
#include "page_call.hpp"
#include "qarn_core/library/paths.hpp"

namespace corvane::backend_start_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using backend_start::BackendStart;
using backend_start::kNotStarted;
using testing::RecordingApp;
using testing::TempDir;

// What the banner, the meetings list, Record, call detection, dictation,
// the setting requests and the updates settings ask for first.
const std::pair<const char*, const char*> kFirstAsked[] = {
    {"breaker_notice", "{}"},      {"list_meetings", "{}"},         {"start_recording", "{}"},
    {"detect_status", "{}"},       {"get_dictation_settings", "{}"}, {"list_setting_requests", "{}"},
    {"check_for_update", "{}"},    {"sync_overview", "{}"},          {"mark_moment", "{}"},
};

void expect_every_answer(App& app, const ::testing::Matcher<std::string>& sentence) {
  for (const auto& [command, args] : kFirstAsked) {
    const auto answer = testing::page_call(app, command, nlohmann::json::parse(args));
    EXPECT_EQ(answer.value("ok", true), false) << command;
    EXPECT_THAT(answer.value("error", ""), sentence) << command;
  }
}

class DataDirOverride {
 public:
  explicit DataDirOverride(const fs::path& dir) {
    if (const char* old = ::getenv(qarn_core::paths::kDataDirEnv.data())) saved_ = old;
    ::setenv(qarn_core::paths::kDataDirEnv.data(), dir.c_str(), 1);
  }
  ~DataDirOverride() {
    if (saved_) ::setenv(qarn_core::paths::kDataDirEnv.data(), saved_->c_str(), 1);
    else ::unsetenv(qarn_core::paths::kDataDirEnv.data());
  }

 private:
  std::optional<std::string> saved_;
};

// A library folder that cannot be made (a file stands where its parent
// would be) fails the start whoever runs the test, root included.
TEST(BackendStart, AFailedStartIsWhatEveryCommandAnswers) {
  TempDir dir;
  testing::put(dir.path() / "not-a-folder", "x");
  const fs::path data = dir.path() / "not-a-folder" / "library";
  DataDirOverride use(data);

  RecordingApp app;
  register_states(app);
  auto started = start_backend(app, nullptr);
  ASSERT_FALSE(started);
  const std::string why = started.error().why;
  EXPECT_THAT(why, HasSubstr("The library folder \u2068" + data.string() + "\u2069 cannot be created"));
  expect_every_answer(app, ::testing::Eq("Orvek could not start: " + why));

  // A folder import plans without the library, and its run says the same.
  testing::put(dir.path() / "notes" / "weekly.md", "# Weekly sync\n\n- [ ] Send the deck\n");
  const auto scanned = testing::page_call(app, "import_scan", {{"paths", {(dir.path() / "notes").string()}}});
  ASSERT_EQ(scanned.value("ok", false), true) << scanned.dump();
  const auto run = testing::page_call(
      app, "import_run", {{"scanId", scanned["value"]["scanId"]}, {"overrides", nlohmann::json::array()}});
  EXPECT_EQ(run.value("error", ""), "Orvek could not start: " + why);
}

TEST(BackendStart, AMissingServiceIsToldByWhereTheStartStands) {
  struct Case {
    const char* name;
    std::function<void(BackendStart&)> outcome;
    ::testing::Matcher<std::string> sentence;
  };
  // Call detection and the setting requests say in their own words that
  // they are still starting.
  const Case cases[] = {
      {"starting", [](BackendStart&) {}, ::testing::MatchesRegex(".* is still starting\\. Try again in a moment\\.")},
      {"started without it", [](BackendStart& start) { start.succeeded(); }, ::testing::Eq(std::string(kNotStarted))},
      {"failed", [](BackendStart& start) { start.failed("The meeting database is damaged."); },
       ::testing::Eq(std::string("Orvek could not start: The meeting database is damaged."))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingApp app;
    register_states(app);
    c.outcome(*app.states().get<BackendStart>());
    expect_every_answer(app, c.sentence);
  }
}

}  // namespace
}  // namespace corvane::backend_start_test
