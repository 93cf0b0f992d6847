#include <gtest/gtest.h>

#include "chat_test_support.hpp"
#include "fake_llm.hpp"
#include "qarn_agent/loop_api/profile_transport.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::loop_api {
namespace profile_transport_test {

namespace profiles = qarn_core::agent_profile;
using profiles::AgentProfile;
using Kind = ChatError::Kind;

AgentProfile api_profile(std::string name, profiles::AgentEngine engine, std::optional<std::string> model) {
  AgentProfile p;
  p.name = std::move(name);
  p.engine = std::move(engine);
  p.model = std::move(model);
  return p;
}

const profiles::Api kAnthropic{profiles::ApiProvider::Anthropic, std::nullopt};
const profiles::Api kOpenAi{profiles::ApiProvider::OpenAiCompatible, std::nullopt};

TEST(ProfileModel, SetModelElseTheAnthropicDefaultElseARefusal) {
  struct Case {
    AgentProfile profile;
    ChatResult<std::string> model;
  };
  const std::vector<Case> cases = {
      {api_profile("Ada", kOpenAi, "  gpt-x \n"), std::string("gpt-x")},
      {api_profile("Ada", profiles::ClaudeCli{}, "opus"), std::string("opus")},
      {api_profile("Ada", kAnthropic, "   "), std::string("claude-sonnet-5-5")},
      {api_profile("Ada", kAnthropic, std::nullopt), std::string("claude-sonnet-5-5")},
      {api_profile("Ada", kOpenAi, " "), std::unexpected(ChatError(Kind::Request, "Choose a model for Ada in Settings."))},
      {api_profile("Ada", profiles::Local{"http://127.0.0.1:11434/v1"}, std::nullopt),
       std::unexpected(ChatError(Kind::Request, "Choose a model for Ada in Settings."))},
      {api_profile("Ada", profiles::CodexCli{}, std::nullopt),
       std::unexpected(ChatError(Kind::Request, "Ada runs a CLI, not an API, so the API runner cannot run it."))},
  };
  for (const auto& c : cases) EXPECT_EQ(model_for(c.profile), c.model) << c.profile.name;
}

class ProfileTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    chat_testing::keep_requests_on_loopback();
    replace_public_addresses_for_tests(PublicAddresses{fake_.base_url(), fake_.base_url() + "/v1"});
  }
  void TearDown() override { replace_public_addresses_for_tests(std::nullopt); }

  void save_key(std::string_view profile, std::string_view key) {
    ASSERT_TRUE(qarn_core::secrets::set(data_.path(), qarn_core::secrets::api_key_name(profile), key));
  }

  // One call through the profile's transport; the request the fake saw.
  nlohmann::json sent_through(const SharedTransport& transport) {
    fake_.push(qarn_test::FakeReply::json({{"content", nlohmann::json::array()},
                                           {"choices", {{{"message", {{"content", "ok"}}}}}}}));
    ChatRequest request;
    request.model = "m";
    request.messages = {UserMessage{"Hi"}};
    auto reply = chat_testing::run_call(transport->send(std::move(request)));
    EXPECT_TRUE(reply && reply->has_value());
    const auto requests = fake_.requests();
    return requests.empty() ? nlohmann::json() : requests.back();
  }

  qarn_test::TempDir data_{"profile-transport"};
  qarn_test::FakeLlm fake_;
};

TEST_F(ProfileTransport, RefusesCliProfilesAndApisWithoutAKey) {
  save_key("Cody", "sk-cli");
  EXPECT_EQ(transport_for_profile(api_profile("Cody", profiles::ClaudeCli{}, std::nullopt), data_.path()).error(),
            ChatError(Kind::Request, "Cody runs a CLI, not an API, so the API runner cannot run it."));
  for (const auto& engine : {profiles::AgentEngine(kAnthropic), profiles::AgentEngine(kOpenAi)}) {
    EXPECT_EQ(transport_for_profile(api_profile("Nokey", engine, std::nullopt), data_.path()).error(),
              ChatError(Kind::Request, "No API key is saved for Nokey. Add one in Settings."));
  }
  save_key("Blank", "sk-blank");
  EXPECT_EQ(transport_for_profile(api_profile("Blank", profiles::Api{profiles::ApiProvider::Anthropic, "  "}, std::nullopt),
                                  data_.path())
                .error(),
            ChatError(Kind::Request, "The API address  must start with https:// or http://."));
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(ProfileTransport, EachEngineReachesItsEndpointWithItsKey) {
  save_key("Ada", "sk-ada");
  save_key("Olga", "sk-olga");
  auto anthropic = transport_for_profile(api_profile("ADA", kAnthropic, std::nullopt), data_.path());
  ASSERT_TRUE(anthropic.has_value()) << anthropic.error();
  auto sent = sent_through(*anthropic);
  EXPECT_EQ(sent["path"], "/v1/messages");
  EXPECT_EQ(sent["headers"]["x-api-key"], "sk-ada");

  auto openai = transport_for_profile(api_profile("Olga", kOpenAi, std::nullopt), data_.path());
  ASSERT_TRUE(openai.has_value()) << openai.error();
  sent = sent_through(*openai);
  EXPECT_EQ(sent["path"], "/v1/chat/completions");
  EXPECT_EQ(sent["headers"]["authorization"], "Bearer sk-olga");

  auto own_base = transport_for_profile(
      api_profile("Olga", profiles::Api{profiles::ApiProvider::OpenAiCompatible, fake_.base_url() + "/proxy/"},
                  std::nullopt),
      data_.path());
  ASSERT_TRUE(own_base.has_value()) << own_base.error();
  EXPECT_EQ(sent_through(*own_base)["path"], "/proxy/chat/completions");

  auto local = transport_for_profile(api_profile("Lokal", profiles::Local{fake_.base_url() + "/v1"}, "llama"),
                                     data_.path());
  ASSERT_TRUE(local.has_value()) << local.error();
  sent = sent_through(*local);
  EXPECT_EQ(sent["path"], "/v1/chat/completions");
  EXPECT_FALSE(sent["headers"].contains("authorization"));
}

}  // namespace profile_transport_test
}  // namespace qarn_agent::loop_api
