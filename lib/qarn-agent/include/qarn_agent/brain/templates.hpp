// Summary templates: what kind of recording a meeting is and what its brief
// should stress. Eleven are built in; the user's own are kept in brain.json.
// Everything here is pure: no file is read and nothing is kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_support/result.hpp"

namespace qarn_agent::brain::templates {

struct Template {
  std::string id;  // built-in words, or "custom-" and a slug; compared byte for byte
  std::string name;
  std::string instructions;  // given to the model
  bool builtin = false;
  friend bool operator==(const Template&, const Template&) = default;
};

// Why a custom template was refused; `message` gives the sentence shown.
enum class TemplateError {
  NameMissing,
  NameTooLong,
  InstructionsMissing,
  InstructionsTooLong,
  NameHoldsControl,
  InstructionsHoldControl,
};

std::string_view message(TemplateError error);

inline constexpr std::size_t kMaxNameChars = 60;
inline constexpr std::size_t kMaxInstructionsChars = 4000;

// The eleven built-in templates in their fixed order; "automatic" first.
std::vector<Template> builtin();

// A new custom template from what the user typed, trimmed and checked, with
// an id that none of `existing` has (callers pass the built-ins followed by
// the custom templates). An edit passes an empty list and keeps its own id.
// A name holding a control character, or instructions holding one other
// than a tab or a line break, is refused, as the other doors refuse them; the
// name is kept on one line and the instructions' line ends become line feeds
// (`clean_line`, `clean_lines`).
qarn_support::Result<Template, TemplateError> new_custom(std::string_view name, std::string_view instructions,
                                                         const std::vector<Template>& existing);

// The template with the trimmed id, built-ins first, then `custom`, so a
// custom template never shadows a built-in one; none when none has it.
std::optional<Template> find(std::string_view id, const std::vector<Template>& custom);

// `find`, or the "automatic" template when none has the id.
Template resolve(std::string_view id, const std::vector<Template>& custom);

// A template as it is kept and shown: the name on one line and the
// instructions without controls (`clean_line`, `clean_lines`). An older
// build, or another computer through the settings sync, may have written
// either raw.
Template cleaned(Template t);

// The JSON object form: "id", "name", "instructions", "builtin" in this order.
nlohmann::ordered_json to_json(const Template& t);

}  // namespace qarn_agent::brain::templates
