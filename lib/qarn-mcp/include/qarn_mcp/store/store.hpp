// The agent store: the one way the MCP tools reach the library. Every tool
// handler calls one operation of `McpStore`; `CoreStore` carries them out on
// the library database. Two kinds of caller hold a store: the `corvane mcp`
// server, which opens one per process, and the desktop program's hand-off
// runners, which build one over their own connection with the constructor
// and the three builders.
//
// The store keeps no cache: every operation reads the library afresh, since
// the desktop program writes the same database between two calls.
#pragma once

#include <cstdint>
#include <chrono>
#include <filesystem>
#include <map>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_mcp/store/activity.hpp"
#include "qarn_mcp/store/error.hpp"
#include "qarn_mcp/store/inputs.hpp"
#include "qarn_mcp/store/views.hpp"
#include "qarn_mcp/store/setting_requests.hpp"
#include "qarn_mcp/store/setting_values.hpp"
#include "qarn_mcp/store/followups.hpp"
#include "qarn_mcp/store/handoffs.hpp"
#include "qarn_mcp/store/lookup.hpp"
#include "qarn_mcp/store/tasks.hpp"
#include "qarn_mcp/store/task_inputs.hpp"

namespace qarn_core {
class JobLease;
class WallClock;
}  // namespace qarn_core

namespace qarn_mcp::store {

// Held shared by the MCP server and the agent loop, which call it from
// several threads at once: an implementation must allow that. No operation
// needs the store exclusively, so all of them take it as const.
//
// Every operation answers "This store cannot do that." unless the
// implementation overrides it, so a test double names only what it serves.
class McpStore {
 public:
  virtual ~McpStore() = default;

  // Newest first, at most the filter's limit.
  virtual Result<std::vector<MeetingItem>> list_meetings(const MeetingFilter& filter) const;
  // Meeting hits (title or summary) first, then transcript hits from the
  // page's, at most the filter's limit together.
  virtual Result<std::vector<SearchItem>> search_meetings(std::string_view query, const MeetingFilter& filter,
                                                          MatchIn match_in, const TranscriptPage& page = {}) const;
  // Every turn; the words only when asked for.
  virtual Result<MeetingView> get_meeting(std::string_view meeting_id, bool words) const;
  virtual Result<SummaryResult> write_summary(std::string_view agent, const SummaryInput& input) const;
  virtual Result<EvidenceResult> propose_speaker_evidence(std::string_view agent, const EvidenceInput& input) const;
  virtual Result<std::vector<PersonItem>> list_people(std::string_view query) const;
  virtual Result<PersonView> get_person(std::string_view person_id) const;
  virtual Result<PersonView> update_person(std::string_view agent, const PersonUpdate& update) const;
  // Replaces the upcoming meetings `supplier` gave before with these.
  virtual Result<std::vector<UpcomingItem>> set_upcoming_meetings(std::string_view supplier,
                                                                  const std::vector<UpcomingInput>& events) const;
  virtual Result<MeetingUpdateResult> update_meeting(std::string_view agent, const MeetingUpdate& update) const;
  // Every collection once, parents before their children.
  virtual Result<std::vector<CollectionItem>> list_collections() const;
  // What changed since the query's moment, oldest first.
  virtual Result<Activity> recent_activity(const ActivityQuery& query) const;
  // Settings: what an agent may see of them, its requests to change one and
  // its own recent requests, newest first.
  virtual Result<SettingValues> setting_values() const;
  virtual Result<SettingRequestView> request_setting(std::string_view agent,
                                                     const NewSettingRequest& request) const;
  virtual Result<std::vector<SettingRequestView>> setting_requests(std::string_view agent,
                                                                   std::size_t limit) const;

  // Files new follow-ups for the meeting, or corrects ones already filed
  // for it; the ids in the items' order.
  virtual Result<std::vector<std::string>> add_follow_ups(std::string_view agent, std::string_view meeting_id,
                                                          const std::vector<followups::FollowUpItem>& items) const;
  virtual Result<std::vector<followups::FollowUpListItem>> list_follow_ups(
      const followups::FollowUpQuery& query) const;
  virtual Result<followups::FollowUpListItem> update_follow_up(std::string_view agent,
                                                               const followups::FollowUpChange& change) const;

