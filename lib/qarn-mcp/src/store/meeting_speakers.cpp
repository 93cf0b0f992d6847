// The speakers of a meeting as agents see them: every key that talked or has
// a speaker row, named by its person when attribution is sure enough, else by
// its label (an imported transcript's own, or its number), in the order of
// each speaker's first word.
#include <algorithm>
#include <tuple>

#include "qarn_mcp/store/speaker_names.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"

namespace qarn_mcp::store {
namespace {

using qarn_core::repo::SpeakerState;

// The key of a turn nobody was attributed to.
constexpr std::string_view kUnknownKey = "unknown";
// The state of a speaker whose name came with an imported transcript.
constexpr std::string_view kFromTranscript = "from_transcript";

}  // namespace

const qarn_core::repo::Person* named_person(const qarn_core::repo::SpeakerRow* row, const PeopleMap& people) {
  if (!row || !row->person_id) return nullptr;
  if (row->state != SpeakerState::Owner && row->state != SpeakerState::Auto && row->state != SpeakerState::Confirmed)
    return nullptr;
  auto found = people.find(*row->person_id);
  return found == people.end() ? nullptr : &found->second;
}

namespace {

// The labels that do not depend on the meeting's other speakers.
const std::string* fixed_label(std::string_view key, const qarn_core::repo::SpeakerLabels& imported) {
  static const std::string others = "Others", you = "You", unknown = "Unknown";
  if (const std::string* label = qarn_core::repo::imported_label(imported, key)) return label;
  if (key == "others") return &others;
  if (key == "you") return &you;
  if (key == kUnknownKey) return &unknown;
  return nullptr;
}

}  // namespace

bool labelled_by_ordinal(std::string_view key, const qarn_core::repo::SpeakerLabels& imported) {
  return fixed_label(key, imported) == nullptr;
}

std::string speaker_label(std::string_view key, const qarn_core::naming::views::SpeakerOrdinals& ordinals,
                          const qarn_core::repo::SpeakerLabels& imported) {
  if (const std::string* label = fixed_label(key, imported)) return *label;
  auto ordinal = ordinals.find(std::string(key));
  if (ordinal == ordinals.end()) return "Speaker";
  return qarn_core::naming::views::speaker_label(ordinal->second);
}

PersonItem person_item(const qarn_core::naming::views::PersonSummary& summary) {
  return PersonItem{
      .id = summary.id,
      .name = summary.name,
      .role = summary.role,
      .org = summary.org,
      .is_owner = summary.is_owner,
      .meeting_count = summary.meeting_count,
      .talk_ms = summary.talk_ms,
      .last_heard_at = time::iso_or_none(summary.last_heard_at),
  };
}

Result<SpeakerRows> CoreStore::speaker_rows(const std::string& meeting_id) const {
  auto rows = QARN_TRY(qarn_core::repo::SpeakerRepo(*db_).for_meeting(meeting_id));
  SpeakerRows by_key;
  for (auto& row : rows) {
    std::string key = row.speaker_key;
    by_key.emplace(std::move(key), std::move(row));
  }
  return by_key;
}

Result<std::vector<SpeakerView>> CoreStore::speakers(const std::string& meeting_id,
                                                     const std::vector<qarn_core::repo::Turn>& turns,
                                                     const PeopleMap& people) const {
  const auto rows = QARN_TRY(speaker_rows(meeting_id));
  const auto ordinals = QARN_TRY(qarn_core::naming::views::speaker_ordinals_for(*db_, meeting_id));
  const auto imported = QARN_TRY(qarn_core::repo::ImportRepo(*db_).speaker_labels(meeting_id));

  std::map<std::string, std::int64_t> talk;
  for (const auto& turn : turns)
    talk[turn.speaker_key.value_or(std::string(kUnknownKey))] += std::max<std::int64_t>(0, turn.end_ms - turn.start_ms);
  // Every key of the speaker rows and words has an ordinal; turns may add
  // keys that have none.
  std::vector<std::string> keys;
  for (const auto& [key, ordinal] : ordinals) keys.push_back(key);
  for (const auto& [key, ms] : talk)
    if (!ordinals.contains(key)) keys.push_back(key);

  // By ordinal; keys without one after all others, by key.
  auto order = [&](const std::string& key) {
    auto ordinal = ordinals.find(key);
    const bool numbered = ordinal != ordinals.end();
    return std::tuple(!numbered, numbered ? ordinal->second : 0u, std::string_view(key));
  };
  std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) { return order(a) < order(b); });

  std::vector<SpeakerView> out;
  out.reserve(keys.size());
  for (const auto& key : keys) {
    auto found = rows.find(key);
    const qarn_core::repo::SpeakerRow* row = found == rows.end() ? nullptr : &found->second;
    const qarn_core::repo::Person* person = named_person(row, people);
    SpeakerView view{.key = key, .label = speaker_label(key, ordinals, imported)};
    view.name = person ? person->name : view.label;
    if (row) view.state = std::string(qarn_core::repo::to_text(row->state));
    if (qarn_core::repo::imported_label(imported, key)) view.state = std::string(kFromTranscript);
    if (person) {
      view.person_id = person->id;
      view.is_owner = person->is_owner;
    }
    if (row && row->speech_ms) {
      view.talk_ms = *row->speech_ms;
    } else if (auto spoken = talk.find(key); spoken != talk.end()) {
      view.talk_ms = spoken->second;
    }
    out.push_back(std::move(view));
  }
  return out;
}

}  // namespace qarn_mcp::store
