#include "qarn_core/repo/briefs.hpp"

#include <fmt/core.h>

namespace qarn_core::repo {
namespace {

// Now, or one past the greatest stamp in the table when the clock stands
// still or went back: stamps stay strictly increasing so a reader comparing
// fingerprints never misses a rewrite. Computed inside the statement, so
// writers on other connections, serialised by SQLite, also get increasing
// stamps.
constexpr const char* kBriefStamp = "MAX(?1, COALESCE((SELECT MAX(updated_at) FROM meeting_briefs), 0) + 1)";

const SystemClock kSystemClock;

}  // namespace

BriefRow BriefRow::from_row(const Row& row) {
  return BriefRow{
      .meeting_id = row.text(0),
      .body = row.opt_text(1),
      .template_name = row.text(2),
      .model = row.opt_text(3),
      .agent_name = row.opt_text(4),
      .created_at = row.int64(5),
      .updated_at = row.int64(6),
  };
}

BriefRepo::BriefRepo(const Db& db) : BriefRepo(db, kSystemClock) {}

Result<std::optional<BriefRow>> BriefRepo::get(const std::string& meeting_id) const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_opt(fmt::format("SELECT {} FROM meeting_briefs WHERE meeting_id = ?1", kBriefColumns),
                          {meeting_id}, BriefRow::from_row);
  });
}

Result<BriefFingerprint> BriefRepo::fingerprint() const {
  return db_.with_conn([&](Conn& conn) {
    return conn.query_one("SELECT COUNT(*), MAX(updated_at) FROM meeting_briefs", {},
                          [](const Row& row) { return BriefFingerprint(row.int64(0), row.opt_int64(1)); });
  });
}

Result<void> BriefRepo::upsert_body(const std::string& meeting_id, const std::string& body,
                                    const std::optional<std::string>& model,
                                    const std::optional<std::string>& agent_name) const {
  auto sql = fmt::format(
      "INSERT INTO meeting_briefs (meeting_id, body, model, agent_name, created_at, updated_at) "
      "VALUES (?2, ?3, ?4, ?5, {0}, {0}) ON CONFLICT (meeting_id) DO UPDATE SET body = excluded.body, "
      "model = excluded.model, agent_name = excluded.agent_name, updated_at = excluded.updated_at",
      kBriefStamp);
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    QARN_CHECK(conn.execute(sql, {clock_.now_ms(), meeting_id, body, model, agent_name}));
    return {};
  });
}

Result<void> BriefRepo::set_template(const std::string& meeting_id, const std::string& template_name) const {
  auto sql = fmt::format(
      "INSERT INTO meeting_briefs (meeting_id, template, created_at, updated_at) VALUES (?2, ?3, {0}, {0}) "
      "ON CONFLICT (meeting_id) DO UPDATE SET template = excluded.template",
      kBriefStamp);
  return db_.with_conn([&](Conn& conn) -> Result<void> {
    QARN_CHECK(conn.execute(sql, {clock_.now_ms(), meeting_id, template_name}));
    return {};
  });
}

}  // namespace qarn_core::repo
