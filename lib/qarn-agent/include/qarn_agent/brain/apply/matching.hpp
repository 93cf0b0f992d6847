// How a brief's texts are tied to the library when it is saved: which
// speaker a name means, whose follow-up an action item is, whether an item
// was filed before, and which title the meeting keeps.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_mcp/store/views.hpp"

namespace qarn_agent::brain::apply {

// Lower-cased letters and digits, everything else a single space between
// words: "Send the Deck!" reads "send the deck".
std::string normalize_text(std::string_view text);

// Jaccard similarity of the two texts' word sets; 0 when both are empty.
double similar_words(std::string_view a, std::string_view b);

// The text without a trailing " (due ...)".
std::string strip_due(std::string_view text);
// "{text} (due {due})" unless the due text is blank or already said.
std::string with_due(std::string_view text, const std::optional<std::string>& due);

// A speaker tied to a person as "auto", "confirmed" or "owner".
bool is_known_person(const qarn_mcp::store::SpeakerView& speaker);
// "person:{id}" for a known person, else "speaker:{key}".
std::string identity(const qarn_mcp::store::SpeakerView& speaker);

// The one speaker the text names by name, label or key (exact before
// ignoring ASCII case); none when it names nobody or two different speakers.
const qarn_mcp::store::SpeakerView* speaker_named(const std::vector<qarn_mcp::store::SpeakerView>& speakers,
                                                  std::string_view text);

struct OwnPerson {
  std::string id;
  std::string name;
};

// The person an action item's owner text stands for: a named speaker's
// person, or the user when the text is the user's name.
std::optional<std::string> owner_for(const std::vector<qarn_mcp::store::SpeakerView>& speakers,
                                     const std::optional<OwnPerson>& own, std::string_view owner_text);

// The meeting title to write. On a repeat application a title the user
// changed stays; "Untitled meeting" when nothing has one.
std::string summary_title(const std::optional<std::string>& current, std::string_view brief_title, bool repeat,
                          const std::optional<std::string>& previous_brief_title);

}  // namespace qarn_agent::brain::apply
