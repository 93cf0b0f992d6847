// How the speaker stage turns one identified cluster into its speaker row,
// and the small lookups that rule needs: whom an identity is linked to,
// whether a person keeps no voice, whether a speaker is worth a question.
// All run on the stage's connection inside its transaction.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pipeline/speakers/earlier.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_identity/assign.hpp"
#include "qarn_identity/questions.hpp"

namespace qarn_core::pipeline::speakers {

using qarn_identity::Channel;
using qarn_identity::OwnerRef;
using qarn_identity::assign::Assignment;

Channel channel_of(repo::TrackKind kind);

// The identity an assignment keeps, or null for a new one or none.
const OwnerRef* existing_owner(const Assignment& assignment);

// True when the person keeps no voice; a person without a row keeps it.
Result<bool> voice_kept_off(Conn& conn, std::string_view person_id);
// True only when the person's row says it keeps voice.
Result<bool> keeps_voice(Conn& conn, std::string_view person_id);
// The person an identity is linked to; none for a gone or unlinked identity.
Result<std::optional<std::string>> linked_person(Conn& conn, std::string_view identity_id);
// The assignee is an existing identity that somebody already named.
Result<bool> is_named_identity(Conn& conn, const Assignment& assignment);
// The library owner heard on a mixed track: a question about that would
// only ask the user who they are.
bool is_owner_on_mixed(const Assignment& assignment, Channel channel, const std::optional<std::string>& library_owner);
// For each existing owner among the assignments, the number of other
// meetings it speaks in.
Result<qarn_identity::questions::Recurrence> recurrence(Conn& conn, std::string_view meeting_id,
                                                        std::span<const Assignment> assignments);

// What is known of the cluster when its row is built.
struct RowFacts {
  std::string_view meeting_id;
  repo::TrackKind kind;
  const Assignment& assignment;
  const std::optional<OwnerRef>& owner;  // an existing owner, after samples and identities
  const std::optional<std::string>& library_owner;
  const Earlier* earlier;  // the key's earlier speaker, if any
};

Result<repo::SpeakerRow> speaker_row(Conn& conn, const RowFacts& facts);

}  // namespace qarn_core::pipeline::speakers
