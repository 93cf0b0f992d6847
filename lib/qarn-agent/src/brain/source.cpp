#include "qarn_agent/brain/source.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "qarn_agent/loop_api/profile_transport.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_core/text/text.hpp"

namespace qarn_agent::brain::source {
namespace {

namespace overview = qarn_core::models::overview;
namespace profiles = qarn_core::agent_profile;
using loop_api::ChatError;
using profiles::AgentProfile;

// Anthropic's models and the Claude program; OpenAI-compatible servers and
// the Codex program.
constexpr std::uint64_t kAnthropicContext = 150000;
constexpr std::uint32_t kAnthropicReply = 16000;
constexpr std::uint64_t kOpenAiContext = 100000;
constexpr std::uint32_t kOpenAiReply = 8192;
constexpr std::uint32_t kLocalReplyMin = 1024;
constexpr std::uint32_t kLocalReplyMax = 4096;

bool runs_a_cli(const AgentProfile& profile) { return qarn_agent::profile::is_cli_engine(profile.engine); }

bool uses_local_server(const AgentProfile& profile) {
  return std::holds_alternative<profiles::Local>(profile.engine);
}

struct Budget {
  std::uint64_t context;
  std::uint32_t reply;
};

Budget budget_for(const AgentProfile& profile, const settings::BrainSettings& brain) {
  if (uses_local_server(profile)) {
    const std::uint32_t context =
        brain.local_context_tokens == 0 ? settings::kDefaultLocalContextTokens : brain.local_context_tokens;
    return {context, std::clamp(context / 4, kLocalReplyMin, kLocalReplyMax)};
  }
  const auto* api = std::get_if<profiles::Api>(&profile.engine);
  const bool anthropic = std::holds_alternative<profiles::ClaudeCli>(profile.engine) ||
                         (api != nullptr && api->provider == profiles::ApiProvider::Anthropic);
  return anthropic ? Budget{kAnthropicContext, kAnthropicReply} : Budget{kOpenAiContext, kOpenAiReply};
}

BuiltinSource make_source(AgentProfile profile, std::string model, loop_api::SharedTransport transport,
                          const settings::BrainSettings& brain) {
  const auto budget = budget_for(profile, brain);
  return {std::move(profile), std::move(model), std::move(transport), budget.context, budget.reply};
}

}  // namespace

bool is_builtin(const AgentProfile& profile) {
  return qarn_core::iequals_ascii(qarn_core::trim(profile.name), kBuiltinAgentName) && !runs_a_cli(profile);
}

const AgentProfile* builtin_profile(const qarn_core::settings::Settings& settings) {
  const auto found = std::ranges::find_if(settings.agents, is_builtin);
  return found == settings.agents.end() ? nullptr : &*found;
}

AgentProfile* builtin_profile(qarn_core::settings::Settings& settings) {
  // The same profile, reached through a settings record the caller may change.
  return const_cast<AgentProfile*>(builtin_profile(std::as_const(settings)));
}

loop_api::ChatResult<std::string> checked_model(const AgentProfile& profile) {
  auto model = QARN_TRY(loop_api::model_for(profile));
  if (qarn_agent::profile::is_zever(model))
    return std::unexpected(
        ChatError(ChatError::Kind::Request, qarn_agent::profile::zever_message(profile.name, model)));
  return model;
}

loop_api::ChatResult<std::optional<BuiltinSource>> BuiltinSource::resolve(
    const qarn_core::settings::Settings& settings, const std::filesystem::path& data_dir,
    const settings::BrainSettings& brain) {
  const auto* profile = builtin_profile(settings);
  if (profile == nullptr) return std::optional<BuiltinSource>();
  auto model = QARN_TRY(checked_model(*profile));
  auto transport = QARN_TRY(loop_api::transport_for_profile(*profile, data_dir));
  return std::optional(make_source(*profile, std::move(model), std::move(transport), brain));
}

loop_api::ChatResult<BuiltinSource> BuiltinSource::with_transport(AgentProfile profile,
                                                                  loop_api::SharedTransport transport,
                                                                  const settings::BrainSettings& brain) {
  auto model = QARN_TRY(checked_model(profile));
  return make_source(std::move(profile), std::move(model), std::move(transport), brain);
}

loop_api::ChatResult<loop_api::SharedTransport> transport_with_key(const AgentProfile& profile,
                                                                   std::optional<qarn_core::Secret> key) {
  if (runs_a_cli(profile)) {
    return std::unexpected(ChatError(ChatError::Kind::Request,
                                     fmt::format("{} runs a CLI, not an API, so it cannot be tried here.",
                                                 profile.name)));
  }
  return loop_api::transport_with_given_key(profile, std::move(key));
}

std::vector<std::string> model_ids(const nlohmann::json& body) {
  std::vector<std::string> ids;
  if (!body.is_object()) return ids;
  const auto data = body.find("data");
  if (data == body.end() || !data->is_array()) return ids;
  for (const auto& element : *data) {
    if (!element.is_object()) continue;
    const auto id = element.find("id");
    if (id == element.end() || !id->is_string()) continue;
    const auto trimmed = qarn_core::trim(id->get_ref<const std::string&>());
    if (!trimmed.empty()) ids.emplace_back(trimmed);
  }
  std::ranges::sort(ids);
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

overview::SummaryProfile local_summary_profile(const qarn_core::settings::Settings& settings) {
  const auto* profile = builtin_profile(settings);
  if (profile == nullptr) return overview::NoSource{};
  if (!uses_local_server(*profile)) return overview::Remote{};
  overview::Local local;
  if (profile->model) {
    const auto model = qarn_core::trim(*profile->model);
    if (!model.empty()) local.model = std::string(model);
  }
  return local;
}

bool set_local_model(qarn_core::settings::Settings& settings, std::string_view model) {
  const auto trimmed = qarn_core::trim(model);
  if (trimmed.empty()) return false;
  auto* profile = builtin_profile(settings);
  if (profile == nullptr || !uses_local_server(*profile)) return false;
  profile->model = std::string(trimmed);
  return true;
}

}  // namespace qarn_agent::brain::source
