// The library's change fingerprint: a few aggregate queries whose text
// changes whenever anything a notes page shows changes, so an idle turn
// costs milliseconds and never touches the folder.
#include <fmt/format.h>

#include "qarn_agent/brain/folder/fnv1a.hpp"
#include "qarn_agent/brain/folder/reconciler.hpp"
#include "qarn_core/repo/briefs.hpp"

namespace qarn_agent::brain::folder {
namespace {

constexpr std::string_view kTableFigures[] = {
    "SELECT count(*), COALESCE(max(updated_at), 0), 0 FROM meetings",
    "SELECT count(*), COALESCE(max(updated_at), 0), 0 FROM people",
    "SELECT count(*), COALESCE(max(created_at), 0), "
    "COALESCE(sum(state = 'retracted') * 1000003 + sum(length(text)), 0) FROM person_facts",
    "SELECT count(*), COALESCE(max(updated_at), 0), 0 FROM follow_ups",
    "SELECT count(*), COALESCE(sum(length(name)), 0), COALESCE(sum(length(COALESCE(parent_id, ''))), 0) "
    "FROM collections",
};

// Speakers are seen row by row: sums of lengths would miss two speakers
// whose people were swapped, and that changes who is named on the pages.
constexpr std::string_view kSpeakerRows =
    "SELECT meeting_id, speaker_key, person_id, state FROM meeting_speakers ORDER BY meeting_id, speaker_key";

struct SpeakerFigures {
  std::int64_t rows = 0;
  std::int64_t with_person = 0;
  Fnv1a hash;
};

}  // namespace

qarn_core::Result<std::string> fingerprint(const qarn_core::Db& db) {
  auto text = QARN_TRY(db.with_conn([](qarn_core::Conn& conn) -> qarn_core::Result<std::string> {
    std::string out;
    for (const auto sql : kTableFigures) {
      const auto figures = QARN_TRY(conn.query_one(sql, {}, [](const qarn_core::Row& row) {
        return fmt::format("{}:{}:{}|", row.int64(0), row.int64(1), row.int64(2));
      }));
      out += figures;
    }
    SpeakerFigures speakers;
    QARN_CHECK(conn.query_all(kSpeakerRows, {}, [&](const qarn_core::Row& row) {
      const auto person = row.opt_text(2);
      ++speakers.rows;
      if (person) ++speakers.with_person;
      // Each field ends in NUL, which no text holds, so fields never run
      // into each other; an absent person differs from an empty id.
      for (const auto& field : {row.text(0), row.text(1), person ? "p" + *person : std::string("-"), row.text(3)}) {
        speakers.hash.add(field).add(std::string_view("\0", 1));
      }
      return 0;
    }));
    out += fmt::format("{}:{}:{}|", speakers.rows, speakers.with_person, speakers.hash.value());
    return out;
  }));
  const auto [briefs, latest] = QARN_TRY(qarn_core::repo::BriefRepo(db).fingerprint());
  text += fmt::format("{}:{}", briefs, latest.value_or(0));
  return text;
}

}  // namespace qarn_agent::brain::folder
