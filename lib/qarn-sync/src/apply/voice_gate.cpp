// Voice data is biometric: every device applies the consent rules to what
// arrives as it does to what it records itself. A person who keeps no voice
// gets no sample and no cached embedding, nor does a speaker under a consent
// hold or on a held track. Rows whose person, speaker or meeting has not
// arrived yet make the op wait (parked); data this device must not keep is
// left out, and the op still counts as applied so it is not tried again.
#include <sqlite3.h>

#include "apply/steps.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::apply {
namespace {

using nlohmann::json;

constexpr std::string_view kWaitsForSpeaker = "a voice sample waits for its speaker";
constexpr std::string_view kWaitsForPerson = "a voice sample waits for its person";
constexpr std::string_view kWaitsForMeeting = "voice data waits for its meeting";
constexpr std::string_view kWaitsForSpeakers = "voice data waits for its speakers";

// A wait travels as a foreign-key failure, so the apply parks it like any
// row that needs one that has not arrived.
SyncError voice_wait(std::string_view reason) {
  return SyncError(qarn_core::Error::sqlite(SQLITE_CONSTRAINT, SQLITE_CONSTRAINT_FOREIGNKEY, std::string(reason)));
}

std::string gate_text_member(const json& row, std::string_view name) {
  if (!row.is_object()) return {};
  const auto member = row.find(name);
  return member != row.end() && member->is_string() ? member->get<std::string>() : std::string();
}

// The rows a body holds for `table`; none when it carries no such list.
const json* gate_table_rows(const json& data, std::string_view table) {
  const auto tables = data.is_object() ? data.find("tables") : data.end();
  if (tables == data.end() || !tables->is_object()) return nullptr;
  const auto found = tables->find(table);
  return found != tables->end() && found->is_array() ? &*found : nullptr;
}

// "mic:0" is on the microphone track, "sys:1" on the system track, "mix:2"
// on the mixed one.
std::string_view track_kind_of(std::string_view speaker_key) {
  const auto prefix = speaker_key.substr(0, speaker_key.find(':'));
  if (prefix == "mic") return "mic";
  if (prefix == "sys") return "system";
  if (prefix == "mix") return "mixed";
  return "";
}

using Kept = std::optional<Body>;

Result<Kept> person_check(qarn_core::Conn& conn, const Op& op, std::string_view person_id) {
  const auto keeping = QARN_TRY(keeps_voice(conn, person_id));
  switch (keeping) {
    case VoiceKeeping::Keeps: return Kept(op.body);
    case VoiceKeeping::KeepsNone: return Kept();
    case VoiceKeeping::NoSuchPerson: break;
  }
  const bool deleted = QARN_TRY(deleted_here(conn, EntityKind::Person, person_id));
  if (deleted) return Kept();
  return std::unexpected(voice_wait(kWaitsForPerson));
}

Result<Kept> gate_voice_sample(qarn_core::Conn& conn, const Op& op) {
  const json* rows = gate_table_rows(*op.body.data(), "voice_samples");
  if (rows == nullptr || rows->empty()) return Kept(op.body);
  const json& row = rows->front();
  const auto owner_kind = gate_text_member(row, "owner_kind");
  const auto owner_id = gate_text_member(row, "owner_id");
  if (owner_kind == "person") return person_check(conn, op, owner_id);
  if (owner_kind != "identity") return Kept();
  const auto identity = QARN_TRY(conn.query_opt("SELECT person_id FROM identities WHERE id = ?1", {owner_id},
                                                [](const qarn_core::Row& r) { return r.opt_text(0); }));
  if (!identity) return std::unexpected(voice_wait(kWaitsForSpeaker));
  if (!*identity) return Kept(op.body);
  return person_check(conn, op, **identity);
}

Result<bool> speaker_missing(qarn_core::Conn& conn, std::string_view meeting_id, const json& row) {
  const auto present = QARN_TRY(conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM meeting_speakers WHERE meeting_id = ?1 AND speaker_key = ?2)",
      {meeting_id, gate_text_member(row, "speaker_key")}));
  return present == 0;
}

