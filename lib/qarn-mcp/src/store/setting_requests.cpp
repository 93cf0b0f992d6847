// Setting requests in the agent store: an agent's request becomes a
// `setting_requests` row with its receipt, written in one transaction that
// first expires what nobody acted on, refuses a second open request for the
// same setting and caps each agent's open requests. A free request then waits
// a few seconds for the desktop program to apply it, reading the row between
// short sleeps so the program's connection can write meanwhile.
#include <thread>
#include <variant>

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_mcp/settings/change.hpp"
#include "qarn_mcp/settings/display.hpp"
#include "qarn_mcp/store/routines.hpp"
#include "qarn_mcp/store/setting_requests.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_mcp/time.hpp"
#include "store/json_members.hpp"

namespace qarn_mcp::store {
namespace {

namespace registry = qarn_mcp::settings_registry;
using nlohmann::json;

constexpr std::string_view kColumns =
    "id, created_at, agent, key, target, value, old_value, class, state, expires_at, decided_at, note, action_id";
constexpr std::string_view kOpenStates = "('queued', 'pending', 'approved')";
constexpr std::string_view kExpiredNote = "Nobody acted on this request within 7 days, so it expired.";
constexpr std::string_view kWaitingNote = "Waiting for the person in Orvek.";
constexpr std::string_view kGoneLabel = "A setting Orvek no longer offers";
constexpr std::chrono::milliseconds kApplyPoll{250};

struct Duplicate {};
struct TooMany {};
using Made = std::variant<SettingRequestRow, Duplicate, TooMany>;

SettingRequestRow row(const qarn_core::Row& r) {
  return {r.text(0),      r.int64(1),     r.text(2),      r.text(3),       r.opt_text(4),
          r.text(5),      r.opt_text(6),  r.text(7),      r.text(8),       r.int64(9),
          r.opt_int64(10), r.opt_text(11), r.opt_text(12)};
}

qarn_core::Result<std::optional<SettingRequestRow>> read_row(qarn_core::Conn& conn, const std::string& id) {
  return conn.query_opt(fmt::format("SELECT {} FROM setting_requests WHERE id = ?1", kColumns), {id}, row);
}

// A stored JSON text in words; a missing or damaged one counts as null.
std::string stored_in_words(const registry::Entry& entry, const std::optional<std::string>& text) {
  json value = text ? json::parse(*text, nullptr, /*allow_exceptions=*/false) : json(nullptr);
  if (value.is_discarded()) value = nullptr;
  return registry::display(entry, value);
}

// Compact JSON; a text that is not valid UTF-8 cannot be stored.
Result<std::string> compact(const json& value) {
  try {
    return value.dump();
  } catch (const json::exception& error) {
    return std::unexpected(StoreError::failed(fmt::format("The request could not be written: {}.", error.what())));
  }
}

}  // namespace

json serialize(const SettingRequestView& record) {
  json out = {
      {"id", record.id},
      {"created_at", record.created_at},
      {"by", record.by},
      {"key", record.key},
      {"label", record.label},
      {"class", record.request_class},
      {"state", record.state},
      {"old_value", record.old_value},
      {"new_value", record.new_value},
      {"expires_at", record.expires_at},
  };
  put_if_present(out, "target", record.target);
  put_if_present(out, "decided_at", record.decided_at);
  put_if_present(out, "note", record.note);
  put_if_present(out, "action_id", record.action_id);
  return out;
}

SettingRequestView view(const SettingRequestRow& row, std::int64_t now_ms) {
  SettingRequestView out;
  out.id = row.id;
  out.created_at = time::iso(row.created_at);
  out.by = row.agent;
  out.key = row.key;
  out.target = row.target;
  out.request_class = row.request_class == "free" ? "free" : "ask_first";
  out.state = row.state;
  out.note = row.note;
  if ((row.state == "queued" || row.state == "pending") && row.expires_at < now_ms) {
    out.state = "expired";
    if (!out.note) out.note = std::string(kExpiredNote);
  }
  if (const auto* entry = registry::entry(row.key)) {
    out.label = entry->label;
    out.old_value = stored_in_words(*entry, row.old_value);
    out.new_value = stored_in_words(*entry, row.value);
  } else {
    out.label = kGoneLabel;
  }
  out.expires_at = time::iso(row.expires_at);
  if (row.decided_at) out.decided_at = time::iso(*row.decided_at);
  out.action_id = row.action_id;
  return out;
}

CoreStore CoreStore::with_apply_wait(std::chrono::milliseconds wait, Sleeper sleep) && {
  apply_wait_ = wait;
  sleep_ = sleep ? std::move(sleep)
                 : Sleeper([](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); });
  return std::move(*this);
}

