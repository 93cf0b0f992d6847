#include "qarn_sync/entity_kind.hpp"

#include <algorithm>

#include <fmt/core.h>

#include "qarn_support/utf8.hpp"

namespace qarn_sync {
namespace {

constexpr std::string_view kVoiceColumns[] = {"nonce", "ciphertext"};

constexpr TableSpec one(std::string_view table, std::string_view key = "id") { return {table, key, key, {}, false}; }
constexpr TableSpec many(std::string_view table, std::string_view key, std::string_view order) {
  return {table, key, order, {}, true};
}

constexpr TableSpec kMeeting[] = {one("meetings")};
constexpr TableSpec kTranscript[] = {many("turns", "meeting_id", "start_ms, id"),
                                     many("words", "meeting_id", "track_kind, idx")};
constexpr TableSpec kMeetingSpeakers[] = {many("meeting_speakers", "meeting_id", "speaker_key")};
constexpr TableSpec kPerson[] = {one("people")};
constexpr TableSpec kPersonFact[] = {one("person_facts")};
constexpr TableSpec kFollowUp[] = {one("follow_ups")};
constexpr TableSpec kCollection[] = {one("collections")};
constexpr TableSpec kHandoffJob[] = {one("handoff_jobs")};
constexpr TableSpec kAgentRun[] = {one("agent_runs")};
constexpr TableSpec kAgentAction[] = {one("agent_actions")};
constexpr TableSpec kUpcomingMeetings[] = {many("upcoming_meetings", "supplied_by", "id")};
constexpr TableSpec kIdentityChange[] = {one("identity_changes")};
constexpr TableSpec kSpeakerEvidence[] = {one("speaker_evidence")};
constexpr TableSpec kMeetingBrief[] = {many("meeting_briefs", "meeting_id", "meeting_id")};
constexpr TableSpec kQuestion[] = {one("questions")};
constexpr TableSpec kMeetingImport[] = {
    many("meeting_imports", "meeting_id", "meeting_id"),
    many("import_sources", "meeting_id", "content_hash"),
    many("imported_turns", "meeting_id", "idx"),
    many("imported_speaker_labels", "meeting_id", "speaker_key"),
};
constexpr TableSpec kFollowUpOwnerName[] = {many("follow_up_owner_names", "follow_up_id", "follow_up_id")};
constexpr TableSpec kDictation[] = {one("dictations")};
constexpr TableSpec kDictationMarks[] = {many("dictation_marks", "meeting_id", "start_ms, end_ms, id")};
constexpr TableSpec kMeetingMark[] = {one("meeting_marks")};
constexpr TableSpec kVoiceSample[] = {{"voice_samples", "id", "id", kVoiceColumns, false}};
constexpr TableSpec kMeetingVoice[] = {{"cluster_embeddings", "meeting_id", "speaker_key", kVoiceColumns, true},
                                       many("speaker_spans", "meeting_id", "speaker_key"),
                                       many("meeting_voice_holds", "meeting_id", "track_kind")};
constexpr TableSpec kDeviceFreeSettings[] = {one("device_free_settings")};
constexpr TableSpec kTracks[] = {many("track_blobs", "meeting_id", "file")};

struct KindInfo {
  std::string_view name;
  std::span<const TableSpec> tables;
};

// In kind order: the enumeration's value is the index here.
constexpr KindInfo kKinds[kEntityKindCount] = {
    {"meeting", kMeeting},
    {"transcript", kTranscript},
    {"meeting_speakers", kMeetingSpeakers},
    {"person", kPerson},
    {"person_fact", kPersonFact},
    {"follow_up", kFollowUp},
    {"collection", kCollection},
    {"handoff_job", kHandoffJob},
    {"agent_run", kAgentRun},
    {"agent_action", kAgentAction},
    {"upcoming_meetings", kUpcomingMeetings},
    {"identity_change", kIdentityChange},
    {"speaker_evidence", kSpeakerEvidence},
    {"meeting_brief", kMeetingBrief},
    {"question", kQuestion},
    {"meeting_import", kMeetingImport},
    {"follow_up_owner_name", kFollowUpOwnerName},
    {"dictation", kDictation},
    {"dictation_marks", kDictationMarks},
    {"meeting_mark", kMeetingMark},
    {"voice_sample", kVoiceSample},
    {"meeting_voice", kMeetingVoice},
    {"device_free_settings", kDeviceFreeSettings},
    {"tracks", kTracks},
};

const KindInfo& info(EntityKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

bool short_collection_name(std::string_view id) {
  return !id.empty() && id.size() <= 64 &&
         std::ranges::all_of(id, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_'; });
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < text.size(); ++count) (void)qarn_support::next_code_point(text, pos);
  return count;
}

bool id_fits(EntityKind kind, std::string_view id) {
  switch (kind) {
    case EntityKind::Collection: return is_ulid(id) || short_collection_name(id);
    case EntityKind::UpcomingMeetings: {
      const auto chars = char_count(id);
      return chars >= 1 && chars <= 200;
    }
    case EntityKind::DeviceFreeSettings: return id == "settings";
    default: return is_ulid(id);
  }
}

}  // namespace

const std::array<EntityKind, kEntityKindCount>& all_entity_kinds() {
  static const auto kinds = [] {
    std::array<EntityKind, kEntityKindCount> out{};
    for (std::size_t i = 0; i < kEntityKindCount; ++i) out[i] = static_cast<EntityKind>(i);
    return out;
  }();
  return kinds;
}

std::string_view as_str(EntityKind kind) { return info(kind).name; }

std::optional<EntityKind> entity_kind_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kEntityKindCount; ++i)
    if (kKinds[i].name == name) return static_cast<EntityKind>(i);
  return std::nullopt;
}

std::span<const TableSpec> tables_of(EntityKind kind) { return info(kind).tables; }

Result<void> check_id(EntityKind kind, std::string_view id) {
  if (id_fits(kind, id)) return {};
  return std::unexpected(
      SyncError::protocol(fmt::format("an op for {} carries an id of the wrong shape", as_str(kind))));
}

}  // namespace qarn_sync
