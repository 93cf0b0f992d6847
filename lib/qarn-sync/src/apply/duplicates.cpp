// Records two devices made independently for the same thing: one hand-off
// job, one imported file, one unknown-speaker label. Ids are ULIDs, which
// sort by creation time, so the smaller id is the older record and wins; both
// devices reach the same result whichever op each applies first.
#include "apply/steps.hpp"
#include "qarn_log/log.hpp"

namespace qarn_sync::apply {
namespace {

using nlohmann::json;

std::optional<std::string> duplicate_text_member(const json& row, std::string_view name) {
  if (!row.is_object()) return std::nullopt;
  const auto member = row.find(name);
  if (member == row.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

}  // namespace

Result<void> settle_dedup_key(qarn_core::Conn& conn, json& row) {
  const auto key = duplicate_text_member(row, "dedup_key");
  if (!key) return {};
  const auto id = duplicate_text_member(row, "id").value_or("");
  const auto other = QARN_TRY(
      conn.query_opt_text("SELECT id FROM handoff_jobs WHERE dedup_key = ?1 AND id != ?2", {*key, id}));
  if (!other) return {};
  if (*other < id) {
    row["state"] = "cancelled";
    row["dedup_key"] = nullptr;
  } else {
    QARN_CHECK(conn.execute("UPDATE handoff_jobs SET state = 'cancelled', dedup_key = NULL WHERE id = ?1", {*other}));
  }
  qarn_log::info(kLogTarget, "sync: two devices made the same hand-off job; cancelled the newer one");
  return {};
}

Result<bool> settle_content_hash(qarn_core::Conn& conn, std::string_view meeting_id, const json& row) {
  const auto hash = duplicate_text_member(row, "content_hash");
  if (!hash) return true;
  const auto recorded = QARN_TRY(conn.query_opt("SELECT meeting_id FROM import_sources WHERE content_hash = ?1",
                                                {*hash}, [](const qarn_core::Row& r) { return r.opt_text(0); }));
  if (!recorded) return true;
  if (*recorded && **recorded < meeting_id) {
    qarn_log::info(kLogTarget, "sync: two devices imported the same file; kept the older meeting's record");
    return false;
  }
  QARN_CHECK(conn.execute("DELETE FROM import_sources WHERE content_hash = ?1", {*hash}));
  return true;
}

std::string loser_label(std::string_view label, std::string_view id) {
  const auto tail = id.size() < 4 ? id : id.substr(id.size() - 4);
  return std::string(label) + "-" + std::string(tail);
}

}  // namespace qarn_sync::apply
