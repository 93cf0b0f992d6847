#include "naming/answer_speaker.hpp"

#include <fmt/core.h>

namespace qarn_core::naming {

Result<repo::SpeakerRow> speaker_in(Conn& conn, const std::string& meeting_id, const std::string& speaker_key) {
  auto row = QARN_TRY(repo::SpeakerRepo::get_in(conn, meeting_id, speaker_key));
  if (!row) return fail(Error::not_found(fmt::format("speaker {} of {}", speaker_key, meeting_id)));
  return std::move(*row);
}

}  // namespace qarn_core::naming
