// The records the brain commands exchange with the page: the built-in
// agent's AI source with the collections it may take, a model list, the
// outcome of trying a source, and the inputs for saving a source and a
// summary template; with the filters that decide which collections change
// hands and the sentences that failures of these commands answer with.
// Written as JSON objects with camel-case keys in the listed order; inputs
// read from an object (unknown keys skipped) or the array of their values;
// the command bridge refuses a record with a key given twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/brain/settings.hpp"
#include "qarn_agent/brain/templates.hpp"
#include "qarn_core/keys/secrets.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_support/result.hpp"

namespace corvane::commands::brain {

inline constexpr std::string_view kTarget = "corvane::commands::brain";
inline constexpr std::string_view kAiSettingsNotSaved = "The AI settings could not be saved.";

// The kind of AI source the user picked: Anthropic's API, OpenAI's API, or a
// server of the user's own that speaks the OpenAI-compatible API.
enum class AiProvider { Anthropic, OpenAi, Compatible };

// "anthropic", "openai", "compatible".
std::string_view to_text(AiProvider provider);
// Only the three lower-case words; anything else names them.
qarn_support::Result<AiProvider, std::string> ai_provider_from_text(std::string_view text);

// A top-level collection as offered to the built-in agent.
struct AiCollection {
  std::string id;
  std::string name;
  std::optional<std::string> agent_name;  // as stored
  bool selected = false;                  // handed to the built-in agent
  friend bool operator==(const AiCollection&, const AiCollection&) = default;
};

// The built-in agent's AI source as the settings page shows it.
struct AiSource {
  bool configured = false;
  AiProvider provider = AiProvider::Anthropic;
  std::string model;
  std::optional<std::string> base_url;
  bool has_key = false;
  std::uint32_t context_tokens = 0;
  std::vector<AiCollection> collections;
  bool suggest_default = false;
  friend bool operator==(const AiSource&, const AiSource&) = default;
};

struct AiModels {
  std::vector<std::string> models;
  bool from_provider = false;  // the server's own answer
  friend bool operator==(const AiModels&, const AiModels&) = default;
};

struct AiTestResult {
  bool ok = false;
  std::string message;  // the sentence shown
  friend bool operator==(const AiTestResult&, const AiTestResult&) = default;
};

// The AI source form as the user filled it in; the commands trim and check.
struct AiSourceInput {
  AiProvider provider = AiProvider::Anthropic;
  std::string model;
  std::optional<std::string> base_url;
  std::optional<std::string> api_key;
  std::optional<std::int64_t> context_tokens;
  std::vector<std::string> collection_ids;

  // "provider" is required; the error says which key does not fit.
  static qarn_support::Result<AiSourceInput, std::string> read(std::string_view json_text);
};

struct TemplateInput {
  std::optional<std::string> id;  // none for a new custom template
  std::string name;
  std::string instructions;

  static qarn_support::Result<TemplateInput, std::string> read(std::string_view json_text);
};

// The collection with `selected` worked out from its agent name.
AiCollection ai_collection(const qarn_core::repo::Collection& collection, std::optional<std::string> agent_name);

// The source record for these settings: the built-in agent's profile (if
// any), whether its key is saved, and the top-level collections.
AiSource ai_source(const qarn_core::settings::Settings& settings,
                   const qarn_agent::brain::settings::BrainSettings& brain, bool has_key,
                   std::vector<AiCollection> collections);

// The fixed Anthropic model list.
AiModels anthropic_models();

// Which collections change hands when a source is saved with `wanted_ids`,
// each in the order of `collections`.
struct CollectionChanges {
  std::vector<AiCollection> hand_over;  // wanted and not selected
  std::vector<AiCollection> give_back;  // selected and not wanted
};
CollectionChanges collection_changes(const std::vector<AiCollection>& collections,
                                     const std::vector<std::string>& wanted_ids);

// The sentence of a library failure of `regenerate_summary`: a meeting that
// is gone says so without a log line; anything else goes through `db_error`.
std::string regenerate_error(const qarn_core::Error& error);
// brain.json could not be written: logged with the file error.
std::string brain_file_error(const qarn_core::Error& error);
// The API key could not be saved or removed: logged without any detail.
std::string key_store_error(const qarn_core::SecretError& error);

std::string to_json(const AiSource& source);
std::string to_json(const AiModels& models);
std::string to_json(const AiTestResult& result);
std::string to_json(const std::vector<qarn_agent::brain::templates::Template>& templates);

}  // namespace corvane::commands::brain
