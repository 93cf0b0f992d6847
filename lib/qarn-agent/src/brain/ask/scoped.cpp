// Sources of a question about one meeting.
#include "qarn_agent/brain/ask/scoped.hpp"

#include "qarn_agent/brain/ask/excerpts.hpp"
#include "qarn_agent/brain/ask/people.hpp"
#include "qarn_agent/brain/ask/prompt.hpp"
#include "qarn_agent/brain/ask/search.hpp"
#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace {

using qarn_core::Result;

std::span<const Line> slice(const std::vector<Line>& lines, LineRange range) {
  return std::span<const Line>(lines).subspan(range.first, range.end - range.first);
}

// One excerpt per piece of lines [first, end).
void add_pieces(std::vector<Source>& out, const std::string& meeting_id, const Meta& meta,
                const std::vector<Line>& lines, LineRange run) {
  for (const auto& piece : pieces(slice(lines, run))) {
    out.push_back(excerpt(meeting_id, meta, slice(lines, {run.first + piece.first, run.first + piece.end})));
  }
}

Result<HitMap> hits_in_meeting(const qarn_core::Db& db, const std::string& meeting_id,
                               const std::vector<std::string>& keywords, const std::vector<Line>& lines) {
  HitMap hits;
  const auto expression = fts_any(keywords);
  if (!expression) return hits;
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < lines.size(); ++i) index.emplace(lines[i].turn_id, i);
  const auto found = QARN_TRY(search(db, *expression, meeting_id, kMeetingHits));
  for (std::size_t rank = 0; rank < found.size(); ++rank) {
    if (const auto at = index.find(found[rank].turn_id); at != index.end()) hits.emplace(at->second, rank);
  }
  return hits;
}

}  // namespace

Result<std::vector<Source>> scoped_sources(const qarn_core::Db& db, const std::string& meeting_id,
                                           const std::vector<std::string>& keywords, std::uint64_t budget) {
  Metas metas(db);
  const auto meta = QARN_TRY(metas.get(meeting_id));
  if (!meta) return std::vector<Source>{};
  const auto people = QARN_TRY(qarn_core::repo::PeopleRepo(db).list());
  const auto lines = QARN_TRY(transcript_lines(db, meeting_id, people_names(people)));
  const auto fields = QARN_TRY(qarn_core::repo::MeetingRepo(db).summary_fields(meeting_id));

  std::vector<Source> out;
  if (fields && fields->summary_md) {
    const auto summary = qarn_import::uni::trim(*fields->summary_md);
    if (!summary.empty()) {
      out.push_back(Source{.meeting_id = meeting_id, .title = meta->title, .text = clip(summary, kSummaryChars),
                           .started_at = meta->started_at, .kind = SourceKind::Summary});
    }
  }
  const std::size_t head = out.size();
  add_pieces(out, meeting_id, *meta, lines, {0, lines.size()});

  std::uint64_t total = 0;
  for (const auto& source : out) total += cost(source);
  if (total <= budget) return out;

  // Too long for the budget: the passages around the best hits go first,
  // so the cut keeps them and drops the rest of the transcript.
  out.resize(head);
  const auto hits = QARN_TRY(hits_in_meeting(db, meeting_id, keywords, lines));
  std::vector<bool> covered(lines.size(), false);
  for (const auto& range : excerpts_around(lines, hits)) {
    out.push_back(excerpt(meeting_id, *meta, slice(lines, range.lines)));
    for (std::size_t i = range.lines.first; i < range.lines.end; ++i) covered[i] = true;
  }
  for (std::size_t i = 0; i < lines.size();) {
    if (covered[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < lines.size() && !covered[end]) ++end;
    add_pieces(out, meeting_id, *meta, lines, {i, end});
    i = end;
  }
  return out;
}

}  // namespace qarn_agent::brain::ask
