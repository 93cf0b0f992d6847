// The page's form of an assistant profile: written with camel-case keys in
// a fixed order, read with the required keys and types checked, and turned
// into the profile to store.
#include <fmt/format.h>

#include <nlohmann/json.hpp>


#include "corvane/commands/agent_profiles.hpp"
#include "qarn_agent/profile.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::agents {
namespace {

namespace profiles = qarn_core::agent_profile;
using nlohmann::json;
using corvane::dto::or_null;
using nlohmann::ordered_json;
using Refusal = qarn_support::Result<void, std::string>;

std::string type_refusal(std::string_view key, const json& value, std::string_view expected) {
  return fmt::format("invalid type for `{}`: {}, expected {}", key, value.type_name(), expected);
}

// A text that must be there (`required`) or may be left out (keeps `out`).
Refusal text(const json& object, std::string_view key, std::string& out, bool required) {
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) return std::unexpected(fmt::format("missing field `{}`", key));
    return {};
  }
  if (!it->is_string()) return std::unexpected(type_refusal(key, *it, "a string"));
  out = it->get<std::string>();
  return {};
}

// A text that may be left out or null.
Refusal optional_text(const json& object, std::string_view key, std::optional<std::string>& out) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) return std::unexpected(type_refusal(key, *it, "a string or null"));
  out = it->get<std::string>();
  return {};
}

qarn_support::Result<EngineView, std::string> read_engine(const json& engine) {
  if (!engine.is_object()) return std::unexpected(type_refusal("engine", engine, "an engine object"));
  std::string kind;
  if (auto read = text(engine, "kind", kind, true); !read) return std::unexpected(read.error());
  if (kind == "claude_cli") return EngineView(profiles::ClaudeCli{});
  if (kind == "codex_cli") return EngineView(profiles::CodexCli{});
  if (kind == "api") {
    std::string provider_text;
    profiles::Api api;
    if (auto read = text(engine, "provider", provider_text, true); !read) return std::unexpected(read.error());
    auto provider = profiles::api_provider_from_text(provider_text);
    if (!provider)
      return std::unexpected(fmt::format(
          "unknown provider `{}`, expected one of `anthropic`, `open_ai_compatible`", provider_text));
    api.provider = *provider;
    if (auto read = optional_text(engine, "baseUrl", api.base_url); !read) return std::unexpected(read.error());
    return EngineView(std::move(api));
  }
  if (kind == "local") {
    profiles::Local local;
    if (auto read = text(engine, "baseUrl", local.base_url, true); !read) return std::unexpected(read.error());
    return EngineView(std::move(local));
  }
  return std::unexpected(
      fmt::format("unknown engine kind `{}`, expected one of `claude_cli`, `codex_cli`, `api`, `local`", kind));
}

ordered_json engine_json(const EngineView& engine) {
  return std::visit(
      [](const auto& e) -> ordered_json {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, profiles::ClaudeCli>) return {{"kind", "claude_cli"}};
        else if constexpr (std::is_same_v<E, profiles::CodexCli>) return {{"kind", "codex_cli"}};
        else if constexpr (std::is_same_v<E, profiles::Api>)
          return {{"kind", "api"}, {"provider", profiles::to_text(e.provider)}, {"baseUrl", or_null(e.base_url)}};
        else return {{"kind", "local"}, {"baseUrl", e.base_url}};
      },
      engine);
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = qarn_support::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

AgentProfileView AgentProfileView::of(const profiles::AgentProfile& profile, bool has_api_key) {
  return AgentProfileView{
      .name = profile.name,
      .engine = profile.engine,
      .workdir = qarn_support::lossy_utf8(profile.workdir.native()),
      .model = profile.model,
      .cli_path = profile.cli_path ? std::optional(qarn_support::lossy_utf8(profile.cli_path->native()))
                                   : std::nullopt,
      .extra_args = profile.extra_args,
      .effort = profile.effort,
      .has_api_key = has_api_key,
  };
}

qarn_support::Result<AgentProfileView, std::string> AgentProfileView::read(std::string_view json_text) {
  const auto object = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::unexpected(std::string("invalid type, expected an agent profile object"));
  AgentProfileView view;
  if (auto read = text(object, "name", view.name, true); !read) return std::unexpected(read.error());
  const auto engine = object.find("engine");
  if (engine == object.end()) return std::unexpected(std::string("missing field `engine`"));
  auto engine_view = read_engine(*engine);
  if (!engine_view) return std::unexpected(engine_view.error());
  view.engine = std::move(*engine_view);
  for (auto read : {text(object, "workdir", view.workdir, false), optional_text(object, "model", view.model),
                    optional_text(object, "cliPath", view.cli_path), optional_text(object, "effort", view.effort)})
    if (!read) return std::unexpected(read.error());
  if (const auto args = object.find("extraArgs"); args != object.end()) {
    const bool strings = args->is_array() && std::ranges::all_of(*args, [](const json& a) { return a.is_string(); });
    if (!strings) return std::unexpected(type_refusal("extraArgs", *args, "a sequence of strings"));
    view.extra_args = args->get<std::vector<std::string>>();
  }
  return view;
}

profiles::AgentProfile AgentProfileView::into_profile() && {
  profiles::AgentProfile profile{
      .name = std::string(qarn_support::trim(name)),
      .engine = std::move(engine),
      .workdir = std::filesystem::path(std::string(qarn_support::trim(workdir))),
      .model = trimmed_or_none(model),
      .cli_path = std::nullopt,
      .extra_args = std::move(extra_args),
      .effort = std::nullopt,
  };
  if (auto path = trimmed_or_none(cli_path)) profile.cli_path = std::filesystem::path(*path);
  // Only an agent program takes an effort, and only a plain word reaches it.
  if (effort && qarn_agent::profile::is_cli_engine(profile.engine)) {
    auto word = qarn_support::ascii_lower(qarn_support::trim(*effort));
    if (profiles::is_plain_effort(word)) profile.effort = std::move(word);
  }
  return profile;
}

std::string to_json(const std::vector<AgentProfileView>& views) {
  ordered_json out = ordered_json::array();
  for (const auto& view : views) {
    out.push_back(ordered_json{
        {"name", view.name},
        {"engine", engine_json(view.engine)},
        {"workdir", view.workdir},
        {"model", or_null(view.model)},
        {"cliPath", or_null(view.cli_path)},
        {"extraArgs", view.extra_args},
        {"effort", or_null(view.effort)},
        {"hasApiKey", view.has_api_key},
    });
  }
  return dto::dump(out);
}

}  // namespace corvane::commands::agents
