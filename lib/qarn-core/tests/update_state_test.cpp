#include <gtest/gtest.h>

#include <fstream>

#include "pipeline_log_capture.hpp"
#include "qarn_core/update/update_state.hpp"
#include "temp_dir.hpp"

namespace update_state_test {
namespace {

using namespace qarn_core::update;

Version state_version(const char* text) { return *parse_version(text); }

void state_write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string state_read(const std::filesystem::path& path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), {}};
}

TEST(UpdateState, SavesOnlyTheKeysThatAreSet) {
  qarn_test::TempDir dir;
  auto path = dir.path() / "nested" / "update-state.json";
  ASSERT_TRUE(UpdateState{}.save(path));
  EXPECT_EQ(state_read(path), "{\n  \"installing\": null,\n  \"failed\": null\n}");
  EXPECT_EQ(UpdateState::load(path), UpdateState{});

  UpdateState full{Installing{"1.0.0", "1.1.0"}, "1.0.5", Rejected{"1.2.0", std::string(64, 'b'), "it is not signed"},
                   "1.3.0"};
  ASSERT_TRUE(full.save(path));
  std::string text = state_read(path);
  auto at = [&](const char* key) { return text.find(std::string("\"") + key + "\""); };
  EXPECT_LT(at("installing"), at("failed"));
  EXPECT_LT(at("failed"), at("rejected"));
  EXPECT_LT(at("rejected"), at("held"));
  EXPECT_EQ(UpdateState::load(path), full);
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
}

TEST(UpdateState, StartsEmptyFromABrokenFile) {
  qarn_core::pipeline::testing_support::LogCapture log;
  qarn_test::TempDir dir;
  auto path = dir.path() / "update-state.json";
  EXPECT_EQ(UpdateState::load(path), UpdateState{});  // missing: no line
  EXPECT_TRUE(log.lines().empty());
  for (const char* broken : {"{\"installing\": {\"from\": \"1.0.0\"}}", "not json", "{\"failed\": 3}",
                             "{\"held\": \"1.0.0\", \"held\": \"1.1.0\"}", "[]"}) {
    state_write(path, broken);
    EXPECT_EQ(UpdateState::load(path), UpdateState{}) << broken;
  }
  EXPECT_TRUE(log.contains(path.string() + " is unreadable ("));
  EXPECT_TRUE(log.contains("); starting empty"));
  EXPECT_EQ(log.lines().size(), 5u);
  // Unknown keys are read past and dropped at the next save.
  state_write(path, "{\"extra\": 1, \"failed\": \"1.0.0\"}");
  auto state = UpdateState::load(path);
  EXPECT_EQ(state.failed, "1.0.0");
  ASSERT_TRUE(state.save(path));
  EXPECT_EQ(state_read(path).find("extra"), std::string::npos);
}

TEST(UpdateState, SettlesTheRecordedInstall) {
  struct Case {
    const char* to;
    std::optional<std::string> failed_before;
    const char* running;
    Outcome expected;
    std::optional<std::string> failed_after;
  };
  const Case cases[] = {
      {"1.1.0", std::nullopt, "1.1.0", {Outcome::Kind::Updated, "1.1.0"}, std::nullopt},
      {"1.1.0", std::nullopt, "1.2.0", {Outcome::Kind::Updated, "1.2.0"}, std::nullopt},
      {"1.1.0", "1.1.0", "1.1.0", {Outcome::Kind::Updated, "1.1.0"}, std::nullopt},
      {"1.1.0", "1.0.5", "1.1.0", {Outcome::Kind::Updated, "1.1.0"}, "1.0.5"},
      {"1.1.0", "1.0.5", "1.0.0", {Outcome::Kind::NotUpdated, "1.1.0"}, "1.1.0"},
      {"soon", std::nullopt, "1.0.0", {Outcome::Kind::NotUpdated, "soon"}, "soon"},
  };
  for (const auto& c : cases) {
    UpdateState state{Installing{"1.0.0", c.to}, c.failed_before};
    EXPECT_EQ(state.settle_after_start(state_version(c.running)), c.expected) << c.to << " " << c.running;
    EXPECT_EQ(state.failed, c.failed_after);
    EXPECT_FALSE(state.installing);
  }
  UpdateState idle;
  EXPECT_EQ(idle.settle_after_start(state_version("1.0.0")), std::nullopt);
}

TEST(UpdateState, ForgetsWhatTheRunningVersionOvertook) {
  UpdateState same{.held = "1.2.0"};
  EXPECT_TRUE(same.forget_installed(state_version("1.2.0")));
  EXPECT_FALSE(same.held);
  UpdateState ahead{.held = "1.2.0"};
  EXPECT_FALSE(ahead.forget_installed(state_version("1.1.9")));
  EXPECT_EQ(ahead.held_version(), state_version("1.2.0"));
  UpdateState garbled{.rejected = Rejected{"x", "y", "z"}, .held = "later"};
  EXPECT_TRUE(garbled.forget_installed(state_version("1.0.0")));
  EXPECT_EQ(garbled, UpdateState{});
}

TEST(UpdateState, MatchesARejectionByVersionTextAndDigest) {
  Feed feed{.file = "Orvek.app.tar.gz", .sha256 = std::string(64, 'a'), .version = state_version("1.2.0"), .size = 1};
  UpdateState state{.rejected = Rejected{"1.2.0", std::string(64, 'A'), "it is not signed"}};
  EXPECT_EQ(state.rejected_for(feed), state.rejected);
  state.rejected->version = "1.2";
  EXPECT_EQ(state.rejected_for(feed), std::nullopt);
  UpdateState failed{.failed = "1.2.0"};
  EXPECT_TRUE(failed.is_failed(state_version("1.2.0")));
  EXPECT_FALSE(failed.is_failed(state_version("1.2.1")));
}

}  // namespace
}  // namespace update_state_test
