// Voice data follows the people it belongs to. When an unnamed voice is
// named, two people merge, a person is deleted or turns voice storage off, or
// a re-run supersedes automatic samples, these change `voice_samples`,
// `cluster_embeddings` and `identities` with them, always keeping the one
// rule: nothing is kept for a person whose `keep_voice` is 0. None of them
// reads a sealed value, so none needs the voice key.
//
// Each runs on the caller's connection inside the caller's transaction; every
// check comes before the first write. Counts are rows changed.
#pragma once

#include <cstdint>
#include <string_view>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_identity/channel.hpp"

namespace qarn_core::voiceprints {

// Two people become one: `from`'s samples (and those of its identities) move
// to `into`, or are deleted when `into` keeps no voice; its identities are
// linked to `into` either way. Then `into`'s samples are capped.
Result<std::int64_t> merge_person_in(Conn& conn, std::string_view from, std::string_view into);
// An unnamed voice named as `person`: its samples become the person's (or are
// deleted when the person keeps no voice), then capped.
Result<std::int64_t> reown_identity_samples_in(Conn& conn, std::string_view identity, std::string_view person);
// Links the identity to the person; its samples stay the identity's and count
// for the person through the link. A person who keeps no voice keeps the link
// but not the identity's voice data: 0, or the samples deleted.
Result<std::int64_t> link_identity_in(Conn& conn, std::string_view identity, std::string_view person);
Result<std::int64_t> unlink_identities_in(Conn& conn, std::string_view person);

// At most 20 of the person's own samples, removing automatic ones first,
// oldest first; the last sample of a channel is never removed, so a person
// heard on many channels may stay above the cap.
Result<std::int64_t> enforce_sample_cap_in(Conn& conn, std::string_view person);

// Samples of one meeting cluster, or of a whole meeting, taken from `source`.
Result<std::int64_t> retire_in(Conn& conn, std::string_view meeting_id, std::string_view cluster_key,
                               qarn_identity::SampleSource source);
Result<std::int64_t> retire_meeting_in(Conn& conn, std::string_view meeting_id, qarn_identity::SampleSource source);
// The automatic samples of one meeting cluster; confirmed ones stay.
Result<std::int64_t> retire_samples_in(Conn& conn, std::string_view meeting_id, std::string_view cluster_key);

// Switching off deletes the person's voice data; switching on restores
// nothing, new samples are stored from then on. 0, or the samples deleted.
Result<std::int64_t> set_keep_voice_in(Conn& conn, std::string_view person, bool keep, std::int64_t now);

// A person's voice data: their samples, the samples of identities linked to
// them and the cached embeddings of meeting speakers assigned to either.
// Cache rows go first. The three names are one operation for their callers:
// people deletes, merges, and sync's applier.
Result<std::int64_t> delete_person_voice_in(Conn& conn, std::string_view person);
Result<std::int64_t> delete_person_in(Conn& conn, std::string_view person);
Result<std::int64_t> delete_person_samples(Conn& conn, std::string_view person);
// An identity's samples and the cached embeddings of its meeting speakers.
Result<std::int64_t> delete_identity_voice(Conn& conn, std::string_view identity);

// True when a cached row went.
Result<bool> delete_cluster_embedding_in(Conn& conn, std::string_view meeting_id, std::string_view speaker_key);

}  // namespace qarn_core::voiceprints
