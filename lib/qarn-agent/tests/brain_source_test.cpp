#include "qarn_agent/brain/source.hpp"

#include <gtest/gtest.h>

namespace qarn_agent::brain::source {
namespace brain_source_test {

namespace overview = qarn_core::models::overview;
using qarn_core::agent_profile::AgentEngine;
using qarn_core::agent_profile::AgentProfile;
using qarn_core::agent_profile::Api;
using qarn_core::agent_profile::ClaudeCli;
using qarn_core::agent_profile::Local;
using qarn_core::settings::Settings;

AgentProfile profile(std::string name, AgentEngine engine, std::optional<std::string> model) {
  AgentProfile p;
  p.name = std::move(name);
  p.engine = std::move(engine);
  p.model = std::move(model);
  return p;
}

Settings with(std::vector<AgentProfile> agents) {
  Settings s;
  s.agents = std::move(agents);
  return s;
}

TEST(BrainSource, SummaryProfileOfTheBuiltInAssistant) {
  const Local server{"http://127.0.0.1:11434/v1"};
  struct Case {
    std::string_view name;
    Settings settings;
    overview::SummaryProfile expected;
  };
  const Case cases[] = {
      {"no profile", with({profile("Tovik", server, "qwen2.5:7b")}), overview::NoSource{}},
      {"a hosted provider", with({profile(" ORVEK ", Api{}, "claude")}), overview::Remote{}},
      {"an agent program", with({profile("Orvek", ClaudeCli{}, std::nullopt)}), overview::Remote{}},
      {"a local server", with({profile("Tovik", Api{}, "x"), profile("orvek", server, "  qwen2.5:14b\n")}),
       overview::Local{"qwen2.5:14b"}},
      {"a local server without a model", with({profile("Orvek", server, "   ")}), overview::Local{}},
      {"the first of two", with({profile("orvek", server, std::nullopt), profile("Orvek", Api{}, "x")}),
       overview::Local{}},
  };
  for (const auto& c : cases) EXPECT_EQ(local_summary_profile(c.settings), c.expected) << c.name;
}

TEST(BrainSource, SetsTheModelOnlyOnALocalBuiltInProfile) {
  const Local server{"http://127.0.0.1:11434/v1"};
  Settings s = with({profile("Tovik", server, "a"), profile("Orvek", server, std::nullopt)});
  EXPECT_FALSE(set_local_model(s, "   "));
  EXPECT_TRUE(set_local_model(s, " qwen2.5:7b "));
  EXPECT_EQ(s.agents[1].model, "qwen2.5:7b");
  EXPECT_EQ(s.agents[0].model, "a");

  Settings hosted = with({profile("orvek", Api{}, "claude")});
  EXPECT_FALSE(set_local_model(hosted, "qwen2.5:7b"));
  EXPECT_EQ(hosted.agents[0].model, "claude");
  Settings none = with({});
  EXPECT_FALSE(set_local_model(none, "qwen2.5:7b"));
}

}  // namespace brain_source_test
}  // namespace qarn_agent::brain::source
