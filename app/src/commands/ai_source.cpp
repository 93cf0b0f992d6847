// The AI source's shared rules (see corvane/commands/ai_source.hpp): the
// address rules, endpoints, saved-key lookups, the input check and the view.
#include "corvane/commands/ai_source.hpp"

#include <algorithm>

#include "qarn_agent/brain/settings.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_agent/loop_api/profile_transport.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace corvane::commands::brain {
namespace {

namespace fs = std::filesystem;
namespace profiles = qarn_core::agent_profile;
using qarn_core::settings::Settings;

constexpr std::string_view kPlainScheme = "http://";
constexpr std::string_view kTlsScheme = "https://";

// The given address normalised, or the public one when it is blank.
std::string address_or(const std::optional<std::string>& given, std::string_view fallback) {
  std::string address = given ? normal_url(*given) : std::string();
  return address.empty() ? normal_url(fallback) : address;
}

std::optional<qarn_core::Secret> read_builtin_key(const Settings& settings, const fs::path& data_dir,
                                                  bool log_failure) {
  const auto* profile = qarn_agent::brain::source::builtin_profile(settings);
  if (profile == nullptr) return std::nullopt;
  auto stored = qarn_core::secrets::get(data_dir, qarn_core::secrets::api_key_name(profile->name));
  if (!stored) {
    if (log_failure) qarn_log::warn(kTarget, "brain: the saved AI key could not be read");
    return std::nullopt;
  }
  return std::move(*stored);
}

// The context size the input asks for, or the sentence refusing it.
Answered<std::optional<std::uint32_t>> checked_context_size(const std::optional<std::int64_t>& tokens) {
  if (!tokens) return std::optional<std::uint32_t>();
  if (*tokens < kMinContextTokens) return std::unexpected(std::string(kContextTooSmall));
  if (*tokens > kMaxContextTokens) return std::unexpected(std::string(kContextTooLarge));
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*tokens));
}

}  // namespace

std::string normal_url(std::string_view text) {
  std::string_view address = qarn_support::trim(text);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

bool usable_url(std::string_view text) {
  const std::string_view address = qarn_support::trim(text);
  std::string_view rest;
  if (address.starts_with(kPlainScheme))
    rest = address.substr(kPlainScheme.size());
  else if (address.starts_with(kTlsScheme))
    rest = address.substr(kTlsScheme.size());
  else
    return false;
  if (rest.find_first_not_of('/') == std::string_view::npos) return false;
  // One piece as long as the whole: no white space anywhere in it.
  const auto pieces = qarn_support::split_space(rest);
  return pieces.size() == 1 && pieces.front().size() == rest.size();
}

profiles::AgentEngine engine_for(AiProvider provider, const std::optional<std::string>& base_url) {
  switch (provider) {
    case AiProvider::Anthropic: return profiles::Api{profiles::ApiProvider::Anthropic, std::nullopt};
    case AiProvider::OpenAi: return profiles::Api{profiles::ApiProvider::OpenAiCompatible, std::nullopt};
    case AiProvider::Compatible: return profiles::Local{normal_url(base_url.value_or(""))};
  }
  return profiles::Api{};
}

std::optional<Endpoint> endpoint(const profiles::AgentEngine& engine) {
  const auto defaults = qarn_agent::loop_api::public_addresses();
  if (const auto* api = std::get_if<profiles::Api>(&engine)) {
    if (api->provider == profiles::ApiProvider::Anthropic)
      return Endpoint{Endpoint::Kind::Anthropic, address_or(api->base_url, defaults.anthropic)};
    return Endpoint{Endpoint::Kind::OpenAi, address_or(api->base_url, defaults.openai)};
  }
  if (const auto* local = std::get_if<profiles::Local>(&engine))
    return Endpoint{Endpoint::Kind::Local, address_or(local->base_url, defaults.openai)};
  return std::nullopt;
}

bool has_saved_key(const Settings& settings, const fs::path& data_dir) {
  return read_builtin_key(settings, data_dir, /*log_failure=*/false).has_value();
}

std::optional<qarn_core::Secret> saved_key_for(const Settings& settings, const fs::path& data_dir,
                                               const profiles::AgentEngine& engine) {
  const auto* profile = qarn_agent::brain::source::builtin_profile(settings);
  if (profile == nullptr || endpoint(profile->engine) != endpoint(engine)) return std::nullopt;
  return read_builtin_key(settings, data_dir, /*log_failure=*/true);
}

Answered<CheckedSource> check_input(const Settings& settings, const fs::path& data_dir, const AiSourceInput& input) {
  if (input.provider == AiProvider::Compatible && !(input.base_url && usable_url(*input.base_url)))
    return std::unexpected(std::string(kEnterServerAddress));
  std::string model(qarn_support::trim(input.model));
  if (model.empty()) {
    if (input.provider != AiProvider::Anthropic) return std::unexpected(std::string(kChooseModel));
    model = qarn_agent::loop_api::kDefaultAnthropicModel;
  }
  const auto* saved = qarn_agent::brain::source::builtin_profile(settings);
  CheckedSource checked;
  checked.profile.name = saved != nullptr ? saved->name : std::string(kBuiltinProfileName);
  checked.profile.engine = engine_for(input.provider, input.base_url);
  checked.profile.model = model;
  if (qarn_agent::profile::is_zever(model))
    return std::unexpected(qarn_agent::profile::zever_message(checked.profile.name, model));
  auto tokens = checked_context_size(input.context_tokens);
  if (!tokens) return std::unexpected(std::move(tokens.error()));
  checked.context_tokens = *tokens;
  if (input.api_key) {
    if (auto key = qarn_support::trim(*input.api_key); !key.empty()) checked.key.emplace(key);
  }
  checked.same_endpoint = saved != nullptr && endpoint(saved->engine) == endpoint(checked.profile.engine);
  // An API needs a key: the typed one, or the one kept for this endpoint.
  const bool api = std::holds_alternative<profiles::Api>(checked.profile.engine);
  if (api && !checked.key && !(checked.same_endpoint && has_saved_key(settings, data_dir)))
    return std::unexpected(std::string(kEnterApiKey));
  return checked;
}

Answered<std::vector<AiCollection>> top_collections(const qarn_core::Db& db) {
  const qarn_core::repo::CollectionRepo repo(db);
  auto all = repo.list();
  if (!all) return std::unexpected(db_error(all.error()));
  std::vector<AiCollection> top;
  for (const auto& collection : *all) {
    if (collection.parent_id) continue;
    auto agent = repo.agent_name(collection.id);
    if (!agent) return std::unexpected(db_error(agent.error()));
    top.push_back(ai_collection(collection, std::move(*agent)));
  }
  return top;
}

Answered<AiSource> ai_source_view(const qarn_core::Db& db, const Settings& settings, const fs::path& data_dir) {
  auto collections = top_collections(db);
  if (!collections) return std::unexpected(std::move(collections.error()));
  const auto brain = qarn_agent::brain::settings::load(data_dir);
  const bool has_key = has_saved_key(settings, data_dir);
  return ai_source(settings, brain, has_key, std::move(*collections));
}

}  // namespace corvane::commands::brain
