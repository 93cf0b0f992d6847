// The program's command table: the entries of every command module that is
// part of this build, and a placeholder for each page command none of them
// answers yet.
#include "corvane/entry/table.hpp"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "corvane/agent_settings/agent_settings.hpp"
#include "corvane/commands/account.hpp"
#include "corvane/commands/agents.hpp"
#include "corvane/commands/ai_source.hpp"
#include "corvane/commands/ai_trial.hpp"
#include "corvane/commands/ask.hpp"
#include "corvane/commands/brain_brief.hpp"
#include "corvane/commands/brain_folder_commands.hpp"
#include "corvane/commands/brain_templates.hpp"
#include "corvane/commands/breaker.hpp"
#include "corvane/commands/calendar.hpp"
#include "corvane/commands/connect.hpp"
#include "corvane/commands/dictation.hpp"
#include "corvane/commands/enroll.hpp"
#include "corvane/commands/followups.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/commands/meetings.hpp"
#include "corvane/commands/models.hpp"
#include "corvane/commands/naming.hpp"
#include "corvane/commands/organize.hpp"
#include "corvane/commands/people.hpp"
#include "corvane/commands/permissions.hpp"
#include "corvane/commands/recording.hpp"
#include "corvane/commands/settings.hpp"
#include "corvane/commands/shell.hpp"
#include "corvane/commands/speakers.hpp"
#include "corvane/commands/tasks.hpp"
#include "corvane/commands/update.hpp"
#include "corvane/detect/commands.hpp"
#include "corvane/detect/marks.hpp"
#include "corvane/sync/sync_control.hpp"
#include "corvane/sync/sync_setup.hpp"

namespace corvane::commands {
namespace {

using Module = std::vector<Command> (*)();

// The command modules; a new module adds its `commands` here once, and its
// commands from then on are added in the module alone.
constexpr Module kModules[] = {
    shell::commands,
    recording::commands,
    breaker::commands,
    meetings::commands,
    organize::commands,
    calendar::commands,
    speakers::commands,
    tasks::commands,
    followups::commands,
    models::commands,
    people::commands,
    naming::commands,
    settings::commands,
    permissions::commands,
    account::commands,
    update::commands,
    enroll::commands,
    import::commands,
    detect::commands::commands,
    detect::marks::commands,
    agents::commands,
    connect::commands,
    dictation::commands,
    agent_settings::commands,
    brain::template_commands,
    brain::brief_commands,
    brain::folder_commands,
    brain::ai_source_commands,
    brain::ai_models_commands,
    brain::ai_trial_commands,
    brain::ask_commands,
    sync::setup_commands,
    sync::control_commands,
};

}  // namespace

std::vector<Command> gather(std::vector<Command> built) {
  std::unordered_set<std::string_view> answered;
  for (const auto& command : built) answered.insert(command.name);
  for (const auto& page_command : page_commands())
    if (!answered.contains(page_command.name)) built.push_back(not_available(page_command.name, page_command.mode));
  return built;
}

std::vector<Command> command_table() {
  std::vector<Command> built;
  for (Module module : kModules) std::ranges::move(module(), std::back_inserter(built));
  return gather(std::move(built));
}

}  // namespace corvane::commands
