// How agents see who spoke: the person a speaker row names, the label of a
// speaker without one, and a person as the people list shows them. The same
// speaker reads alike in get_meeting, search hits and the meeting resource.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qarn_core/naming/views.hpp"
#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_mcp/store/lookup.hpp"
#include "qarn_mcp/store/views.hpp"

namespace qarn_mcp::store {

// The person a speaker row names with some certainty (owner, auto or
// confirmed) when that person exists.
const qarn_core::repo::Person* named_person(const qarn_core::repo::SpeakerRow* row, const PeopleMap& people);

// The label an imported transcript gave the key; else "You", "Others" and
// "Unknown" for those keys, "Speaker {n}" by the meeting's ordinals,
// "Speaker" for a key without one.
std::string speaker_label(std::string_view key, const qarn_core::naming::views::SpeakerOrdinals& ordinals,
                          const qarn_core::repo::SpeakerLabels& imported);
// Whether speaker_label reads the ordinals for the key, which cost a read of
// every word of the meeting.
bool labelled_by_ordinal(std::string_view key, const qarn_core::repo::SpeakerLabels& imported);

PersonItem person_item(const qarn_core::naming::views::PersonSummary& summary);

}  // namespace qarn_mcp::store
