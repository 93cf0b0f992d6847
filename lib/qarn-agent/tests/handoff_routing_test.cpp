#include <gtest/gtest.h>

#include "handoff_library.hpp"
#include "qarn_agent/handoff/route.hpp"

namespace qarn_agent::handoff::routing_test {

using qarn_core::agent_profile::AgentProfile;
using qarn_core::agent_profile::Api;
using qarn_core::agent_profile::ClaudeCli;
using qarn_core::agent_profile::CodexCli;
using qarn_core::repo::Executor;
using qarn_core::settings::DeviceClass;

std::string executor_text(std::string_view agent, const qarn_core::settings::Settings& settings) {
  auto executor = executor_for(agent, settings);
  return executor ? std::string(executor->text()) : "none";
}

TEST(HandoffExecutor, FollowsTheAgentAndTheDeviceClass) {
  qarn_core::settings::Settings settings;
  settings.agents = {AgentProfile{.name = "Claude Code", .engine = ClaudeCli{}},
                     AgentProfile{.name = "Codex", .engine = CodexCli{}},
                     AgentProfile{.name = " Orvek ", .engine = Api{}},
                     AgentProfile{.name = "Writer", .engine = Api{}}};
  struct Case {
    DeviceClass device;
    std::string agent;
    std::string executor;
  };
  const std::vector<Case> cases = {
      {DeviceClass::Other, "Claude Code", "none"},
      {DeviceClass::Other, "Codex", "none"},
      {DeviceClass::Other, "Writer", "none"},
      {DeviceClass::Other, "Orvek", "laptop"},
      {DeviceClass::Other, "Pellam", "laptop"},
      {DeviceClass::Other, " tovik ", "tovik-core"},
      {DeviceClass::Other, "Nobody", "none"},
      {DeviceClass::Laptop, " claude code ", "laptop"},
      {DeviceClass::Brumvel, "Claude Code", "brumvel"},
      {DeviceClass::Brumvel, "orvek", "brumvel"},
      {DeviceClass::Brumvel, "Pellam", "laptop"},
  };
  for (const auto& c : cases) {
    settings.device_class = c.device;
    EXPECT_EQ(executor_text(c.agent, settings), c.executor)
        << c.agent << " on " << qarn_core::settings::to_text(c.device);
  }
}

TEST(HandoffExecutor, TovikNeedsNoProfile) {
  const qarn_core::settings::Settings none;
  EXPECT_EQ(executor_text("Tovik", none), "tovik-core");
  EXPECT_EQ(own_executor(DeviceClass::Other).text(), "laptop");
  EXPECT_EQ(own_executor(DeviceClass::Brumvel).text(), "brumvel");
}

class HandoffRoute : public testing::HandoffLibrary {};

TEST_F(HandoffRoute, KeepsTheCollectionsTextAndWalksToTheTopLevel) {
  add_cli_profile("Claude Code");
  name_agent("col_work", " claude code ");
  auto sub = qarn_core::repo::CollectionRepo(db_).create_child("col_work", "Sub");
  ASSERT_TRUE(sub) << sub.error().debug();
  auto routed = route_collection(db_, settings_, sub->id);
  ASSERT_TRUE(routed) << routed.error().debug();
  ASSERT_TRUE(*routed);
  EXPECT_EQ((*routed)->agent_name, " claude code ");
  EXPECT_EQ((*routed)->executor, Executor(Executor::laptop));

  // Without a collection the default collection decides.
  name_agent("col_personal", "Tovik");
  auto fallback = route_collection(db_, settings_, std::nullopt);
  ASSERT_TRUE(fallback && *fallback);
  EXPECT_EQ((*fallback)->executor.text(), "tovik-core");
}

TEST_F(HandoffRoute, MissingCollectionsRouteNowhereButADeepChainIsAnError) {
  name_agent("col_work", "Pellam");
  settings_.default_collection = "Gone";
  auto no_default = route_collection(db_, settings_, std::nullopt);
  ASSERT_TRUE(no_default);
  EXPECT_FALSE(*no_default);
  auto deleted = route_collection(db_, settings_, std::string("no-such-collection"));
  ASSERT_TRUE(deleted);
  EXPECT_FALSE(*deleted);
  auto no_meeting = route(db_, settings_, "01JMISSINGMEETING000000000");
  ASSERT_TRUE(no_meeting);
  EXPECT_FALSE(*no_meeting);

  // A cycle of parents never reaches a top level.
  auto deep = route_collection(db_, settings_, collection_cycle());
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().is(qarn_core::Error::Kind::Invalid)) << deep.error().debug();
}

}  // namespace qarn_agent::handoff::routing_test