// The consent rules for one cached embedding, against this device's
// speakers, people and holds.
Result<bool> leave_out_embedding(qarn_core::Conn& conn, std::string_view meeting_id, const json& row,
                                 const std::vector<std::string>& hold_kinds) {
  const auto speaker_key = gate_text_member(row, "speaker_key");
  const auto track_kind = track_kind_of(speaker_key);
  const bool held = std::ranges::find(hold_kinds, track_kind) != hold_kinds.end();
  const auto leave_out = QARN_TRY(conn.query_int64(
      "SELECT CASE WHEN ms.speaker_key IS NULL THEN 1 WHEN ms.voice_hold = 1 OR p.keep_voice = 0 THEN 1 "
      "WHEN (?4 OR EXISTS (SELECT 1 FROM meeting_voice_holds h WHERE h.meeting_id = ?1 AND h.track_kind = ?3)) "
      "AND NOT (COALESCE(ms.state = 'confirmed', 0) AND COALESCE(p.keep_voice = 1, 0)) THEN 1 ELSE 0 END "
      "FROM (SELECT 1) one LEFT JOIN meeting_speakers ms ON ms.meeting_id = ?1 AND ms.speaker_key = ?2 "
      "LEFT JOIN identities i ON i.id = ms.identity_id "
      "LEFT JOIN people p ON p.id = COALESCE(ms.person_id, i.person_id)",
      {meeting_id, speaker_key, track_kind, held}));
  return leave_out != 0;
}

Result<Kept> gate_meeting_voice(qarn_core::Conn& conn, const Op& op) {
  const auto meeting =
      QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM meetings WHERE id = ?1)", {op.entity_id}));
  if (meeting == 0) {
    const bool deleted = QARN_TRY(deleted_here(conn, EntityKind::Meeting, op.entity_id));
    if (deleted) return Kept();
    return std::unexpected(voice_wait(kWaitsForMeeting));
  }

  const json& data = *op.body.data();
  std::vector<std::string> hold_kinds;
  if (const json* holds = gate_table_rows(data, "meeting_voice_holds"))
    for (const auto& hold : *holds)
      if (hold.is_object() && hold.contains("track_kind") && hold["track_kind"].is_string())
        hold_kinds.push_back(hold["track_kind"].get<std::string>());

  const json* embeddings = gate_table_rows(data, "cluster_embeddings");
  if (embeddings == nullptr) return Kept(op.body);

  // Before any speakers of the meeting arrived, an embedding cannot be told
  // from one whose speaker this device removed: wait for them.
  const auto speakers_version =
      QARN_TRY(outbox::version_named(conn, as_str(EntityKind::MeetingSpeakers), op.entity_id));
  if (!speakers_version) {
    for (const auto& row : *embeddings) {
      const bool missing = QARN_TRY(speaker_missing(conn, op.entity_id, row));
      if (missing) return std::unexpected(voice_wait(kWaitsForSpeakers));
    }
  }

  json kept = json::array();
  for (const auto& row : *embeddings) {
    const bool leave_out = QARN_TRY(leave_out_embedding(conn, op.entity_id, row, hold_kinds));
    if (leave_out) {
      qarn_log::info(kLogTarget, "sync: left out a cached voice embedding this device keeps no voice for");
      continue;
    }
    kept.push_back(row);
  }
  json filtered = data;
  filtered["tables"]["cluster_embeddings"] = std::move(kept);
  return Kept(Body::value(std::move(filtered)));
}

}  // namespace

Result<VoiceKeeping> keeps_voice(qarn_core::Conn& conn, std::string_view person_id) {
  const auto keep = QARN_TRY(conn.query_opt("SELECT keep_voice FROM people WHERE id = ?1", {person_id},
                                            [](const qarn_core::Row& row) { return row.int64(0); }));
  if (!keep) return VoiceKeeping::NoSuchPerson;
  return *keep != 0 ? VoiceKeeping::Keeps : VoiceKeeping::KeepsNone;
}

Result<std::optional<Body>> voice_gate(qarn_core::Conn& conn, const Op& op) {
  if (op.entity == EntityKind::VoiceSample) return gate_voice_sample(conn, op);
  return gate_meeting_voice(conn, op);
}

}  // namespace qarn_sync::apply
