// The receipt of a setting request: the `agent_actions` row the request tool
// wrote with it, whose description is rewritten after every state change so
// an assistant reading its actions sees where its request stands.
#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "corvane/agent_settings/review.hpp"
#include "qarn_log/log.hpp"
#include "qarn_mcp/settings/display.hpp"

namespace corvane::agent_settings {
namespace {

namespace registry = qarn_mcp::settings_registry;
using nlohmann::json;

constexpr std::string_view kWaitingStatus = "Waiting for the person in Orvek.";
constexpr std::string_view kDeclinedStatus = "The person declined it.";
constexpr std::string_view kApprovedStatus = "The person approved it.";
constexpr std::string_view kClosedStatus = "It was closed because Restricted mode is on.";
constexpr std::string_view kExpiredStatus = "It expired.";
constexpr std::string_view kNotAppliedStatus = "It could not be applied:";
constexpr std::string_view kNoReasonStatus = "Orvek could not apply it.";
constexpr std::string_view kNoLongerOffered = "a setting Orvek no longer offers";

// The status sentence of a final or waiting state; `asked` says whether the
// request is worded as a request.
std::optional<std::string> status_of(const Row& row, bool asked) {
  if (row.state == kPending) return std::string(kWaitingStatus);
  if (row.state == kDeclined) return std::string(kDeclinedStatus);
  if (row.state == kApplied) return asked ? std::optional<std::string>(kApprovedStatus) : std::nullopt;
  if (row.state == kExpired) return std::string(row.note == kRestrictedNote ? kClosedStatus : kExpiredStatus);
  if (row.state == kFailed)
    return fmt::format("{} {}", kNotAppliedStatus, row.note.value_or(std::string(kNoReasonStatus)));
  return std::nullopt;
}

std::string receipt_text(const Row& row) {
  auto parsed = parse_row(row);
  if (!parsed) {
    const auto* entry = registry::entry(row.key);
    const std::string label = entry ? std::string(entry->label) : std::string(kNoLongerOffered);
    const auto status = status_of(row, true);
    return status ? fmt::format("Asked to change {}. {}", label, *status) : fmt::format("Asked to change {}.", label);
  }
  const bool asked = row.request_class == "ask" || row.state == kDeclined ||
                     registry::class_of(*parsed->entry, parsed->change) == registry::SettingClass::AskFirst;
  json old = row.old_value ? json::parse(*row.old_value, nullptr, /*allow_exceptions=*/false) : json(nullptr);
  if (old.is_discarded()) old = nullptr;
  const auto status = status_of(row, asked);
  const std::optional<std::string_view> target =
      row.target ? std::optional<std::string_view>(*row.target) : std::nullopt;
  return registry::receipt(*parsed->entry, target, old, parsed->value, asked,
                           status ? std::optional<std::string_view>(*status) : std::nullopt);
}

}  // namespace

void refresh_receipt(const qarn_core::Db& db, std::string_view id) {
  auto rows = read_rows(db, RowsBy::Id, id);
  if (!rows) {
    qarn_log::warn(kTarget, "setting request receipt: {}", rows.error());
    return;
  }
  if (rows->empty()) return;
  const Row& row = rows->front();
  if (row.state == kQueued || row.state == kApproved) return;
  const std::string text = receipt_text(row);
  if (!row.action_id) return;
  auto written = db.with_conn([&](qarn_core::Conn& conn) {
    return conn.execute("UPDATE agent_actions SET description = ?2 WHERE id = ?1 AND description IS NOT ?2",
                        {*row.action_id, text});
  });
  if (!written) commands::log_core_error("setting request receipt", written.error());
}

}  // namespace corvane::agent_settings
