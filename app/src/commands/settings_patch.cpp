// Reading a settings patch the page (or an approved assistant request) sends,
// and writing it into a settings value.
#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "corvane/commands/settings.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::commands::settings {
namespace {

using nlohmann::json;
using qarn_core::settings::Settings;

constexpr std::size_t kThemeNameMaxBytes = 32;

using Refusal = std::unexpected<std::string>;

Refusal wrong_type(std::string_view key, std::string_view expected) {
  return Refusal(fmt::format("`{}`: expected {}", key, expected));
}

// Null and absent mean the same for these keys.
qarn_support::Result<std::optional<std::string>, std::string> text_of(const json& value, std::string_view key) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return wrong_type(key, "a text");
  return value.get<std::string>();
}

qarn_support::Result<Clearable, std::string> clearable_of(const json& value, std::string_view key) {
  if (value.is_null()) return Clearable(std::optional<std::string>());
  if (!value.is_string()) return wrong_type(key, "a text or null");
  return Clearable(value.get<std::string>());
}

qarn_support::Result<std::optional<bool>, std::string> flag_of(const json& value, std::string_view key) {
  if (value.is_null()) return std::optional<bool>();
  if (!value.is_boolean()) return wrong_type(key, "true or false");
  return value.get<bool>();
}

qarn_support::Result<std::optional<std::vector<std::string>>, std::string> texts_of(const json& value,
                                                                                    std::string_view key) {
  if (value.is_null()) return std::optional<std::vector<std::string>>();
  if (!value.is_array() || !std::ranges::all_of(value, [](const json& item) { return item.is_string(); }))
    return wrong_type(key, "a list of texts");
  return value.get<std::vector<std::string>>();
}

template <class E>
qarn_support::Result<std::optional<E>, std::string> choice_of(const json& value, std::string_view key,
                                                              std::optional<E> (*from_text)(std::string_view),
                                                              std::string_view accepted) {
  if (value.is_null()) return std::optional<E>();
  if (value.is_string())
    if (auto choice = from_text(value.get<std::string>())) return choice;
  return wrong_type(key, accepted);
}

// Stores the read value or passes the refusal on.
template <class T, class Read>
std::optional<std::string> read_into(T& field, Read read) {
  auto value = read();
  if (!value) return std::move(value.error());
  field = std::move(*value);
  return std::nullopt;
}

// Trimmed text, none when nothing is left.
std::optional<std::string> trimmed_or_none(const std::string& text) {
  std::string_view trimmed = qarn_support::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool valid_theme_name(std::string_view name) {
  return name.size() <= kThemeNameMaxBytes && std::ranges::all_of(name, [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
         });
}

// A device name: null, blank or white space clears the choice.
void apply_device(std::optional<std::string>& field, const Clearable& given) {
  if (!given) return;
  field = *given ? trimmed_or_none(**given) : std::nullopt;
}

}  // namespace

std::vector<std::string> cleaned_lexicon(const std::vector<std::string>& entries) {
  std::vector<std::string> kept;
  for (const auto& entry : entries) {
    std::string joined;
    // A line separator parts words as a space does.
    const std::string line = qarn_core::clean_line(entry);
    for (std::string_view word : qarn_support::split_space(line)) {
      if (!joined.empty()) joined += ' ';
      joined += word;
    }
    if (joined.empty()) continue;
    if (std::ranges::any_of(kept, [&](const std::string& k) { return qarn_support::iequals_ascii(k, joined); }))
      continue;
    kept.push_back(std::move(joined));
  }
  return kept;
}

