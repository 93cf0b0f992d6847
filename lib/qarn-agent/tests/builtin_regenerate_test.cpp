// Regenerating a summary files or wakes the built-in agent's job; the GPU
// guard and the template choice the built-in runner starts with.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "handoff_library.hpp"
#include "qarn_agent/brain/builtin/gpu_guard.hpp"
#include "qarn_agent/brain/builtin/pick_template.hpp"
#include "qarn_agent/brain/builtin/regenerate.hpp"

namespace qarn_agent::brain::builtin {
namespace {

using qarn_core::repo::HandoffKind;
using qarn_core::repo::HandoffState;

class RegenerateTest : public handoff::testing::HandoffLibrary {
 protected:
  RegenerateTest() {
    settings_.agents.push_back({.name = " Orvek ", .engine = qarn_core::agent_profile::Local{"localhost:11434"}});
    meeting_ = meeting();
  }

  RegenerateOutcome regenerate() {
    auto outcome = queue_regenerate(db_, settings_, meeting_);
    EXPECT_TRUE(outcome) << outcome.error().debug();
    return outcome.value_or(RegenerateOutcome{});
  }

  std::string meeting_;
};

TEST_F(RegenerateTest, WakesOrReportsTheLiveJob) {
  const auto waiting = job(meeting_, HandoffKind::handoff, "waiting", std::nullopt, "orvek");
  EXPECT_EQ(regenerate().body(), R"({"queued":true,"message":"Regenerating the summary."})");
  EXPECT_EQ(stored(waiting.id)->state, HandoffState::ready);

  run("UPDATE handoff_jobs SET state = 'claimed' WHERE id = ?1", {waiting.id});
  EXPECT_EQ(regenerate().message, "Already regenerating.");
  EXPECT_EQ(jobs_of(meeting_).size(), 1u);
}

TEST_F(RegenerateTest, FilesACorrectionWhenEveryJobIsOver) {
  job(meeting_, HandoffKind::handoff, "done", std::nullopt, "ORVEK");
  const auto other = job(meeting_, HandoffKind::handoff, "waiting");  // another agent's job is not woken
  const auto before = jobs_of(meeting_);
  const std::string greatest = std::max(before[0].id, before[1].id);

  // Two requests at once file one job.
  std::optional<RegenerateOutcome> a, b;
  std::thread other_request([&] { a = queue_regenerate(db_, settings_, meeting_).value_or(RegenerateOutcome{}); });
  b = regenerate();
  other_request.join();
  EXPECT_TRUE(a->queued && b->queued);

  const auto after = jobs_of(meeting_);
  ASSERT_EQ(after.size(), 3u);
  const auto& filed = after.back();
  EXPECT_EQ(filed.kind, HandoffKind::correction);
  EXPECT_EQ(filed.agent_name, " Orvek ");
  EXPECT_EQ(filed.state, HandoffState::ready);
  const auto payload = nlohmann::json::parse(*filed.payload);
  EXPECT_EQ(payload["regenerate"], true);
  EXPECT_TRUE(payload["requested_at"].is_number_integer());
  EXPECT_EQ(count("SELECT COUNT(*) FROM handoff_jobs WHERE dedup_key = 'regenerate:" + meeting_ + ":" + greatest + "'"),
            1);
  EXPECT_EQ(stored(other.id)->state, HandoffState::waiting);

  // Once that job is done too, the same key is spent and a fresh one is used.
  run("UPDATE handoff_jobs SET state = 'done' WHERE id = ?1", {filed.id});
  run("UPDATE handoff_jobs SET state = 'done' WHERE id = ?1", {other.id});
  EXPECT_EQ(regenerate().message, "Regenerating the summary.");
  EXPECT_EQ(jobs_of(meeting_).size(), 4u);
}

TEST_F(RegenerateTest, RefusesWithoutAgentOrTranscript) {
  const auto unready = meeting("col_work", qarn_core::repo::Status::processing);
  auto refused = queue_regenerate(db_, settings_, unready);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->body(),
            R"({"queued":false,"message":"This meeting is not transcribed yet, so it cannot be summarized."})");
  EXPECT_TRUE(queue_regenerate(db_, settings_, "nope").error().is(qarn_core::Error::Kind::NotFound));
  settings_.agents.clear();
  EXPECT_EQ(regenerate().message, "Set up AI in Settings to regenerate summaries.");
  EXPECT_TRUE(jobs_of(meeting_).empty());
}

TEST(BuiltinGpuGuard, AppliesOnlyToALocalServerOnABrumvel) {
  qarn_core::settings::Settings brumvel;
  brumvel.device_class = qarn_core::settings::DeviceClass::Brumvel;
  auto local = [](std::string url) {
    return qarn_core::agent_profile::AgentProfile{.name = "Orvek", .engine = qarn_core::agent_profile::Local{url}};
  };
  struct Case {
    std::string url;
    bool applies;
  };
  for (const auto& c : std::vector<Case>{{"localhost:11434", true},
                                         {" 127.0.0.1:8080 ", true},
                                         {"http://[::1]:11434/v1", true},
                                         {"http://[::ffff:127.0.0.2]/", true},
                                         {"http://0.0.0.0", true},
                                         {"http://LOCALHOST", true},
                                         {"http://gpu-box.lan:11434", false},
                                         {"http://10.0.0.2", false},
                                         {"", false}})
    EXPECT_EQ(gpu_guard_applies(local(c.url), brumvel), c.applies) << c.url;

  qarn_core::settings::Settings laptop;
  laptop.device_class = qarn_core::settings::DeviceClass::Laptop;
  EXPECT_FALSE(gpu_guard_applies(local("localhost:11434"), laptop));
  EXPECT_FALSE(gpu_guard_applies({.name = "Orvek", .engine = qarn_core::agent_profile::Api{}}, brumvel));
  EXPECT_EQ(is_this_machine("http://user@host:1/x"), "host");
  EXPECT_EQ(is_this_machine("no url"), std::nullopt);
}

TEST(BuiltinPickTemplate, RequestedThenDefaultThenAutomatic) {
  settings::BrainSettings brain;
  brain.default_template = "standup";
  EXPECT_EQ(pick_template(std::nullopt, brain).id, "standup");
  EXPECT_EQ(pick_template(" ", brain).id, "standup");
  EXPECT_EQ(pick_template("gone-template", brain).id, "automatic");
}

}  // namespace
}  // namespace qarn_agent::brain::builtin
