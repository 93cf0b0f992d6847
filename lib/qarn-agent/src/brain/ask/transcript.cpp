// Transcript lines and pieces for Ask.
#include "qarn_agent/brain/ask/transcript.hpp"

#include <algorithm>

#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_core/naming/views.hpp"
#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace {

namespace repo = qarn_core::repo;

constexpr std::string_view kNoSpeakerKey = "unknown";

// States in which a speaker's person is settled enough to be named.
bool names_person(repo::SpeakerState state) {
  return state == repo::SpeakerState::Owner || state == repo::SpeakerState::Auto ||
         state == repo::SpeakerState::Confirmed;
}

}  // namespace

qarn_core::Result<std::vector<Line>> transcript_lines(const qarn_core::Db& db, const std::string& meeting_id,
                                                      const PeopleNames& names) {
  const auto turns = QARN_TRY(repo::TranscriptRepo(db).turns(meeting_id));
  if (turns.empty()) return std::vector<Line>{};
  const auto ordinals = QARN_TRY(qarn_core::naming::views::speaker_ordinals_for(db, meeting_id));
  const auto rows = QARN_TRY(repo::SpeakerRepo(db).for_meeting(meeting_id));

  // An imported transcript's speakers go by the labels its file gave them.
  std::unordered_map<std::string, std::string> named = QARN_TRY(repo::ImportRepo(db).speaker_labels(meeting_id));
  std::erase_if(named, [](const auto& entry) { return !repo::is_import_key(entry.first); });
  for (const auto& row : rows) {
    if (!names_person(row.state) || !row.person_id) continue;
    if (const auto name = names.find(*row.person_id); name != names.end()) named[row.speaker_key] = name->second;
  }

  std::vector<Line> out;
  out.reserve(turns.size());
  for (const auto& turn : turns) {
    const std::string key = turn.speaker_key.value_or(std::string(kNoSpeakerKey));
    std::string label;
    if (const auto name = named.find(key); name != named.end()) {
      label = name->second;
    } else if (const auto ordinal = ordinals.find(key); ordinal != ordinals.end()) {
      label = speaker_label(key, ordinal->second);
    } else {
      label = speaker_label(key, std::nullopt);
    }
    const auto start = static_cast<std::uint64_t>(std::max<std::int64_t>(turn.start_ms, 0));
    const summarize::TurnLine line{std::move(label), clip(one_line(turn.text), kTurnTextChars), start};
    out.push_back(Line{turn.id, summarize::turn_line(line), start});
  }
  return out;
}

std::vector<LineRange> pieces(std::span<const Line> lines) {
  std::vector<LineRange> out;
  std::size_t first = 0;
  std::size_t total = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t cost = qarn_import::uni::char_count(lines[i].line) + 1;
    if (i > first && total + cost > kPieceChars) {
      out.push_back({first, i});
      first = i;
      total = 0;
    }
    total += cost;
  }
  if (first < lines.size()) out.push_back({first, lines.size()});
  return out;
}

}  // namespace qarn_agent::brain::ask
