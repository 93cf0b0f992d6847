// The queue of assistants' setting requests: the `setting_requests` row as
// this program reads it, every state change with the state it expects, the
// expiry, the pending count and the two page events. No lock guards a
// request: each change that depends on the current state names that state in
// its own UPDATE, so of two writers (the worker tick on the poller's
// connection, a page command on the main one, `corvane mcp` in its own
// process) exactly one wins and the other sees that no row changed. The
// table is device-local; no sync trigger marks it.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/helpers.hpp"
#include "corvane/shell/app.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::agent_settings {

using commands::Answered;

inline constexpr std::string_view kTarget = "corvane::agent_settings";

inline constexpr std::string_view kRequestsEvent = "settings://requests";
inline constexpr std::string_view kAppliedEvent = "settings://applied";

inline constexpr std::string_view kQueued = "queued";
inline constexpr std::string_view kPending = "pending";
inline constexpr std::string_view kApproved = "approved";
inline constexpr std::string_view kApplied = "applied";
inline constexpr std::string_view kDeclined = "declined";
inline constexpr std::string_view kExpired = "expired";
inline constexpr std::string_view kFailed = "failed";

inline constexpr std::string_view kExpiredNote = "Nobody acted on this request within 7 days, so it expired.";
inline constexpr std::string_view kRestrictedNote = "Restricted mode was turned on, so this request was closed.";
inline constexpr std::string_view kUnfinishedNote = "Orvek closed before it finished this change.";
inline constexpr std::string_view kNoSuchSetting =
    "There is no setting named that which an assistant can see or change. Call settings_describe for the list.";
inline constexpr std::string_view kNoLongerWaiting = "This request is no longer waiting.";
inline constexpr std::string_view kStillStarting = "Orvek is still starting. Try again in a moment.";

// A request claimed for applying that has not finished within this long was
// cut short by a quit or a crash.
inline constexpr std::int64_t kApplyingLimitMs = 60'000;

// One row, in the order `read_rows` selects the columns.
struct Row {
  std::string id;
  std::int64_t created_at = 0;
  std::string agent;
  std::string key;
  std::optional<std::string> target;
  std::string value;                     // JSON text
  std::optional<std::string> old_value;  // JSON text
  std::string state;
  std::int64_t expires_at = 0;
  std::optional<std::int64_t> decided_at;
  std::optional<std::string> note;
  std::string request_class;  // "free" or "ask"
  std::optional<std::string> action_id;
};

// The two conditions rows are read by; never built from input.
enum class RowsBy { State, Id };

// The rows in that state, or the one request with that id, ordered by
// created_at, then id.
Answered<std::vector<Row>> read_rows(const qarn_core::Db& db, RowsBy by, std::string_view value);

// Moves the request from `from` to `to` only while it is in `from`; true when
// it moved, and then its receipt is refreshed.
Answered<bool> transition(const qarn_core::Db& db, std::string_view id, std::string_view from, std::string_view to,
                          std::optional<std::int64_t> decided_at, std::optional<std::string_view> note);

// Ends a request the caller holds in `approved`, then refreshes its receipt.
Answered<void> finish(const qarn_core::Db& db, std::string_view id, std::string_view state, std::int64_t decided_at,
                      std::optional<std::string_view> note);

// In one transaction: queued and pending requests past their expiry expire
// (a note already there stays); with Restricted mode on, pending ones close;
// requests left applying for over a minute fail. Then the receipts of every
// changed row are refreshed.
Answered<void> expire(const qarn_core::Db& db, std::int64_t now, bool restricted);

// A claimed request the registry now marks ask-first goes back to the person
// (class 'ask'), or closes while Restricted mode is on. True when it moved;
// the caller refreshes the receipt.
Answered<bool> run_queued(const qarn_core::Db& db, std::string_view id, std::int64_t now, bool restricted);

// Pending requests not yet past their expiry.
Answered<std::int64_t> open_count(const qarn_core::Db& db, std::int64_t now);
// Whether any request is queued, pending or applying.
Answered<bool> any_open(const qarn_core::Db& db);

// Sends "settings://requests" with {"pending": count}.
void emit_count(App& app, std::int64_t count);
// Sends "settings://applied" with {"keys": [...]}.
void emit_applied(App& app, const std::vector<std::string>& keys);

// Logs the library error as "setting requests: <kind>" and gives the
// database sentence.
std::string db_err(const qarn_core::Error& error);

// Rewrites the description of the request's receipt in `agent_actions` from
// its current state; logs its failures and never changes the request.
void refresh_receipt(const qarn_core::Db& db, std::string_view id);

// Worker ticks started since the program started.
std::atomic<std::int64_t>& tick_count();
// The pending count last sent; -1 before the first, so that one always goes.
std::atomic<std::int64_t>& last_count();

}  // namespace corvane::agent_settings
