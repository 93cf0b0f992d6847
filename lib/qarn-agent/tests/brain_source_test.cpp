#include "qarn_agent/brain/source.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "qarn_agent/loop_api/profile_transport.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::brain::source {
namespace brain_source_test {

namespace overview = qarn_core::models::overview;
using qarn_core::agent_profile::AgentEngine;
using qarn_core::agent_profile::AgentProfile;
using qarn_core::agent_profile::Api;
using qarn_core::agent_profile::ApiProvider;
using qarn_core::agent_profile::ClaudeCli;
using qarn_core::agent_profile::CodexCli;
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
      {"an agent program", with({profile("Orvek", ClaudeCli{}, std::nullopt)}), overview::NoSource{}},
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

const Api kAnthropicApi{ApiProvider::Anthropic, std::nullopt};
const Api kOpenAiApi{ApiProvider::OpenAiCompatible, std::nullopt};

TEST(BrainSource, TheBuiltInAgentIsTheFirstOrvekThatRunsNoProgram) {
  const Settings s = with({profile("Orvek", ClaudeCli{}, std::nullopt), profile("Orvek 2", kAnthropicApi, "m"),
                           profile(" orvek ", kAnthropicApi, std::nullopt), profile("ORVEK", kOpenAiApi, "m")});
  ASSERT_NE(builtin_profile(s), nullptr);
  EXPECT_EQ(builtin_profile(s)->name, " orvek ");
  EXPECT_FALSE(is_builtin(s.agents[0]));
  EXPECT_FALSE(is_builtin(s.agents[1]));
  EXPECT_TRUE(is_builtin(s.agents[3]));
}

TEST(BrainSource, CheckedModelRefusesZeverModels) {
  EXPECT_EQ(checked_model(profile("Orvek", kOpenAiApi, " gpt-x ")), std::string("gpt-x"));
  for (std::string_view model : {"x-ZeVeR-1", "zever", "ZEVERISH"}) {
    auto refused = checked_model(profile("Orvek", kOpenAiApi, std::string(model)));
    ASSERT_FALSE(refused) << model;
    EXPECT_EQ(refused.error().message(),
              fmt::format("Orvek is set to the model {}, which agent runs do not use. Choose another model in "
                          "Settings.",
                          model));
  }
  EXPECT_EQ(checked_model(profile("Ada", kOpenAiApi, std::nullopt)).error().message(),
            "Choose a model for Ada in Settings.");
}

TEST(BrainSource, BudgetsByEngine) {
  struct Case {
    std::string_view name;
    AgentEngine engine;
    std::uint32_t local_context;
    std::uint64_t context;
    std::uint32_t reply;
  };
  const Case cases[] = {
      {"anthropic", kAnthropicApi, 0, 150000, 16000},
      {"claude program", ClaudeCli{}, 0, 150000, 16000},
      {"openai", kOpenAiApi, 0, 100000, 8192},
      {"codex program", CodexCli{}, 0, 100000, 8192},
      {"local, unset", Local{"http://127.0.0.1:1/v1"}, 0, 8192, 2048},
      {"local, small", Local{"http://127.0.0.1:1/v1"}, 2048, 2048, 1024},
      {"local, large", Local{"http://127.0.0.1:1/v1"}, 32768, 32768, 4096},
  };
  for (const auto& c : cases) {
    settings::BrainSettings brain;
    brain.local_context_tokens = c.local_context;
    auto source = BuiltinSource::with_transport(profile("Orvek", c.engine, "m"), nullptr, brain);
    ASSERT_TRUE(source) << c.name;
    EXPECT_EQ(source->context_tokens, c.context) << c.name;
    EXPECT_EQ(source->reply_tokens, c.reply) << c.name;
  }
  EXPECT_FALSE(BuiltinSource::with_transport(profile("Orvek", kAnthropicApi, "zever-2"), nullptr, {}));
}

class BrainSourceResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    chat_testing::keep_requests_on_loopback();
    loop_api::replace_public_addresses_for_tests(
        loop_api::PublicAddresses{"http://127.0.0.1:9", "http://127.0.0.1:9/v1"});
  }
  void TearDown() override { loop_api::replace_public_addresses_for_tests(std::nullopt); }

  qarn_test::TempDir data_{"brain-source"};
};

TEST_F(BrainSourceResolve, TheBuiltInAgentWithItsSavedKey) {
  const Settings s =
      with({profile("Orvek", ClaudeCli{}, std::nullopt), profile(" orvek ", kAnthropicApi, std::nullopt)});
  ASSERT_TRUE(qarn_core::secrets::set(data_.path(), qarn_core::secrets::api_key_name(" orvek "), "sk-test"));
  auto resolved = BuiltinSource::resolve(s, data_.path(), {});
  ASSERT_TRUE(resolved) << resolved.error();
  ASSERT_TRUE(*resolved);
  const auto& source = **resolved;
  EXPECT_EQ(source.profile.name, " orvek ");
  EXPECT_EQ(source.model, "claude-sonnet-5-5");
  EXPECT_NE(source.transport, nullptr);
  EXPECT_EQ(source.context_tokens, 150000u);
  EXPECT_EQ(source.reply_tokens, 16000u);

  auto none = BuiltinSource::resolve(with({profile("Orvek", CodexCli{}, "m")}), data_.path(), {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(BrainSourceResolve, RefusalsOfResolve) {
  auto no_model = BuiltinSource::resolve(with({profile("Orvek", kOpenAiApi, std::nullopt)}), data_.path(), {});
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error().message(), "Choose a model for Orvek in Settings.");
  auto no_key = BuiltinSource::resolve(with({profile("Orvek", kOpenAiApi, "gpt-x")}), data_.path(), {});
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message(), "No API key is saved for Orvek. Add one in Settings.");
}

TEST_F(BrainSourceResolve, TryingASourceWithTheTypedKey) {
  EXPECT_EQ(transport_with_key(profile("Orvek", ClaudeCli{}, std::nullopt), qarn_core::Secret("k")).error().message(),
            "Orvek runs a CLI, not an API, so it cannot be tried here.");
  EXPECT_EQ(transport_with_key(profile("Orvek", kAnthropicApi, std::nullopt), std::nullopt).error().message(),
            "No API key is saved for Orvek. Add one in Settings.");
  EXPECT_TRUE(transport_with_key(profile("Orvek", Local{"http://127.0.0.1:11434/v1"}, "m"), std::nullopt));
  EXPECT_TRUE(transport_with_key(profile("Orvek", kOpenAiApi, "m"), qarn_core::Secret("sk-typed")));
}

TEST(BrainSource, ModelIdsOfAListing) {
  const auto body = nlohmann::json::parse(
      R"({"data":[{"id":"b"},{"id":" a "},{"id":"b"},{"id":"   "},{"name":"x"},{"id":3},"c"]})");
  EXPECT_EQ(model_ids(body), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(model_ids(nlohmann::json::parse(R"({"models":[]})")).empty());
  EXPECT_TRUE(model_ids(nlohmann::json::parse(R"({"data":{"id":"a"}})")).empty());
  EXPECT_TRUE(model_ids(nlohmann::json::parse("[]")).empty());
}

}  // namespace brain_source_test
}  // namespace qarn_agent::brain::source
