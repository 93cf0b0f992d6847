// Every command the page may call, in the mode it runs in: the page's side
// of the command bridge, fixed by the front end. A name that no command
// module answers yet is still in the table and answers kNotAvailable in this
// mode, so the page sees its full surface from the start; a module that
// lands answers its names in place of these without anything here changing.
#include "corvane/entry/table.hpp"

namespace corvane::commands {
namespace {

constexpr Mode I = Mode::Immediate;
constexpr Mode A = Mode::Async;

constexpr PageCommand kPageCommands[] = {
    // Application shell
    {"get_settings", I}, {"set_settings", A}, {"audio_devices", A}, {"microphone_permission", A},
    {"notification_permission", A}, {"request_microphone_permission", A}, {"open_privacy_settings", A},
    {"startup_warnings", I}, {"finish_onboarding", A}, {"get_profile", I}, {"update_status", I},
    {"open_notification_settings", A}, {"capsule_panel", A},
    // Audio capture and recording
    {"recording_status", A}, {"start_recording", A}, {"stop_recording", A},
    // Speech engine breaker
    {"breaker_notice", I}, {"reset_breaker", I},
    // Speaker attribution
    {"merge_speakers", A}, {"redetect_speakers", A},
    // Voice identity and naming
    {"enroll_cancel", A}, {"enroll_start", A}, {"enroll_stop", A}, {"owner_default_name", I}, {"owner_status", A},
    // Meetings, tasks and people
    {"answer_question", A}, {"bulk_delete_meetings", A}, {"bulk_move_meetings", A}, {"bulk_tag_meetings", A},
    {"clips_for", A}, {"complete_task", A}, {"create_task", A}, {"delete_meeting", A}, {"delete_person", A},
    {"delete_task", A}, {"export_meeting", A}, {"export_tasks_csv", A}, {"get_meeting", A}, {"get_person", A},
    {"list_collections", A}, {"list_follow_ups", A}, {"list_meetings", A}, {"list_people", A}, {"list_questions", A},
    {"list_tasks", A}, {"list_upcoming_meetings", A}, {"meeting_marks", A}, {"meeting_tags", A}, {"meeting_words", A}, {"merge_people", A},
    {"person_tasks", A}, {"rename_meeting", A}, {"rename_speaker", A}, {"reorder_tasks", A}, {"search", A},
    {"set_collection_agent", A}, {"set_follow_up_state", A}, {"set_meeting_collection", A},
    {"set_meeting_starred", A}, {"set_meeting_tags", A}, {"set_task_state", A}, {"sidebar_counts", A},
    {"task_labels", A}, {"transcribe_again", A}, {"undo_auto", A}, {"update_person", A}, {"update_task", A},
    // Speech models
    {"models_choose", A}, {"models_download", A}, {"models_overview", A}, {"models_remove", A},
    // Imports
    {"import_pick_folder", A}, {"import_recording", A}, {"import_run", A}, {"import_scan", A}, {"pick_audio_file", A},
    {"pick_audio_files", A},
    // Call detection
    {"delete_mark", A}, {"detect_respond", A}, {"detect_status", A}, {"get_detect_settings", A}, {"list_marks", A},
    {"mark_moment", A}, {"open_main_window", A}, {"pause_detection", A}, {"request_notification_permission", A},
    {"set_always_on", A}, {"set_detect_settings", A}, {"set_recording_paused", A},
    // Dictation
    {"cancel_dictation", I}, {"check_dictation_shortcut", I}, {"clear_dictations", I}, {"copy_dictation", I},
    {"delete_dictation", I}, {"dictation_status", I}, {"get_dictation_settings", I}, {"list_dictations", I},
    {"open_dictation_permission_settings", I}, {"pause_dictation_shortcut", I}, {"request_dictation_permission", I},
    {"set_dictation_settings", I}, {"toggle_dictation", I},
    // Brain settings, Ask and brain commands
    {"ask_orvek", A}, {"delete_template", A}, {"get_ai_source", A}, {"get_brain_folder", A},
    {"get_default_template", A}, {"get_meeting_brief", A}, {"list_ai_models", A}, {"list_templates", A},
    {"open_brain_folder", A}, {"pick_brain_folder", A}, {"rebuild_brain_folder", A}, {"regenerate_summary", A},
    {"save_template", A}, {"set_ai_source", A}, {"set_brain_folder", A}, {"set_default_template", A},
    {"test_ai_source", A},
    // Agent hand-offs
    {"agent_model_options", A}, {"get_agent_profiles", I}, {"get_receipt", A}, {"install_agent_integration", A},
    {"list_agent_runs", A}, {"retry_handoff", A}, {"send_now", A}, {"set_agent_profile", A}, {"test_agent", A},
    // Agent app connections and setting requests
    {"answer_setting_request", A}, {"connect_agent_client", A}, {"disconnect_agent_client", A},
    {"list_agent_clients", A}, {"list_setting_requests", A},
    // Sync
    {"sync_add_device", A}, {"sync_cloud_recovery_code", A}, {"sync_cloud_use_recovery_code", A},
    {"sync_connect_cloud", A}, {"sync_connect_folder", A}, {"sync_connect_string", A}, {"sync_create_invite", A},
    {"sync_disconnect", A}, {"sync_download_recording", A}, {"sync_now", I}, {"sync_overview", A}, {"sync_pair", A},
    {"sync_pick_folder", A}, {"sync_pick_pairing_file", A}, {"sync_recovery_code", A}, {"sync_remove_device", A},
    {"sync_rename_device", A}, {"sync_set_recordings_mode", A}, {"sync_set_selection", A}, {"sync_set_up", A},
    {"sync_status", A}, {"sync_use_recovery_code", A},
    // Account sign-in
    {"get_account", A}, {"sign_in_cancel", A}, {"sign_in_poll", A}, {"sign_in_start", A}, {"sign_out", A},
    // Self-update
    {"check_for_update", A}, {"install_update_now", A},
};

}  // namespace

std::span<const PageCommand> page_commands() { return kPageCommands; }

}  // namespace corvane::commands