qarn_support::Result<SettingsPatch, std::string> SettingsPatch::read(std::string_view json_text) {
  const json document = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return Refusal("expected a settings patch object");
  using qarn_core::settings::engine_choice_from_text;
  using qarn_core::settings::theme_from_text;
  SettingsPatch patch;
  for (const auto& [key, value] : document.items()) {
    std::optional<std::string> refused;
    if (key == "deviceName") refused = read_into(patch.device_name, [&] { return text_of(value, key); });
    else if (key == "engine")
      refused = read_into(patch.engine, [&] {
        return choice_of(value, key, engine_choice_from_text, R"("auto", "gpu" or "onnx")");
      });
    else if (key == "defaultCollection")
      refused = read_into(patch.default_collection, [&] { return text_of(value, key); });
    else if (key == "theme")
      refused = read_into(patch.theme, [&] {
        return choice_of(value, key, theme_from_text, R"("system", "light" or "dark")");
      });
    else if (key == "themeVariant") refused = read_into(patch.theme_variant, [&] { return clearable_of(value, key); });
    else if (key == "lexicon") refused = read_into(patch.lexicon, [&] { return texts_of(value, key); });
    else if (key == "micDevice") refused = read_into(patch.mic_device, [&] { return clearable_of(value, key); });
    else if (key == "outputDevice") refused = read_into(patch.output_device, [&] { return clearable_of(value, key); });
    else if (key == "autoUpdate") refused = read_into(patch.auto_update, [&] { return flag_of(value, key); });
    else if (key == "updateFeedDir")
      refused = read_into(patch.update_feed_dir, [&] { return clearable_of(value, key); });
    else if (key == "workPcMode") refused = read_into(patch.work_pc_mode, [&] { return flag_of(value, key); });
    else refused = fmt::format("unknown key `{}`", key);
    if (refused) return Refusal(std::move(*refused));
  }
  return patch;
}

qarn_support::Result<void, std::string> apply(Settings& settings, const SettingsPatch& patch,
                                              const std::vector<std::string>& collections) {
  // Texts are refused with a control character in them, as the other doors
  // of the page refuse them: a device name names the meetings recorded here,
  // and the vocabulary goes to the speech engine and to other computers.
  if (patch.device_name) {
    auto name = trimmed_or_none(*patch.device_name);
    if (!name) return Refusal(std::string(kDeviceNameEmpty));
    if (qarn_support::holds_control(*name)) return Refusal(std::string(kDeviceNameControl));
    settings.device_name = qarn_core::clean_line(*name);
  }
  if (patch.lexicon && std::ranges::any_of(*patch.lexicon, [](const std::string& entry) {
        return qarn_support::holds_control(qarn_support::trim(entry), U"\t");
      })) {
    return Refusal(std::string(kLexiconControl));
  }
  if (patch.update_feed_dir && *patch.update_feed_dir && qarn_support::holds_control(**patch.update_feed_dir))
    return Refusal(std::string(kFeedDirControl));
  if (patch.default_collection) {
    if (std::ranges::find(collections, *patch.default_collection) == collections.end())
      return Refusal(fmt::format("There is no collection named {}.", qarn_core::isolated(*patch.default_collection)));
    settings.default_collection = *patch.default_collection;
  }
  if (patch.engine) settings.engine = *patch.engine;
  if (patch.theme) {
    settings.theme = *patch.theme;
    // A variant belongs to its theme, so a new theme alone drops the old one.
    if (!patch.theme_variant) settings.theme_variant.reset();
  }
  if (patch.theme_variant) {
    std::optional<std::string> variant = *patch.theme_variant ? trimmed_or_none(**patch.theme_variant) : std::nullopt;
    if (variant && !valid_theme_name(*variant)) return Refusal(std::string(kThemeNameInvalid));
    settings.theme_variant = std::move(variant);
  }
  if (patch.lexicon) settings.lexicon = cleaned_lexicon(*patch.lexicon);
  apply_device(settings.mic_device, patch.mic_device);
  apply_device(settings.output_device, patch.output_device);
  if (patch.auto_update) settings.auto_update = *patch.auto_update;
  if (patch.work_pc_mode) settings.work_pc_mode = *patch.work_pc_mode;
  if (patch.update_feed_dir) {
    std::optional<std::string> folder = *patch.update_feed_dir ? trimmed_or_none(**patch.update_feed_dir) : std::nullopt;
    if (folder && !folder->starts_with('/')) return Refusal(std::string(kFeedDirNotFull));
    settings.update_feed_dir = std::move(folder);
  }
  return {};
}

}  // namespace corvane::commands::settings
