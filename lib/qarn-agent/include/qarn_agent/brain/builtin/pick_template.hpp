// The template a summary is written with: the one recorded for the meeting,
// else the user's default; an id that names nothing falls back to
// "automatic".
#pragma once

#include <optional>
#include <string>

#include "qarn_agent/brain/settings.hpp"
#include "qarn_agent/brain/templates.hpp"

namespace qarn_agent::brain::builtin {

templates::Template pick_template(const std::optional<std::string>& requested, const settings::BrainSettings& brain);

}  // namespace qarn_agent::brain::builtin
