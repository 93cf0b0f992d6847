#include "voiceprints/person_voice.hpp"

#include <fmt/core.h>

namespace qarn_core::voiceprints {

Result<bool> person_keeps_voice_in(Conn& conn, std::string_view person_id) {
  auto keep = QARN_TRY(conn.query_opt("SELECT keep_voice FROM people WHERE id = ?1", {person_id},
                                      [](const Row& row) { return row.int64(0) != 0; }));
  if (!keep) return fail(Error::not_found(fmt::format("person {}", person_id)));
  return *keep;
}

}  // namespace qarn_core::voiceprints