  // Tasks: the user's task list, what an agent adds and changes in it, and
  // what is open between the user and one person.
  virtual Result<tasks::TaskList> list_tasks(const tasks::TaskFilter& filter) const;
  virtual Result<tasks::TaskItem> create_task(std::string_view agent, const tasks::TaskInput& input) const;
  virtual Result<tasks::TaskItem> update_task(std::string_view agent, const tasks::TaskChange& change) const;
  // A repeating task moves on to its next date and stays open.
  virtual Result<tasks::TaskOutcome> complete_task(std::string_view agent, std::string_view task_id) const;
  virtual Result<tasks::TaskOutcome> set_task_state(std::string_view agent, std::string_view task_id,
                                                    const tasks::FollowUpState& state) const;
  virtual Result<tasks::PersonCommitments> person_commitments(std::string_view person) const;

  // Hand-off jobs: the queue, claiming and reading one, what the agent did
  // for a meeting, and finishing the job as done (failed false) or failed.
  virtual Result<std::vector<HandoffItem>> list_handoffs(const std::optional<qarn_core::repo::HandoffState>& state,
                                                         const std::optional<std::string>& agent_filter) const;
  virtual Result<HandoffView> get_handoff(std::string_view agent, std::string_view job_id,
                                          const std::optional<std::string>& claim) const;
  virtual Result<std::vector<std::string>> log_actions(std::string_view agent, std::string_view meeting_id,
                                                       const std::vector<ActionInput>& actions) const;
  virtual Result<HandoffView> complete_handoff(std::string_view agent, std::string_view job_id, bool failed,
                                               const std::optional<std::string>& note,
                                               const std::optional<std::string>& claim) const;
};

// A meeting filter with its collection and person resolved, as the scope
// queries bind it.
struct ScopeFilter {
  std::optional<std::int64_t> since;
  std::optional<std::int64_t> until;
  std::optional<std::string> collection_ids;  // a JSON array
  std::optional<std::string> person_id;
  std::optional<bool> has_open_follow_ups;
};

// One meeting a filter keeps, with what the meeting list shows of it.
struct ScopedMeeting {
  qarn_core::repo::Meeting meeting;
  std::uint32_t open_follow_ups = 0;
  // With a person filter: "confirmed" or "auto".
  std::optional<std::string> person_match;
};

// A meeting's speaker rows by speaker key.
using SpeakerRows = std::map<std::string, qarn_core::repo::SpeakerRow>;

class CoreStore final : public McpStore {
 public:
  // Over a database that is already open: no claim, a `LocalLease`, the
  // system clock and no device name.
  CoreStore(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir);

  // The library "corvane.db" in `data_dir`, which must exist (nothing is
  // created), with the device name of the `settings.json` beside it. A
  // settings file that is missing, unreadable or without a text
  // `device_name` leaves the name empty; only the database can fail.
  static qarn_core::Result<CoreStore> open(const std::filesystem::path& data_dir);

  // The claim an agent presented, trimmed; a blank text means none. Replaces
  // an earlier claim.
  CoreStore with_claim(std::string_view claim) &&;
  CoreStore with_clock(std::shared_ptr<const qarn_core::WallClock> clock) &&;
  CoreStore with_lease(std::shared_ptr<qarn_core::JobLease> lease) &&;
  // The label recorded with the agent runs this store starts.
  CoreStore with_device_name(std::string name) &&;
  // How long a free setting request waits for the desktop program to apply
  // it (none by default; `corvane mcp` waits 6 seconds), and how the wait
  // sleeps between two reads of the request.
  using Sleeper = std::function<void(std::chrono::milliseconds)>;
  CoreStore with_apply_wait(std::chrono::milliseconds wait, Sleeper sleep = {}) &&;

  const std::filesystem::path& data_dir() const { return data_dir_; }
  // Recorded with the agent runs that hand-offs start.
  const std::string& device_name() const { return device_name_; }
  const std::optional<qarn_core::repo::ClaimToken>& claim() const { return claim_; }
  const std::shared_ptr<qarn_core::Db>& db() const { return db_; }
  const std::shared_ptr<qarn_core::JobLease>& lease() const { return lease_; }
  const std::shared_ptr<const qarn_core::WallClock>& clock() const { return clock_; }

  // The meeting with this id as given; none is NotFound with a sentence that
  // points the agent at the tools that find meetings.
  Result<qarn_core::repo::Meeting> meeting(std::string_view id) const;

