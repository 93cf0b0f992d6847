// What an agent writes about a meeting: its summary, and changes to its
// title, format label, topics and collection. A summary names its author in
// the meeting's own columns; any other change leaves a receipt among the
// meeting's agent actions, written in the change's transaction.
#include <fmt/core.h>

#include "qarn_core/db/json_text.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::Conn;

struct StoredDetails {
  std::optional<std::string> title;
  std::optional<std::string> format_label;
  std::vector<std::string> topics;  // NULL or not a list reads as none
  std::optional<std::string> collection_id;
};

bool differs(const std::optional<std::string>& given, const std::optional<std::string>& stored) {
  return given && (!stored || *stored != *given);
}

// The names of the given values that differ from the stored ones, in the
// order the receipt lists them.
std::vector<std::string> changed_fields(const MeetingUpdate& update, const std::optional<std::string>& collection_id,
                                        const StoredDetails& stored) {
  std::vector<std::string> changed;
  if (differs(update.title, stored.title)) changed.emplace_back("title");
  if (differs(update.format_label, stored.format_label)) changed.emplace_back("format label");
  if (update.topics && *update.topics != stored.topics) changed.emplace_back("topics");
  if (differs(collection_id, stored.collection_id)) changed.emplace_back("collection");
  return changed;
}

struct DetailsChange {
  const MeetingUpdate& update;
  const std::optional<std::string>& topics_json;
  const std::optional<std::string>& collection_id;
  std::string_view agent;
  std::int64_t now = 0;
};

// The body of `update_meeting`'s transaction; false when the meeting is gone.
qarn_core::Result<bool> update_details(Conn& conn, const std::string& meeting_id, const DetailsChange& change) {
  auto stored = QARN_TRY(conn.query_opt(
      "SELECT title, format_label, topics, collection_id FROM meetings WHERE id = ?1", {meeting_id},
      [](const qarn_core::Row& row) {
        StoredDetails details{.title = row.opt_text(0), .format_label = row.opt_text(1),
                              .collection_id = row.opt_text(3)};
        if (auto topics = row.opt_text(2))
          details.topics = qarn_core::parse_json_string_array(*topics).value_or(std::vector<std::string>{});
        return details;
      }));
  if (!stored) return false;
  QARN_CHECK(conn.execute(
      "UPDATE meetings SET title = COALESCE(?2, title), format_label = COALESCE(?3, format_label), "
      "topics = COALESCE(?4, topics), collection_id = COALESCE(?5, collection_id), updated_at = ?6 WHERE id = ?1",
      {meeting_id, change.update.title, change.update.format_label, change.topics_json, change.collection_id,
       change.now}));
  const auto changed = changed_fields(change.update, change.collection_id, *stored);
  if (!changed.empty()) {
    QARN_CHECK(record_receipt(conn, {.description = fmt::format("Changed the meeting {}", and_list(changed)),
                                     .reference = fmt::format("meeting:{}", meeting_id),
                                     .author = std::string(change.agent),
                                     .meeting_id = meeting_id,
                                     .time_ms = change.now}));
  }
  return true;
}

// The collection asked for, checked against the meeting's filing.
struct ChosenCollection {
  std::optional<std::string> id;  // none: the meeting stays where it is
  bool created = false;
};

Result<ChosenCollection> choose_collection(const CoreStore& store, const qarn_core::repo::Meeting& meeting,
                                           const std::optional<std::string>& wanted) {
  if (!wanted) return ChosenCollection{};
  auto [id, created] = QARN_TRY(store.refine_collection(meeting.collection_id, *wanted));
  return ChosenCollection{std::move(id), created};
}

}  // namespace

Result<SummaryResult> CoreStore::write_summary(std::string_view agent, const SummaryInput& input) const {
  const std::string id = normalize_id(input.meeting_id);
  const auto found = QARN_TRY(meeting(id));
  const auto chosen = QARN_TRY(choose_collection(*this, found, input.collection));
  const qarn_core::repo::SummaryFields fields{.summary_md = input.summary_markdown,
                                              .format_label = input.format_label,
                                              .summary_agent = std::string(agent),
                                              .topics = input.topics};
  QARN_CHECK(qarn_core::repo::MeetingRepo(*db_).write_agent_summary(id, input.title, fields, chosen.id));

  auto written = QARN_TRY(meeting(id));
  std::optional<CollectionRef> collection;
  if (written.collection_id) collection = QARN_TRY(collection_ref(*written.collection_id));
  return SummaryResult{.meeting_id = id, .title = input.title, .collection = std::move(collection),
                       .created_collection = chosen.created};
}

Result<MeetingUpdateResult> CoreStore::update_meeting(std::string_view agent, const MeetingUpdate& update) const {
  const std::string id = normalize_id(update.meeting_id);
  const auto found = QARN_TRY(meeting(id));
  const auto chosen = QARN_TRY(choose_collection(*this, found, update.collection));
  std::optional<std::string> topics_json;
  if (update.topics) topics_json = qarn_core::to_json_string_array(*update.topics);

  const DetailsChange change{.update = update, .topics_json = topics_json, .collection_id = chosen.id,
                             .agent = agent, .now = clock_->now_ms()};
  const bool updated =
      QARN_TRY(db_->with_tx([&](Conn& conn) { return update_details(conn, id, change); }));
  if (!updated) {
    return std::unexpected(meeting_not_found(id));
  }

  auto stored = QARN_TRY(meeting(id));
  auto summary = QARN_TRY(qarn_core::repo::MeetingRepo(*db_).summary_fields(id));
  std::optional<CollectionRef> collection;
  if (stored.collection_id) collection = QARN_TRY(collection_ref(*stored.collection_id));
  MeetingUpdateResult result{.meeting_id = id, .title = stored.title, .collection = std::move(collection),
                             .created_collection = chosen.created};
  if (summary) {
    result.format_label = std::move(summary->format_label);
    result.topics = std::move(summary->topics);
  }
  return result;
}

}  // namespace qarn_mcp::store
