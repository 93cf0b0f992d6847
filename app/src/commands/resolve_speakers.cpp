// Naming the speakers of a meeting for the page: a speaker row that names a
// person with a trusted state shows that person; an imported label shows as
// written; everybody else is "Speaker", numbered on the meeting page by the
// order in which the voices were first heard.
#include <fmt/format.h>

#include <algorithm>
#include <limits>
#include <map>
#include <tuple>

#include "corvane/commands/meetings.hpp"
#include "corvane/bridge/helpers.hpp"
#include "meetings_private.hpp"
#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/speakers.hpp"

namespace corvane::commands::meetings {
namespace {

using qarn_core::repo::SpeakerRow;
using qarn_core::repo::SpeakerState;

// Speakers with words by their first word, then the rest by key, numbered
// from 1. Every key counts, also those whose own name needs no number.
std::map<std::string, std::size_t> ordinals(const std::vector<qarn_core::repo::WordRow>& words,
                                            const std::map<std::string, SpeakerRow>& rows) {
  std::map<std::string, std::int64_t> first_word;
  for (const auto& word : words) {
    if (!word.speaker_key) continue;
    auto [it, added] = first_word.emplace(*word.speaker_key, word.start_ms);
    if (!added) it->second = std::min(it->second, word.start_ms);
  }
  std::vector<std::tuple<bool, std::int64_t, std::string>> order;
  for (const auto& [key, start] : first_word) order.emplace_back(false, start, key);
  for (const auto& [key, row] : rows)
    if (!first_word.contains(key)) order.emplace_back(true, 0, key);
  std::ranges::sort(order);
  std::map<std::string, std::size_t> out;
  for (std::size_t i = 0; i < order.size(); ++i) out.emplace(std::get<2>(order[i]), i + 1);
  return out;
}

bool names_the_person(SpeakerState state) {
  return state == SpeakerState::Owner || state == SpeakerState::Auto || state == SpeakerState::Confirmed;
}

std::uint32_t colour_slot(std::int64_t color_idx) {
  if (color_idx < 0 || color_idx > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(color_idx);
}

}  // namespace

qarn_core::Result<std::vector<dto::SpeakerRef>> resolve_in(const qarn_core::Db& db, const std::string& meeting_id,
                                                           std::vector<dto::SpeakerRef> refs, const People& people,
                                                           const std::vector<qarn_core::repo::WordRow>* words) {
  auto speaker_rows = QARN_TRY(qarn_core::repo::SpeakerRepo(db).for_meeting(meeting_id));
  std::map<std::string, SpeakerRow> rows;
  for (auto& row : speaker_rows) rows.insert_or_assign(row.speaker_key, std::move(row));
  auto labels = QARN_TRY(qarn_core::repo::ImportRepo(db).speaker_labels(meeting_id));
  const auto numbers = words ? ordinals(*words, rows) : std::map<std::string, std::size_t>{};

  for (auto& ref : refs) {
    if (auto label = labels.find(ref.key); label != labels.end() && qarn_core::repo::is_import_key(ref.key)) {
      ref = {.key = ref.key, .name = label->second, .state = "from_transcript"};
      continue;
    }
    auto number = numbers.find(ref.key);
    std::string fallback = number == numbers.end() ? "Speaker" : fmt::format("Speaker {}", number->second);
    auto row = rows.find(ref.key);
    if (row == rows.end()) {
      if (ref.key != "you" && ref.key != "others" && ref.key != "unknown") ref.name = std::move(fallback);
      continue;
    }
    ref.state = std::string(qarn_core::repo::to_text(row->second.state));
    const auto person = row->second.person_id ? people.find(*row->second.person_id) : people.end();
    if (person != people.end() && names_the_person(row->second.state)) {
      ref.name = person->second.is_owner ? "You" : person->second.name;
      ref.color_idx = colour_slot(person->second.color_idx);
      ref.person_id = person->second.id;
      ref.is_owner = person->second.is_owner;
    } else {
      ref.name = std::move(fallback);
      ref.color_idx.reset();
    }
  }
  return refs;
}

Answered<std::vector<dto::SpeakerRef>> resolve_speakers(const qarn_core::Db& db, const std::string& meeting_id,
                                                        std::vector<dto::SpeakerRef> refs, const People& people,
                                                        const std::vector<qarn_core::repo::WordRow>* words) {
  return or_db_error(resolve_in(db, meeting_id, std::move(refs), people, words));
}

}  // namespace corvane::commands::meetings
