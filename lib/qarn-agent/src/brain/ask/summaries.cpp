// Meeting summaries as library-wide Ask sources. Every summary is read and
// scored in memory: the statement has no way to score.
#include <algorithm>
#include <tuple>

#include "qarn_agent/brain/ask/retrieve.hpp"
#include "qarn_agent/brain/ask/scoped.hpp"
#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace {

constexpr std::string_view kSummaries =
    "SELECT id, title, started_at, summary_md FROM meetings WHERE summary_md IS NOT NULL AND trim(summary_md) <> ''";

struct SummaryRow {
  std::string id;
  std::optional<std::string> title;
  std::int64_t started_at = 0;
  std::string summary;
  std::uint64_t score = 0;
};

}  // namespace

qarn_core::Result<std::vector<Source>> summary_sources(const qarn_core::Db& db,
                                                       const std::vector<std::string>& keywords) {
  auto rows = QARN_TRY(db.with_conn([&](qarn_core::Conn& conn) {
    return conn.query_all(kSummaries, {}, [](const qarn_core::Row& row) {
      return SummaryRow{row.text(0), qarn_core::shown_title(row.opt_text(1)), row.int64(2), row.text(3)};
    });
  }));
  // Scored after the statement, so the connection is not held meanwhile.
  std::vector<SummaryRow*> kept;
  for (auto& row : rows) {
    row.score = score({row.title ? std::string_view(*row.title) : std::string_view(), row.summary}, keywords);
    if (row.score > 0) kept.push_back(&row);
  }
  const auto order = [](const SummaryRow* a, const SummaryRow* b) {
    return std::tie(b->score, b->started_at, a->id) < std::tie(a->score, a->started_at, b->id);
  };
  const std::size_t offered = std::min(kept.size(), kSummariesOffered);
  std::ranges::partial_sort(kept, kept.begin() + static_cast<std::ptrdiff_t>(offered), order);
  std::vector<Source> out;
  for (std::size_t i = 0; i < offered; ++i) {
    const auto& row = *kept[i];
    std::string title = row.title ? one_line(*row.title) : std::string();
    if (title.empty()) title = kUntitledMeeting;
    out.push_back(Source{.meeting_id = row.id, .title = std::move(title),
                         .text = clip(qarn_import::uni::trim(row.summary), kSummaryChars),
                         .started_at = row.started_at, .kind = SourceKind::Summary});
  }
  return out;
}

}  // namespace qarn_agent::brain::ask
