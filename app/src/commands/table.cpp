// The command table: every name the page may call, in the mode it runs in.
// A command whose part of the app is not in this build yet is listed all the
// same and answers that it is not available, so the page sees the full
// surface from the start.
#include <array>
#include <nlohmann/json.hpp>

#include "corvane/commands/breaker.hpp"
#include "corvane/commands/bridge.hpp"
#include "corvane/commands/recording.hpp"
#include "corvane/warnings.hpp"

namespace corvane::commands {
namespace {

// Immediate commands; every other name is asynchronous.
constexpr std::array<std::string_view, 22> kImmediate = {
    "get_settings",       "startup_warnings",         "get_profile",
    "update_status",      "breaker_notice",           "reset_breaker",
    "owner_default_name", "cancel_dictation",         "check_dictation_shortcut",
    "clear_dictations",   "copy_dictation",           "delete_dictation",
    "dictation_status",   "get_dictation_settings",   "list_dictations",
    "open_dictation_permission_settings", "pause_dictation_shortcut", "request_dictation_permission",
    "set_dictation_settings", "toggle_dictation",     "get_agent_profiles",
    "sync_now",
};

constexpr std::array<std::string_view, 160> kNames = {
    // Application shell
    "get_settings", "set_settings", "audio_devices", "microphone_permission", "notification_permission",
    "request_microphone_permission", "open_privacy_settings", "startup_warnings", "finish_onboarding", "get_profile",
    "update_status", "open_notification_settings", "capsule_panel",
    // Audio capture and recording
    "recording_status", "start_recording", "stop_recording",
    // Speech engine breaker
    "breaker_notice", "reset_breaker",
    // Speaker attribution
    "merge_speakers", "redetect_speakers",
    // Voice identity and naming
    "enroll_cancel", "enroll_start", "enroll_stop", "owner_default_name", "owner_status",
    // Meetings, tasks and people
    "answer_question", "bulk_delete_meetings", "bulk_move_meetings", "bulk_tag_meetings", "clips_for",
    "complete_task", "create_task", "delete_meeting", "delete_person", "delete_task", "export_meeting",
    "export_tasks_csv", "get_meeting", "get_person", "list_collections", "list_follow_ups", "list_meetings",
    "list_people", "list_questions", "list_tasks", "list_upcoming_meetings", "meeting_marks", "meeting_tags",
    "merge_people", "person_tasks", "rename_meeting", "rename_speaker", "reorder_tasks", "search",
    "set_collection_agent", "set_follow_up_state", "set_meeting_collection", "set_meeting_starred",
    "set_meeting_tags", "set_task_state", "sidebar_counts", "task_labels", "undo_auto", "update_person",
    "update_task",
    // Speech models
    "models_choose", "models_download", "models_overview", "models_remove",
    // Imports
    "import_pick_folder", "import_recording", "import_run", "import_scan", "pick_audio_file", "pick_audio_files",
    // Call detection
    "delete_mark", "detect_respond", "detect_status", "get_detect_settings", "list_marks", "mark_moment",
    "open_main_window", "pause_detection", "request_notification_permission", "set_always_on",
    "set_detect_settings", "set_recording_paused",
    // Dictation
    "cancel_dictation", "check_dictation_shortcut", "clear_dictations", "copy_dictation", "delete_dictation",
    "dictation_status", "get_dictation_settings", "list_dictations", "open_dictation_permission_settings",
    "pause_dictation_shortcut", "request_dictation_permission", "set_dictation_settings", "toggle_dictation",
    // Brain settings, Ask and brain commands
    "ask_orvek", "delete_template", "get_ai_source", "get_brain_folder", "get_default_template",
    "get_meeting_brief", "list_ai_models", "list_templates", "open_brain_folder", "pick_brain_folder",
    "rebuild_brain_folder", "regenerate_summary", "save_template", "set_ai_source", "set_brain_folder",
    "set_default_template", "test_ai_source",
    // Agent hand-offs
    "agent_model_options", "get_agent_profiles", "get_receipt", "install_agent_integration", "list_agent_runs",
    "retry_handoff", "send_now", "set_agent_profile", "test_agent",
    // Agent app connections and setting requests
    "answer_setting_request", "connect_agent_client", "disconnect_agent_client", "list_agent_clients",
    "list_setting_requests",
    // Sync
    "sync_add_device", "sync_cloud_recovery_code", "sync_cloud_use_recovery_code", "sync_connect_cloud",
    "sync_connect_folder", "sync_connect_string", "sync_create_invite", "sync_disconnect",
    "sync_download_recording", "sync_now", "sync_overview", "sync_pair", "sync_pick_folder",
    "sync_pick_pairing_file", "sync_recovery_code", "sync_remove_device", "sync_rename_device",
    "sync_set_recordings_mode", "sync_set_selection", "sync_set_up", "sync_status", "sync_use_recovery_code",
    // Account sign-in
    "get_account", "sign_in_cancel", "sign_in_poll", "sign_in_start", "sign_out",
    // Self-update
    "check_for_update", "install_update_now",
};

Mode mode_of(std::string_view name) {
  for (auto immediate : kImmediate)
    if (immediate == name) return Mode::Immediate;
  return Mode::Async;
}

Reply startup_warnings(Call& call) {
  auto list = call.state<warnings::StartupWarnings>();
  if (!list) return std::unexpected(list.error());
  return nlohmann::json(warnings::startup_warnings(**list)).dump(-1, ' ', false,
                                                                 nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::vector<Command> command_table() {
  std::vector<Command> table;
  table.reserve(kNames.size());
  for (auto name : kNames) table.push_back(not_available(name, mode_of(name)));
  for (auto& command : table) {
    if (command.name == "startup_warnings") command.immediate = startup_warnings;
    if (command.name == "reset_breaker") command.immediate = breaker::reset_breaker;
    if (command.name == "breaker_notice") command.immediate = breaker::breaker_notice;
  }
  recording::install(table);
  return table;
}

}  // namespace corvane::commands
