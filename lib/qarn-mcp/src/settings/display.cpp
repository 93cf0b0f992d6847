#include "qarn_mcp/settings/display.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "qarn_core/models/catalog.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_mcp::settings_registry {
namespace {

constexpr std::size_t kDisplayChars = 200;
constexpr std::size_t kTargetChars = 64;

template <class Table>
std::optional<std::string_view> words_for(const Table& table, std::string_view id) {
  auto found = std::ranges::find_if(table, [&](const auto& row) { return row.id == id; });
  if (found == table.end()) return std::nullopt;
  if constexpr (requires { found->words; })
    return found->words;
  else
    return found->label;
}

std::string null_in_words(std::string_view key) {
  if (key == "updates.feed_folder") return "the default folder";
  if (key == "sync.connect_folder") return "not connected";
  if (key == "collection.assistant") return "no assistant";
  return "Default";
}

std::string object_in_words(const Entry& entry, const nlohmann::json& value) {
  if (entry.key == "summaries.default_template") {
    auto member = value.find("default");
    if (member != value.end() && member->is_string()) return display_text(entry.key, member->get<std::string>());
    return "not known";
  }
  auto name = value.find("name");
  if (name != value.end() && name->is_string()) return name->get<std::string>();
  return "a template";
}

}  // namespace

std::string display(const Entry& entry, const nlohmann::json& value) {
  std::string words;
  if (value.is_null()) {
    words = null_in_words(entry.key);
  } else if (value.is_boolean()) {
    const bool on = value.get<bool>();
    if (entry.key == "sync.disconnect")
      words = on ? "disconnected" : "connected";
    else
      words = on ? "on" : "off";
  } else if (value.is_number()) {
    words = value.dump();
  } else if (value.is_string()) {
    words = display_text(entry.key, value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    words = value.size() == 1 ? "1 word" : fmt::format("{} words", value.size());
  } else {
    words = object_in_words(entry, value);
  }
  return cap(words, kDisplayChars);
}

std::string display_text(std::string_view key, std::string_view text) {
  std::optional<std::string_view> words;
  if (key == "appearance.theme") {
    words = words_for(kThemes, text);
  } else if (key == "summaries.default_template") {
    words = words_for(kBuiltInTemplates, text);
  } else if (key == "models.transcription" || key == "models.dictation" || key == "models.summaries") {
    if (text == qarn_core::models::choices::kRecommended) return "Recommended";
    if (const auto* model = qarn_core::models::catalog::find(text)) words = model->name;
  } else if (key == "sync.connect_folder") {
    words = words_for(kSyncMethods, text);
  } else if (key == "sync.recordings_mode") {
    words = words_for(kRecordingsDownload, text);
  } else if (key == "brain.folder") {
    if (text == "default") words = "a folder Orvek makes";
  }
  return std::string(words.value_or(text));
}

std::string receipt(const Entry& entry, std::optional<std::string_view> target, const nlohmann::json& old_value,
                    const nlohmann::json& new_value, bool asked, std::optional<std::string_view> note) {
  const std::string name =
      target ? fmt::format("{} for {}", entry.label, cap(*target, kTargetChars)) : std::string(entry.label);
  const std::string old_words = display(entry, old_value);
  const std::string new_words = display(entry, new_value);
  std::string sentence = asked ? fmt::format("Asked to change {} from {} to {}.", name, old_words, new_words)
                               : fmt::format("{}: {} to {}.", name, old_words, new_words);
  if (note) sentence = fmt::format("{} {}", sentence, *note);
  return sentence;
}

std::string cap(std::string_view text, std::size_t max_chars) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t cp = qarn_support::next_code_point(text, pos);
    if (cp != qarn_support::kInvalidCodePoint && (qarn_support::is_control(cp) || is_hidden(cp)))
      shown.push_back(' ');
    else
      shown.append(text.substr(start, pos - start));
  }
  if (qarn_core::char_count(shown) <= max_chars) return shown;
  const std::size_t kept = max_chars >= 3 ? max_chars - 3 : 0;
  return std::string(qarn_support::first_chars(shown, kept)) + "...";
}

}  // namespace qarn_mcp::settings_registry
