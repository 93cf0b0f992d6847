// The models and effort words the agent settings offer for a profile that
// runs an agent program: a fixed list for Claude Code; for Codex, the list
// Codex keeps in its own model cache, filtered, with a built-in fallback
// when that cache is missing or gives nothing. Only offered: nothing is
// stored here.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"

namespace corvane::commands::agent_options {

inline constexpr std::string_view kNoModelList = "Only Claude Code and Codex have a model list here.";

struct ModelOptionView {
  std::string id;
  std::string label;
  std::vector<std::string> efforts;
  std::optional<std::string> default_effort;
  friend bool operator==(const ModelOptionView&, const ModelOptionView&) = default;
};

struct AgentModelOptions {
  std::optional<std::string> default_model;
  std::vector<ModelOptionView> models;
  std::vector<std::string> efforts;
  std::string source;  // "built_in" or "installed_cli"

  // "defaultModel", "models" (each "id", "label", "efforts",
  // "defaultEffort"), "efforts", "source", in this order.
  std::string to_json() const;
  friend bool operator==(const AgentModelOptions&, const AgentModelOptions&) = default;
};

// CODEX_HOME when set and not empty, else ".codex" in the home folder.
std::optional<std::filesystem::path> codex_home();
// The models of "models_cache.json" in `folder`, or the fallback.
AgentModelOptions codex_options(const std::optional<std::filesystem::path>& folder);
AgentModelOptions claude_options();

// 1 to 64 bytes, each an ASCII letter or digit or one of `extra`.
bool plain(std::string_view text, std::string_view extra);
std::vector<std::string> words(std::initializer_list<std::string_view> fixed);

// "agent_model_options".
std::vector<Command> commands();

}  // namespace corvane::commands::agent_options
