#include "pipeline/speakers/speaker_rows.hpp"

#include <variant>

namespace qarn_core::pipeline::speakers {

using qarn_identity::assign::Decision;

Channel channel_of(repo::TrackKind kind) {
  switch (kind) {
    case repo::TrackKind::Mic: return Channel::Mic;
    case repo::TrackKind::System: return Channel::System;
    case repo::TrackKind::Mixed: return Channel::Mixed;
  }
  return Channel::Mixed;
}

namespace {

Result<std::optional<std::int64_t>> keep_voice_column(Conn& conn, std::string_view person_id) {
  return conn.query_opt("SELECT keep_voice FROM people WHERE id = ?1", {person_id},
                        [](const Row& row) { return row.int64(0); });
}

}  // namespace

Result<bool> voice_kept_off(Conn& conn, std::string_view person_id) {
  auto keep = QARN_TRY(keep_voice_column(conn, person_id));
  return keep.has_value() && *keep == 0;
}

Result<bool> keeps_voice(Conn& conn, std::string_view person_id) {
  auto keep = QARN_TRY(keep_voice_column(conn, person_id));
  return keep.has_value() && *keep == 1;
}

Result<std::optional<std::string>> linked_person(Conn& conn, std::string_view identity_id) {
  auto person = QARN_TRY(conn.query_opt("SELECT person_id FROM identities WHERE id = ?1", {identity_id},
                                        [](const Row& row) { return row.opt_text(0); }));
  if (!person) return std::optional<std::string>{};
  return std::move(*person);
}

const OwnerRef* existing_owner(const Assignment& assignment) {
  if (!assignment.assignee) return nullptr;
  return std::get_if<OwnerRef>(&assignment.assignee->target);
}

Result<bool> is_named_identity(Conn& conn, const Assignment& assignment) {
  const OwnerRef* owner = existing_owner(assignment);
  if (!owner || owner->is_person()) return false;
  auto person = QARN_TRY(linked_person(conn, owner->id()));
  return person.has_value();
}

bool is_owner_on_mixed(const Assignment& assignment, Channel channel, const std::optional<std::string>& library_owner) {
  if (channel != Channel::Mixed || !library_owner) return false;
  const OwnerRef* owner = existing_owner(assignment);
  return owner && owner->is_person() && owner->id() == *library_owner;
}

Result<qarn_identity::questions::Recurrence> recurrence(Conn& conn, std::string_view meeting_id,
                                                        std::span<const Assignment> assignments) {
  qarn_identity::questions::Recurrence counts;
  for (const auto& assignment : assignments) {
    const OwnerRef* owner = existing_owner(assignment);
    if (!owner) continue;
    const char* sql = owner->is_person()
                          ? "SELECT COUNT(DISTINCT meeting_id) FROM meeting_speakers WHERE meeting_id != ?1 AND "
                            "person_id = ?2"
                          : "SELECT COUNT(DISTINCT meeting_id) FROM meeting_speakers WHERE meeting_id != ?1 AND "
                            "identity_id = ?2";
    const auto n = QARN_TRY(conn.query_int64(sql, {meeting_id, owner->id()}));
    counts[*owner] = static_cast<std::uint32_t>(n);
  }
  return counts;
}

namespace {

repo::SpeakerState person_state(const Assignment& assignment, const std::string& person,
                                const std::optional<std::string>& library_owner) {
  if (assignment.decision != Decision::Decided) return repo::SpeakerState::Suggested;
  return library_owner && *library_owner == person ? repo::SpeakerState::Owner : repo::SpeakerState::Auto;
}

}  // namespace

Result<repo::SpeakerRow> speaker_row(Conn& conn, const RowFacts& facts) {
  const Assignment& assignment = facts.assignment;
  repo::SpeakerRow row;
  row.meeting_id = std::string(facts.meeting_id);
  row.speaker_key = assignment.speaker_key;
  row.track_kind = facts.kind;
  row.score = assignment.score;
  row.margin = assignment.margin;
  row.speech_ms = static_cast<std::int64_t>(assignment.speech_ms);
  row.state = repo::SpeakerState::Unknown;

  if (assignment.decision == Decision::Short) {
    row.state = repo::SpeakerState::Short;
    if (facts.owner && !facts.owner->is_person()) row.identity_id = facts.owner->id();
  } else if (facts.owner && facts.owner->is_person()) {
    row.person_id = facts.owner->id();
    row.state = person_state(assignment, facts.owner->id(), facts.library_owner);
  } else if (facts.owner) {
    row.identity_id = facts.owner->id();
    auto person = QARN_TRY(linked_person(conn, facts.owner->id()));
    if (person) {
      row.state = person_state(assignment, *person, facts.library_owner);
      row.person_id = std::move(person);
    }
  }

  // A speaker that lost its identity in this run keeps the earlier one, as
  // long as that identity does not name somebody else.
  if (!row.identity_id && facts.earlier && facts.earlier->identity) {
    const EarlierIdentity& identity = *facts.earlier->identity;
    if (!identity.person_id || identity.person_id == row.person_id) row.identity_id = identity.id;
  }
  return row;
}

}  // namespace qarn_core::pipeline::speakers
