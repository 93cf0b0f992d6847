// The settings an AI agent may read and ask to change: one fixed list of 24
// entries, nothing outside it. The settings tools of `corvane mcp` list it,
// check requests against it and store them; the desktop program's
// setting-request handler looks the entries up again before it applies a
// stored request and shows requests with the same words. Everything here is
// constant data and pure functions, shared by both programs, so it touches
// neither the library nor a file.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace qarn_mcp::settings_registry {

// Whether a change is applied without asking or waits for the person.
enum class SettingClass { Free, AskFirst };

// "free" or "ask_first".
std::string_view to_text(SettingClass setting_class);

// What a request must name beside the key.
enum class Target { None, Assistant, Collection };

// What an entry accepts, in the form shown to agents.
struct Allowed {
  enum class Form { Texts, OnOff, Rule };
  Form form = Form::Rule;
  std::span<const std::string_view> texts;  // Form::Texts
  std::string_view rule;                    // Form::Rule

  // Texts: an array of the texts; on/off: [true, false]; a rule: the rule as
  // a string.
  nlohmann::json to_json() const;
};

struct Entry {
  Allowed allowed;
  std::string_view key;
  // The short name used in messages, receipts and views.
  std::string_view label;
  // Shown to agents as `type`.
  std::string_view kind;
  // Shown to agents as `meaning`.
  std::string_view description;
  // Storage targets, "<file or table>:<key>"; `syncs` reads them.
  std::span<const std::string_view> writes;
  SettingClass setting_class = SettingClass::AskFirst;
  bool nullable = false;
  Target target = Target::None;
};

// All entries in their one listing order.
std::span<const Entry> entries();

// The entry whose key equals `key` exactly, case included.
const Entry* entry(std::string_view key);

// Whether a change also reaches the person's other synced computers.
bool syncs(const Entry& entry);

// The refusal for a key that names no entry; keys that sound like a
// credential or the account get a sentence of their own.
std::string unknown_key_message(std::string_view key);

// Format controls, invisible separators and joiners, bidirectional controls,
// variation selectors, fillers and tags: no setting value may hold one, and
// `cap` blanks them out.
bool is_hidden(char32_t cp);

// The display vocabularies, in their fixed order.
struct ThemeName {
  std::string_view id;
  std::string_view label;
  std::string_view theme;  // what settings.json stores as theme
  std::optional<std::string_view> variant;
};
extern const std::array<ThemeName, 8> kThemes;

struct Phrase {
  std::string_view id;
  std::string_view words;
};
extern const std::array<Phrase, 11> kBuiltInTemplates;
extern const std::array<Phrase, 3> kSyncMethods;
extern const std::array<Phrase, 3> kRecordingsDownload;

}  // namespace qarn_mcp::settings_registry