Result<SettingRequestView> CoreStore::request_setting(std::string_view agent,
                                                      const NewSettingRequest& request) const {
  auto parsed = registry::parse(request.key, request.target, request.value);
  if (!parsed) return std::unexpected(StoreError::invalid(std::move(parsed.error())));
  const registry::Entry& entry = *parsed->entry;
  const bool asked = registry::class_of(entry, parsed->change) == registry::SettingClass::AskFirst;

  const std::int64_t now = clock_->now_ms();
  const std::string id = qarn_core::new_id();
  const std::string receipt_id = qarn_core::new_id();
  auto value_text = QARN_TRY(compact(request.value));
  std::optional<std::string> old_text;
  if (request.old) old_text = QARN_TRY(compact(*request.old));

  const std::string name =
      request.target ? fmt::format("{} for {}", entry.label, *request.target) : std::string(entry.label);
  const std::optional<std::string_view> target =
      request.target ? std::optional<std::string_view>(*request.target) : std::nullopt;
  ReceiptInput receipt{
      registry::receipt(entry, target, request.old.value_or(json(nullptr)), request.value, asked,
                        asked ? std::optional<std::string_view>(kWaitingNote) : std::nullopt),
      fmt::format("{}:{}", asked ? "settings_request" : "settings_change", id),
      std::string(agent),
      std::nullopt,
      now,
      receipt_id};

  auto made = QARN_TRY(db_->with_tx([&](qarn_core::Conn& conn) -> qarn_core::Result<Made> {
    QARN_CHECK(conn.execute(
        "UPDATE setting_requests SET state = 'expired', decided_at = ?1, note = COALESCE(note, ?2) "
        "WHERE state IN ('queued', 'pending') AND expires_at < ?1",
        {now, kExpiredNote}));
    const auto same = QARN_TRY(conn.query_int64(
        fmt::format("SELECT COUNT(*) FROM setting_requests WHERE key = ?1 AND target IS ?2 AND state IN {}",
                    kOpenStates),
        {request.key, request.target}));
    if (same > 0) return Made(Duplicate{});
    const auto open = QARN_TRY(conn.query_int64(
        fmt::format("SELECT COUNT(*) FROM setting_requests WHERE agent = ?1 AND state IN {}", kOpenStates),
        {std::string(agent)}));
    if (open >= static_cast<std::int64_t>(kOpenSettingRequestsPerAgent)) return Made(TooMany{});
    QARN_CHECK(conn.execute(
        "INSERT INTO setting_requests (id, created_at, agent, key, target, value, old_value, class, state, "
        "expires_at, decided_at, note, action_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, NULL, NULL, ?11)",
        {id, now, std::string(agent), request.key, request.target, value_text, old_text, asked ? "ask" : "free",
         asked ? "pending" : "queued", now + kSettingRequestLifetimeMs, receipt_id}));
    QARN_CHECK(record_receipt(conn, receipt));
    auto stored = QARN_TRY(read_row(conn, id));
    if (!stored) return qarn_core::fail(qarn_core::Error::not_found(fmt::format("setting request {}", id)));
    return Made(std::move(*stored));
  }));

  if (std::holds_alternative<Duplicate>(made))
    return std::unexpected(StoreError::invalid(fmt::format("A request to change {} is already waiting.", name)));
  if (std::holds_alternative<TooMany>(made))
    return std::unexpected(StoreError::invalid(
        fmt::format("You already have {} setting requests waiting. Wait for Orvek or the person to deal with them, "
                    "or for them to expire.",
                    kOpenSettingRequestsPerAgent)));

  SettingRequestRow last = std::get<SettingRequestRow>(std::move(made));
  if (asked || apply_wait_.count() <= 0 || !sleep_) return view(last, now);

  // The desktop program's change poller runs every 2 seconds while it is
  // open; when it is closed the request stays queued for its next start.
  const std::int64_t wait_end = now + apply_wait_.count();
  while (clock_->now_ms() < wait_end) {
    sleep_(kApplyPoll);
    auto read = QARN_TRY(db_->with_conn([&](qarn_core::Conn& conn) { return read_row(conn, id); }));
    if (!read) break;
    last = std::move(*read);
    if (last.state == "applied" || last.state == "failed") break;
  }
  return view(last, clock_->now_ms());
}

Result<std::vector<SettingRequestView>> CoreStore::setting_requests(std::string_view agent,
                                                                    std::size_t limit) const {
  const std::int64_t now = clock_->now_ms();
  auto rows = QARN_TRY(db_->with_conn([&](qarn_core::Conn& conn) {
    return conn.query_all(
        fmt::format("SELECT {} FROM setting_requests WHERE agent = ?1 ORDER BY created_at DESC, id DESC LIMIT ?2",
                    kColumns),
        {std::string(agent), static_cast<std::int64_t>(limit)}, row);
  }));
  std::vector<SettingRequestView> views;
  views.reserve(rows.size());
  for (const auto& one : rows) views.push_back(view(one, now));
  return views;
}

}  // namespace qarn_mcp::store
