// Speaker ordinals: the one numbering of a meeting's speakers that every
// reader of unnamed speakers shares, so "Speaker 2" means the same voice in
// the question list, the MCP tools, Ask and the notes folder.
#include <algorithm>

#include <fmt/core.h>

#include "qarn_core/naming/views.hpp"

namespace qarn_core::naming::views {
namespace {

// Each key with a speaker row or a keyed word, with the start of its first
// word (NULL when it has none).
constexpr const char* kKeysSql =
    "SELECT k, MIN(at) FROM ("
    " SELECT speaker_key AS k, NULL AS at FROM meeting_speakers WHERE meeting_id = ?1"
    " UNION ALL"
    " SELECT speaker_key, start_ms FROM words WHERE meeting_id = ?1 AND speaker_key IS NOT NULL)"
    " GROUP BY k";

struct FirstWord {
  std::string key;
  std::optional<std::int64_t> at;
};

// Keys that spoke, by their first word; then keys that never did. Ties by
// key, byte-wise, so stored content alone decides the numbers.
bool numbered_before(const FirstWord& a, const FirstWord& b) {
  if (a.at.has_value() != b.at.has_value()) return a.at.has_value();
  if (a.at != b.at) return *a.at < *b.at;
  return a.key < b.key;
}

}  // namespace

std::string speaker_label(std::uint32_t ordinal) { return fmt::format("Speaker {}", ordinal); }

Result<SpeakerOrdinals> speaker_ordinals(Conn& conn, std::string_view meeting_id) {
  auto keys = QARN_TRY(conn.query_all(kKeysSql, {meeting_id}, [](const Row& row) -> Result<FirstWord> {
    auto key = QARN_TRY(row.strict_text(0));
    return FirstWord{std::move(key), row.opt_int64(1)};
  }));
  std::ranges::stable_sort(keys, numbered_before);

  SpeakerOrdinals ordinals;
  ordinals.reserve(keys.size());
  std::uint32_t next = 1;
  for (auto& entry : keys) ordinals.emplace(std::move(entry.key), next++);
  return ordinals;
}

Result<SpeakerOrdinals> speaker_ordinals_for(const Db& db, std::string_view meeting_id) {
  return db.with_conn([&](Conn& conn) { return speaker_ordinals(conn, meeting_id); });
}

}  // namespace qarn_core::naming::views