  // Meetings and collections.
  Result<std::vector<MeetingItem>> list_meetings(const MeetingFilter& filter) const override;
  // `search` over this store's database.
  Result<std::vector<SearchItem>> search_meetings(std::string_view query, const MeetingFilter& filter,
                                                  MatchIn match_in, const TranscriptPage& page = {}) const override;
  Result<MeetingView> get_meeting(std::string_view meeting_id, bool words) const override;
  Result<SummaryResult> write_summary(std::string_view agent, const SummaryInput& input) const override;
  Result<MeetingUpdateResult> update_meeting(std::string_view agent, const MeetingUpdate& update) const override;
  Result<std::vector<CollectionItem>> list_collections() const override;
  Result<Activity> recent_activity(const ActivityQuery& query) const override;
  // The changes of these kinds in the window, by time, then kind, then id.
  Result<std::vector<ActivityEvent>> events(std::span<const ActivityKind> kinds, const ActivityWindow& window) const;
  Result<std::vector<UpcomingItem>> set_upcoming_meetings(std::string_view supplier,
                                                          const std::vector<UpcomingInput>& events) const override;
  Result<std::vector<SearchItem>> search(std::string_view query, const MeetingFilter& filter, MatchIn match_in,
                                         const TranscriptPage& page = {}) const;

  // People.
  Result<EvidenceResult> propose_speaker_evidence(std::string_view agent, const EvidenceInput& input) const override;
  Result<std::vector<PersonItem>> list_people(std::string_view query) const override;
  Result<PersonView> get_person(std::string_view person_id) const override;
  Result<PersonView> update_person(std::string_view agent, const PersonUpdate& update) const override;

  // For one person: meeting id to "confirmed" (a speaker there is the person
  // as owner or confirmed) or "auto" (only a voice match nobody confirmed).
  Result<std::map<std::string, std::string>> person_matches(const std::string& person_id) const;
  // The same for one meeting; none where the person was not heard.
  Result<std::optional<std::string>> person_match(const std::string& person_id, const std::string& meeting_id) const;
  // The filter with its collection and person resolved. `narrowed` names
  // what it narrows ("search") in the sentence for collection ids that
  // cannot be written as JSON.
  Result<ScopeFilter> scope_filter(const MeetingFilter& filter, std::string_view narrowed) const;
  // The meetings a filter keeps, newest first (equal starts larger id
  // first), at most its limit.
  Result<std::vector<ScopedMeeting>> scoped(const MeetingFilter& filter) const;
  // The ids of every meeting the filter keeps, newest first, as a JSON array.
  Result<std::string> scope_ids(const ScopeFilter& filter) const;
  // The collection with its top-level name; none for an unknown id.
  Result<std::optional<CollectionRef>> collection_ref(const std::string& collection_id) const;
  // The collection id for a reference by exact id, else by name (ASCII case
  // ignored).
  Result<std::string> collection_id(std::string_view reference) const;
  // Where an agent may file a meeting: its own top-level collection, one
  // below it, or a new child of it (true: made now). A meeting not filed yet,
  // or a collection under another top-level collection, is refused.
  Result<std::pair<std::string, bool>> refine_collection(const std::optional<std::string>& current_collection_id,
                                                         std::string_view wanted) const;
  Result<SpeakerRows> speaker_rows(const std::string& meeting_id) const;
  // The speakers of a meeting as agents see them, by ordinal.
  Result<std::vector<SpeakerView>> speakers(const std::string& meeting_id,
                                            const std::vector<qarn_core::repo::Turn>& turns,
                                            const PeopleMap& people) const;
  // Settings.
  Result<SettingValues> setting_values() const override;
  Result<SettingRequestView> request_setting(std::string_view agent,
                                             const NewSettingRequest& request) const override;
  Result<std::vector<SettingRequestView>> setting_requests(std::string_view agent,
                                                           std::size_t limit) const override;

  // People and collections as agents name them.
  Result<PeopleMap> people() const;
  // By id (normalised), else by name (trimmed, ASCII case ignored), else
  // "me" for the user.
  Result<PersonLookup> lookup_person(std::string_view reference) const;
  // For the person filters of the reading tools: a reference that finds
  // nobody is NotFound.
  Result<std::string> filter_person(std::string_view reference) const;
  // For the owner of a follow-up or task being written: a reference that
  // finds nobody is Invalid, its sentence naming `argument`.
  Result<std::string> resolve_person(std::string_view reference, std::string_view argument = "owner") const;
  // The collection named or given by id, and every collection below it.
  Result<std::set<std::string>> collection_and_below(std::string_view reference) const;

