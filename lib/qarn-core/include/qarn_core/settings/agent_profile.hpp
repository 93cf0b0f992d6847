// Assistant profiles: who the app can hand work to and how each one runs. The
// device's profiles are the `agents` list of the settings file; the hand-off
// runners, the MCP settings tools, the brief writer and the brain settings
// read them, and check model ids and effort words with the functions here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qarn_core/library/error.hpp"

namespace qarn_core::settings {
enum class DeviceClass;  // defined in settings.hpp
}

namespace qarn_core::agent_profile {

// The API family of an `Api` engine: "anthropic" or "open_ai_compatible".
enum class ApiProvider { Anthropic, OpenAiCompatible };

std::string_view to_text(ApiProvider provider);
std::optional<ApiProvider> api_provider_from_text(std::string_view text);

// The Claude Code command-line program, run as a child process.
struct ClaudeCli {
  friend bool operator==(const ClaudeCli&, const ClaudeCli&) = default;
};
// The Codex command-line program, run as a child process.
struct CodexCli {
  friend bool operator==(const CodexCli&, const CodexCli&) = default;
};
// A hosted model API called directly; no base URL means the provider's public
// endpoint.
struct Api {
  ApiProvider provider = ApiProvider::Anthropic;
  std::optional<std::string> base_url;
  friend bool operator==(const Api&, const Api&) = default;
};
// An OpenAI-compatible chat server, typically on this machine.
struct Local {
  std::string base_url;
  friend bool operator==(const Local&, const Local&) = default;
};

using AgentEngine = std::variant<ClaudeCli, CodexCli, Api, Local>;

// The engine's short name stored with every agent run: "claude-cli",
// "codex-cli", "api-anthropic", "api-openai" or "local".
std::string_view label(const AgentEngine& engine);

struct AgentProfile {
  // Identifies the profile; it is the agent name of collections and hand-offs.
  std::string name;
  AgentEngine engine;
  // The folder an agent program works in; empty means not set.
  std::filesystem::path workdir;
  // None: the runner's own default model.
  std::optional<std::string> model;
  // None: the runner searches for the program.
  std::optional<std::filesystem::path> cli_path;
  // Added after the runner's own options.
  std::vector<std::string> extra_args;
  // The reasoning-effort word, as the user typed it.
  std::optional<std::string> effort;

  // The effort without surrounding white space and with ASCII letters
  // lower-cased; none when there is no effort or only white space.
  std::optional<std::string> effort_level() const;

  friend bool operator==(const AgentProfile&, const AgentProfile&) = default;
};

// True for 1 to 32 bytes of a-z, 0-9, "_" and "-" that start with a letter or
// digit: a word that is safe to pass to an agent program.
bool is_plain_effort(std::string_view text);

// The user-facing sentence that says why `model_id` cannot be used, or none
// when it is acceptable. The id is checked as given; callers trim it first.
std::optional<std::string_view> model_id_problem(std::string_view model_id);

// The profiles of a brand-new settings file.
std::vector<AgentProfile> default_profiles(settings::DeviceClass device_class);
// The profiles of an existing settings file that has no `agents` key.
std::vector<AgentProfile> legacy_default_profiles(settings::DeviceClass device_class);

// The JSON object form of one profile or a list of them, written compactly.
// Writing fails with Error::Json when a path or text is not valid UTF-8.
// Reading refuses a key given twice in one object.
Result<std::string> to_json(const AgentProfile& profile);
Result<std::string> to_json(const std::vector<AgentProfile>& profiles);
Result<AgentProfile> parse_profile(std::string_view json);
Result<std::vector<AgentProfile>> parse_profiles(std::string_view json);

}  // namespace qarn_core::agent_profile
