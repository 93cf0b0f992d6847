// Listing the models of an AI source (see corvane/commands/ai_trial.hpp).
#include <fmt/format.h>

#include <algorithm>

#include "corvane/commands/ai_source.hpp"
#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/ai_trial.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_agent/loop_api/profile_transport.hpp"
#include "qarn_agent/providers/http.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::commands::brain {
namespace {

namespace providers = qarn_agent::providers;
using qarn_core::Secret;

constexpr std::size_t kLoggedFailureChars = 120;
constexpr std::string_view kBearer = "Authorization: Bearer ";

// The server's model ids, or why there are none.
qarn_core::Awaitable<Answered<std::vector<std::string>>> listed_models(std::string base_url, std::optional<Secret> key,
                                                                       std::chrono::milliseconds limit) {
  auto base = providers::base(base_url);
  if (!base) co_return std::unexpected(base.error().message());
  auto client = providers::http_client({.total = limit, .connect = std::min(limit, providers::HttpLimits{}.connect)});
  if (!client) co_return std::unexpected(client.error().message());
  providers::HttpRequest request{.url = *base + "/models"};
  if (key) {
    if (!providers::is_header_text(key->text())) co_return std::unexpected(std::string(providers::kKeyNotHeaderText));
    request.key_header = providers::secret_header(kBearer, key->text());
  }
  auto fetching = providers::fetch(**client, std::move(request));
  auto reply = co_await std::move(fetching);
  if (!reply) co_return std::unexpected(reply.error().message());
  if (reply->status < 200 || reply->status > 299)
    co_return std::unexpected(fmt::format("The API answered {}.", reply->status));
  try {
    co_return qarn_agent::brain::source::model_ids(nlohmann::json::parse(reply->body));
  } catch (const nlohmann::json::exception& e) {
    co_return std::unexpected(fmt::format("The reply was not JSON: {}.", e.what()));
  }
}

// The saved key of the built-in agent when it serves this endpoint; read on
// the blocking pool.
qarn_core::Awaitable<std::optional<Secret>> saved_listing_key(qarn_core::settings::Settings settings,
                                                              std::filesystem::path data_dir,
                                                              qarn_core::agent_profile::AgentEngine engine) {
  auto lookup = [settings = std::move(settings), data_dir = std::move(data_dir),
                 engine = std::move(engine)]() -> Answered<std::optional<Secret>> {
    return saved_key_for(settings, data_dir, engine);
  };
  auto saved = co_await blocking(std::move(lookup));
  if (!saved) co_return std::nullopt;
  co_return std::move(*saved);
}

qarn_core::Awaitable<Reply> list_ai_models_command(Call call) {
  auto shared = call.state<state::AppState>();
  if (!shared) co_return std::unexpected(std::move(shared.error()));
  auto provider_text = call.string_arg("provider");
  if (!provider_text) co_return std::unexpected(std::move(provider_text.error()));
  auto provider = ai_provider_from_text(*provider_text);
  if (!provider)
    co_return std::unexpected(
        fmt::format("invalid args `provider` for command `{}`: {}", call.command(), provider.error()));
  auto base_url = call.optional_string_arg("baseUrl");
  if (!base_url) co_return std::unexpected(std::move(base_url.error()));
  auto api_key = call.optional_string_arg("apiKey");
  if (!api_key) co_return std::unexpected(std::move(api_key.error()));
  auto settings = (*shared)->settings();
  auto data_dir = (*shared)->data_dir;
  auto listing =
      models_for(std::move(settings), std::move(data_dir), *provider, std::move(*base_url), std::move(*api_key));
  auto models = co_await std::move(listing);
  co_return to_json(models);
}

}  // namespace

qarn_core::Awaitable<AiModels> models_for(qarn_core::settings::Settings settings, std::filesystem::path data_dir,
                                          AiProvider provider, std::optional<std::string> base_url,
                                          std::optional<std::string> api_key, std::chrono::milliseconds limit) {
  if (provider == AiProvider::Anthropic) co_return anthropic_models();
  std::string base;
  if (provider == AiProvider::OpenAi) {
    base = qarn_agent::loop_api::public_addresses().openai;
  } else {
    if (!base_url || !usable_url(*base_url)) co_return AiModels{};
    base = normal_url(*base_url);
  }

  std::optional<Secret> key;
  if (api_key) {
    if (auto typed = qarn_support::trim(*api_key); !typed.empty()) key.emplace(typed);
  }
  if (!key) {
    auto engine = engine_for(provider, base_url);
    auto looking = saved_listing_key(std::move(settings), std::move(data_dir), std::move(engine));
    key = co_await std::move(looking);
  }
  if (provider == AiProvider::OpenAi && !key) co_return AiModels{};

  auto listing = listed_models(std::move(base), std::move(key), limit);
  auto listed = co_await std::move(listing);
  if (!listed) {
    qarn_log::info(kTarget, "brain: listing models failed: {}",
                   qarn_support::first_chars(listed.error(), kLoggedFailureChars));
    co_return AiModels{};
  }
  co_return AiModels{std::move(*listed), true};
}

std::vector<Command> ai_models_commands() {
  return {{.name = "list_ai_models", .mode = commands::Mode::Async, .async = list_ai_models_command}};
}

}  // namespace corvane::commands::brain
