// Reading meetings for agents: one meeting whole (speakers, turns, words
// when asked, follow-ups, summary, the audio files on this computer) and the
// filtered meeting list. Nothing here writes; each read takes the connection
// for one query, so another writer's commit can show between two of them.
#include <filesystem>
#include <set>
#include <unordered_map>

#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/followups.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_mcp/store/followup_views.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::Meeting;

// A stored mix of both tracks that no track row names.
constexpr const char* kMixFile = "mix.flac";
constexpr std::string_view kGpuEngine = "gpu:";

std::vector<TurnView> turn_views(const std::vector<qarn_core::repo::Turn>& turns,
                                 const std::vector<SpeakerView>& speakers) {
  std::unordered_map<std::string, std::string> names;
  for (const auto& speaker : speakers) names.emplace(speaker.key, speaker.name);
  std::vector<TurnView> out;
  out.reserve(turns.size());
  for (const auto& turn : turns) {
    TurnView view{.speaker_key = turn.speaker_key.value_or("unknown"),
                  .start_ms = turn.start_ms,
                  .end_ms = turn.end_ms,
                  .text = turn.text};
    auto name = names.find(view.speaker_key);
    view.speaker = name == names.end() ? view.speaker_key : name->second;
    out.push_back(std::move(view));
  }
  return out;
}

bool is_file(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

// The track files and the mix that are on this computer; a meeting whose
// folder cannot be named has none.
Result<std::vector<AudioFile>> audio_files(const CoreStore& store, const std::string& meeting_id) {
  std::vector<AudioFile> audio;
  auto folder = qarn_core::paths::meeting_dir_in(store.data_dir(), meeting_id);
  if (!folder) return audio;
  for (const auto& track : QARN_TRY(qarn_core::repo::TrackRepo(*store.db()).for_meeting(meeting_id))) {
    const auto path = *folder / track.file;
    if (is_file(path))
      audio.push_back({std::string(qarn_core::repo::to_text(track.kind)), qarn_support::lossy_utf8(path.string())});
  }
  if (const auto mix = *folder / kMixFile; is_file(mix)) audio.push_back({"mix", qarn_support::lossy_utf8(mix.string())});
  return audio;
}

qarn_core::Result<std::set<std::string>> all_day_follow_ups(const qarn_core::Db& db, const std::string& meeting_id) {
  return db.with_conn([&](qarn_core::Conn& conn) -> qarn_core::Result<std::set<std::string>> {
    std::set<std::string> ids;
    QARN_CHECK(conn.each("SELECT id FROM follow_ups WHERE meeting_id = ?1 AND due_all_day = 1", {meeting_id},
                         [&](const qarn_core::Row& row) { ids.insert(row.text(0)); }));
    return ids;
  });
}

std::optional<SummaryView> summary_view(std::optional<qarn_core::repo::SummaryFields> fields) {
  if (!fields || !fields->summary_md) return std::nullopt;
  return SummaryView{.format_label = std::move(fields->format_label),
                     .summary_markdown = std::move(*fields->summary_md),
                     .topics = std::move(fields->topics),
                     .written_by = std::move(fields->summary_agent)};
}

}  // namespace

Result<MeetingView> CoreStore::get_meeting(std::string_view meeting_id, bool words) const {
  const std::string id = normalize_id(meeting_id);
  const Meeting found = QARN_TRY(meeting(id));
  const qarn_core::repo::TranscriptRepo transcript(*db_);
  const auto turns = QARN_TRY(transcript.turns(id));
  const auto everybody = QARN_TRY(people());

  MeetingView view{
      .id = found.id,
      .title = found.title,
      .started_at = time::iso(found.started_at),
      .ended_at = time::iso_or_none(found.ended_at),
      .duration_ms = found.duration_ms,
      .source = std::string(qarn_core::repo::to_text(found.source)),
      .status = std::string(qarn_core::repo::to_text(found.status)),
      .error = found.error,
      .engine = found.engine,
      .upgraded = found.engine && found.engine->starts_with(kGpuEngine),
  };
  view.speakers = QARN_TRY(speakers(id, turns, everybody));
  view.turns = turn_views(turns, view.speakers);
  view.turn_count = turns.size();
  if (words) {
    std::vector<WordView> word_views;
    for (auto& word : QARN_TRY(transcript.words(id)))
      word_views.push_back({.speaker_key = std::move(word.speaker_key),
                            .start_ms = word.start_ms,
                            .end_ms = word.end_ms,
                            .text = std::move(word.text),
                            .conf = word.conf});
    view.words = std::move(word_views);
  }
  const auto all_day = QARN_TRY(all_day_follow_ups(*db_, id));
  for (const auto& follow_up : QARN_TRY(qarn_core::repo::FollowUpRepo(*db_).for_meeting(id)))
    view.follow_ups.push_back(followups::follow_up_view(follow_up, everybody, all_day.contains(follow_up.id)));
  view.summary = summary_view(QARN_TRY(qarn_core::repo::MeetingRepo(*db_).summary_fields(id)));
  view.audio = QARN_TRY(audio_files(*this, id));
  if (found.collection_id) view.collection = QARN_TRY(collection_ref(*found.collection_id));
  view.agent = QARN_TRY(qarn_core::repo::CollectionRepo(*db_).agent_name_for_meeting(id));
  return view;
}

Result<std::vector<MeetingItem>> CoreStore::list_meetings(const MeetingFilter& filter) const {
  std::unordered_map<std::string, std::string> collection_names;
  for (auto& collection : QARN_TRY(qarn_core::repo::CollectionRepo(*db_).list()))
    collection_names.emplace(std::move(collection.id), std::move(collection.name));
  const auto scope = QARN_TRY(scoped(filter));
  const auto everybody = QARN_TRY(people());
  const qarn_core::repo::TranscriptRepo transcript(*db_);
  const qarn_core::repo::MeetingRepo meetings(*db_);

  std::vector<MeetingItem> out;
  for (const auto& [meeting, open_follow_ups, person_match] : scope) {
    const auto turns = QARN_TRY(transcript.turns(meeting.id));
    const auto speaker_views = QARN_TRY(speakers(meeting.id, turns, everybody));
    const auto summary = QARN_TRY(meetings.summary_fields(meeting.id));

    MeetingItem item{
        .id = meeting.id,
        .title = meeting.title,
        .started_at = time::iso(meeting.started_at),
        .duration_ms = meeting.duration_ms,
        .source = std::string(qarn_core::repo::to_text(meeting.source)),
        .status = std::string(qarn_core::repo::to_text(meeting.status)),
    };
    if (meeting.collection_id)
      if (auto name = collection_names.find(*meeting.collection_id); name != collection_names.end())
        item.collection = name->second;
    for (const auto& speaker : speaker_views)
      if (speaker.state != "rejected") item.speakers.push_back(speaker.name);
    if (summary) {
      item.has_summary = summary->summary_md.has_value();
      item.format_label = summary->format_label;
      item.topics = summary->topics;
    }
    item.open_follow_ups = open_follow_ups;
    item.person_match = person_match;
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace qarn_mcp::store