  // Follow-ups.
  Result<std::vector<std::string>> add_follow_ups(std::string_view agent, std::string_view meeting_id,
                                                  const std::vector<followups::FollowUpItem>& items) const override;
  Result<std::vector<followups::FollowUpListItem>> list_follow_ups(
      const followups::FollowUpQuery& query) const override;
  Result<followups::FollowUpListItem> update_follow_up(std::string_view agent,
                                                       const followups::FollowUpChange& change) const override;
  // The follow-up list with `clauses` appended to its WHERE (which ends in
  // "1 = 1"), each "?" taking the next of `values`.
  Result<std::vector<followups::FollowUpListItem>> follow_ups_where(
      std::string_view clauses, const std::vector<followups::QueryValue>& values) const;
  // Applies the change to the follow-up `id` (normalised) and writes its
  // receipt, in one transaction; false when the follow-up is not there.
  // `owner` is the resolved owner, in place of the change's reference.
  qarn_core::Result<bool> change_follow_up(const std::string& id, const followups::FollowUpChange& change,
                                           const followups::Patch<std::string>& owner, std::string_view agent) const;
  // Makes a due the follow-up has stand for its whole day; one without a
  // due, or no follow-up, stays as it is.
  qarn_core::Result<void> mark_all_day(const std::string& follow_up_id) const;

  // Hand-off jobs (handoffs.cpp, handoff_complete.cpp, handoff_views.cpp).
  Result<std::vector<HandoffItem>> list_handoffs(const std::optional<qarn_core::repo::HandoffState>& state,
                                                 const std::optional<std::string>& agent_filter) const override;
  Result<HandoffView> get_handoff(std::string_view agent, std::string_view job_id,
                                  const std::optional<std::string>& claim) const override;
  Result<std::vector<std::string>> log_actions(std::string_view agent, std::string_view meeting_id,
                                               const std::vector<ActionInput>& actions) const override;
  Result<HandoffView> complete_handoff(std::string_view agent, std::string_view job_id, bool failed,
                                       const std::optional<std::string>& note,
                                       const std::optional<std::string>& claim) const override;
  Result<HandoffItem> handoff_item(const qarn_core::repo::HandoffJob& job) const;
  // Without a claim; get_handoff sets it after a claim.
  Result<HandoffView> handoff_view(const qarn_core::repo::HandoffJob& job) const;

  // Tasks as agents see them, in the same order. Reads the people and the
  // collections once each, and only when a task names one, and every
  // meeting once however many tasks share it.
  Result<std::vector<tasks::TaskItem>> task_items(const std::vector<qarn_core::repo::Task>& tasks,
                                                  std::int64_t now_ms) const;

  // Tasks.
  Result<tasks::TaskList> list_tasks(const tasks::TaskFilter& filter) const override;
  Result<tasks::TaskItem> create_task(std::string_view agent, const tasks::TaskInput& input) const override;
  Result<tasks::TaskItem> update_task(std::string_view agent, const tasks::TaskChange& change) const override;
  Result<tasks::TaskOutcome> complete_task(std::string_view agent, std::string_view task_id) const override;
  Result<tasks::TaskOutcome> set_task_state(std::string_view agent, std::string_view task_id,
                                            const tasks::FollowUpState& state) const override;
  Result<tasks::PersonCommitments> person_commitments(std::string_view person) const override;
  // One task as agents see it, overdue judged by the clock.
  Result<tasks::TaskItem> task_item(const qarn_core::repo::Task& task) const;
  // The owner or for-person a task names; `argument` is the tool argument
  // that gave the reference, for the sentence when nobody has that name.
  Result<std::string> task_person(std::string_view argument, std::string_view reference) const;
  // `next_due` is set when completing moved a repeating task on.
  Result<tasks::TaskOutcome> task_outcome(const qarn_core::repo::Task& task,
                                          const std::optional<tasks::Due>& next_due) const;
  // complete_task, and set_task_state with done.
  Result<tasks::TaskOutcome> task_complete(std::string_view agent, std::string_view task_id) const;
  // A receipt for a change already saved, in a transaction of its own.
  Result<void> task_receipt(std::string_view agent, const qarn_core::repo::Task& task,
                            std::string_view description) const;

 private:
  std::filesystem::path data_dir_;
  std::string device_name_;
  std::optional<qarn_core::repo::ClaimToken> claim_;
  std::shared_ptr<qarn_core::Db> db_;
  std::shared_ptr<qarn_core::JobLease> lease_;
  std::shared_ptr<const qarn_core::WallClock> clock_;
  std::chrono::milliseconds apply_wait_{0};
  Sleeper sleep_;
};

}  // namespace qarn_mcp::store
