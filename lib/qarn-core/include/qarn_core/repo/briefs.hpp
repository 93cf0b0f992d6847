// One row per meeting holding the built-in agent's brief (opaque JSON text),
// the summary template chosen for the meeting and who wrote the brief. AI
// briefs write it; the notes folder polls `fingerprint` to notice changes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {

struct BriefRow {
  std::string meeting_id;
  std::optional<std::string> body;  // absent while only a template was chosen
  std::string template_name;  // "automatic" unless set
  std::optional<std::string> model;
  std::optional<std::string> agent_name;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;  // the brief stamp

  // Reads the columns of `kBriefColumns` by position.
  static BriefRow from_row(const Row& row);

  friend bool operator==(const BriefRow&, const BriefRow&) = default;
};

inline constexpr const char* kBriefColumns = "meeting_id, body, template, model, agent_name, created_at, updated_at";

// Row count and greatest `updated_at` (absent for an empty table).
using BriefFingerprint = std::pair<std::int64_t, std::optional<std::int64_t>>;

class BriefRepo {
 public:
  explicit BriefRepo(const Db& db);
  BriefRepo(const Db& db, const WallClock& clock) : db_(db), clock_(clock) {}

  Result<std::optional<BriefRow>> get(const std::string& meeting_id) const;
  Result<BriefFingerprint> fingerprint() const;
  // Writes a new brief: body, model and agent name replace the old ones
  // (absent clears), the template stays, `updated_at` takes a new stamp.
  Result<void> upsert_body(const std::string& meeting_id, const std::string& body,
                           const std::optional<std::string>& model, const std::optional<std::string>& agent_name) const;
  // Records the template; an existing row changes nothing else, so its stamp
  // and the fingerprint stay.
  Result<void> set_template(const std::string& meeting_id, const std::string& template_name) const;

 private:
  const Db& db_;
  const WallClock& clock_;
};

}  // namespace qarn_core::repo
