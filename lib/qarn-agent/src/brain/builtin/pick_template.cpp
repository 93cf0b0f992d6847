#include "qarn_agent/brain/builtin/pick_template.hpp"

#include "qarn_support/text.hpp"

namespace qarn_agent::brain::builtin {

templates::Template pick_template(const std::optional<std::string>& requested, const settings::BrainSettings& brain) {
  std::string_view id = requested ? qarn_support::trim(*requested) : std::string_view();
  if (id.empty()) id = brain.default_template;
  return templates::resolve(id, brain.custom_templates);
}

}  // namespace qarn_agent::brain::builtin
