// Speaker evidence another device wrote (a name someone stated in a meeting)
// becomes a naming suggestion here, as it would have had it been found here.
#include "apply/steps.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_log/log.hpp"

namespace qarn_sync::apply {
namespace {

struct StatedName {
  std::string meeting_id;
  std::string speaker_key;
  std::optional<std::string> person_name;
};

}  // namespace

Result<void> suggest_from_evidence(qarn_core::Conn& conn, std::string_view evidence_id) {
  const auto evidence = QARN_TRY(conn.query_opt(
      "SELECT meeting_id, speaker_key, person_name FROM speaker_evidence WHERE id = ?1", {evidence_id},
      [](const qarn_core::Row& row) { return StatedName{row.text(0), row.text(1), row.opt_text(2)}; }));
  if (!evidence || !evidence->person_name) return {};
  const auto guess = QARN_TRY(qarn_core::repo::QuestionRepo::suggest_from_evidence_in(
      conn, evidence->meeting_id, evidence->speaker_key, *evidence->person_name));
  if (guess) qarn_log::info(kLogTarget, "sync: speaker evidence from another device suggested a name");
  return {};
}

}  // namespace qarn_sync::apply
