// The built-in skill text, with "{{DISPLAY_NAME}}" where the app's name goes.
#pragma once

#include <string_view>

namespace qarn_agent::install {

extern const std::string_view kSkillTemplate;

}  // namespace qarn_agent::install
