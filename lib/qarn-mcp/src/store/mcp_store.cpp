#include "qarn_mcp/store/store.hpp"

namespace qarn_mcp::store {
namespace {

StoreError not_served() { return StoreError::failed("This store cannot do that."); }

}  // namespace

Result<std::vector<MeetingItem>> McpStore::list_meetings(const MeetingFilter&) const {
  return std::unexpected(not_served());
}

Result<std::vector<SearchItem>> McpStore::search_meetings(std::string_view, const MeetingFilter&, MatchIn,
                                                          const TranscriptPage&) const {
  return std::unexpected(not_served());
}

Result<MeetingView> McpStore::get_meeting(std::string_view, bool) const { return std::unexpected(not_served()); }

Result<SummaryResult> McpStore::write_summary(std::string_view, const SummaryInput&) const {
  return std::unexpected(not_served());
}

Result<EvidenceResult> McpStore::propose_speaker_evidence(std::string_view, const EvidenceInput&) const {
  return std::unexpected(not_served());
}

Result<Activity> McpStore::recent_activity(const ActivityQuery&) const { return std::unexpected(not_served()); }

Result<std::vector<PersonItem>> McpStore::list_people(std::string_view) const {
  return std::unexpected(not_served());
}

Result<PersonView> McpStore::get_person(std::string_view) const { return std::unexpected(not_served()); }

Result<PersonView> McpStore::update_person(std::string_view, const PersonUpdate&) const {
  return std::unexpected(not_served());
}

Result<std::vector<UpcomingItem>> McpStore::set_upcoming_meetings(std::string_view,
                                                                  const std::vector<UpcomingInput>&) const {
  return std::unexpected(not_served());
}

Result<MeetingUpdateResult> McpStore::update_meeting(std::string_view, const MeetingUpdate&) const {
  return std::unexpected(not_served());
}

Result<std::vector<CollectionItem>> McpStore::list_collections() const { return std::unexpected(not_served()); }

Result<std::vector<std::string>> McpStore::add_follow_ups(std::string_view, std::string_view,
                                                          const std::vector<followups::FollowUpItem>&) const {
  return std::unexpected(not_served());
}

Result<std::vector<HandoffItem>> McpStore::list_handoffs(const std::optional<qarn_core::repo::HandoffState>&,
                                                         const std::optional<std::string>&) const {
  return std::unexpected(not_served());
}

Result<HandoffView> McpStore::get_handoff(std::string_view, std::string_view,
                                          const std::optional<std::string>&) const {
  return std::unexpected(not_served());
}

Result<std::vector<std::string>> McpStore::log_actions(std::string_view, std::string_view,
                                                       const std::vector<ActionInput>&) const {
  return std::unexpected(not_served());
}

Result<HandoffView> McpStore::complete_handoff(std::string_view, std::string_view, bool,
                                               const std::optional<std::string>&,
                                               const std::optional<std::string>&) const {
  return std::unexpected(not_served());
}

Result<std::vector<followups::FollowUpListItem>> McpStore::list_follow_ups(const followups::FollowUpQuery&) const {
  return std::unexpected(not_served());
}

Result<followups::FollowUpListItem> McpStore::update_follow_up(std::string_view,
                                                               const followups::FollowUpChange&) const {
  return std::unexpected(not_served());
}

Result<tasks::TaskList> McpStore::list_tasks(const tasks::TaskFilter&) const { return std::unexpected(not_served()); }

Result<tasks::TaskItem> McpStore::create_task(std::string_view, const tasks::TaskInput&) const {
  return std::unexpected(not_served());
}

Result<tasks::TaskItem> McpStore::update_task(std::string_view, const tasks::TaskChange&) const {
  return std::unexpected(not_served());
}

Result<tasks::TaskOutcome> McpStore::complete_task(std::string_view, std::string_view) const {
  return std::unexpected(not_served());
}

Result<tasks::TaskOutcome> McpStore::set_task_state(std::string_view, std::string_view,
                                                    const tasks::FollowUpState&) const {
  return std::unexpected(not_served());
}

Result<tasks::PersonCommitments> McpStore::person_commitments(std::string_view) const {
  return std::unexpected(not_served());
}

Result<SettingValues> McpStore::setting_values() const { return std::unexpected(not_served()); }

Result<SettingRequestView> McpStore::request_setting(std::string_view, const NewSettingRequest&) const {
  return std::unexpected(not_served());
}

Result<std::vector<SettingRequestView>> McpStore::setting_requests(std::string_view, std::size_t) const {
  return std::unexpected(not_served());
}

}  // namespace qarn_mcp::store
