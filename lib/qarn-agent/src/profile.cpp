#include "qarn_agent/profile.hpp"

#include <fmt/format.h>

#include <variant>

#include "qarn_core/text/unicode.hpp"

namespace qarn_agent::profile {

bool is_cli_engine(const qarn_core::agent_profile::AgentEngine& engine) {
  return std::holds_alternative<qarn_core::agent_profile::ClaudeCli>(engine) ||
         std::holds_alternative<qarn_core::agent_profile::CodexCli>(engine);
}

bool is_zever(std::string_view model_id) {
  return qarn_core::unicode_lower(model_id).find("zever") != std::string::npos;
}

std::string zever_message(std::string_view profile_name, std::string_view model_id) {
  return fmt::format("{} is set to the model {}, which agent runs do not use. Choose another model in Settings.",
                     profile_name, model_id);
}

std::string no_workdir_message(std::string_view profile_name) {
  return fmt::format("Choose a working folder for {} in Settings first. The app does not guess it.", profile_name);
}

std::optional<std::string> program_model_refusal(std::string_view profile_name, std::string_view model_id) {
  if (auto problem = qarn_core::agent_profile::model_id_problem(model_id)) {
    return fmt::format("{} has a model id Orvek will not pass to its program. {} Choose another model in Settings.",
                       profile_name, *problem);
  }
  if (is_zever(model_id)) return zever_message(profile_name, model_id);
  return std::nullopt;
}

}  // namespace qarn_agent::profile
