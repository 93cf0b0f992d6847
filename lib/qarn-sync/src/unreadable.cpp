#include "qarn_sync/unreadable.hpp"

#include <charconv>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "cached_statements.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_sync/outbox.hpp"

namespace qarn_sync::unreadable {
namespace {

constexpr std::string_view kNotePrefix = "unreadable:";
constexpr std::string_view kOpenedFirstPrefix = "opened_first:";
constexpr std::string_view kKeyRead = "key_read";

std::string note_key(std::string_view device_id) { return std::string(kNotePrefix) + std::string(device_id); }

bool former_device(const std::optional<std::string>& row, std::string_view device_id) {
  if (!row) return false;
  const auto parsed = nlohmann::json::parse(*row, nullptr, false);
  if (!parsed.is_array()) return false;
  for (const auto& entry : parsed)
    if (!entry.is_string()) return false;
  for (const auto& entry : parsed)
    if (entry.get_ref<const std::string&>() == device_id) return true;
  return false;
}

// A relay position as a signed 64-bit number: blanks around it and one sign
// allowed, anything else (or an overflow) unreadable.
std::optional<std::int64_t> position_number(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Another device of the same name whose first readable op came after the
// note: the same computer joined again under a new id.
Result<bool> replaced_by_successor(qarn_core::Conn& conn, const Note& note, std::string_view own_id,
                                   const DeviceNames& names, const Opened& opened) {
  const auto& name = names.find(note.first)->second;
  const auto noted_at = position_number(note.second);
  for (const auto& [successor, position] : opened) {
    if (successor == note.first || successor == own_id) continue;
    const auto named = names.find(successor);
    if (named == names.end() || named->second != name) continue;
    const auto first = QARN_TRY(outbox::state_get(conn, std::string(kOpenedFirstPrefix) + successor));
    const auto first_at = position_number(first.value_or(position));
    if (noted_at && first_at && *noted_at < *first_at) return true;
  }
  return false;
}

}  // namespace

Result<bool> own(qarn_core::Conn& conn, std::string_view device_id) {
  const auto current = QARN_TRY(outbox::state_get(conn, outbox::keys::kDeviceId));
  if (current == device_id) return true;
  return former_device(QARN_TRY(outbox::state_get(conn, config::keys::kFormerDevices)), device_id);
}

Result<void> note_in(qarn_core::Conn& conn, std::string_view device_id, std::string_view position) {
  if (QARN_TRY(own(conn, device_id))) return {};
  return outbox::state_set(conn, note_key(device_id), position);
}

Result<void> opened_in(qarn_core::Conn& conn, std::string_view device_id, std::string_view position) {
  QARN_CHECK(outbox::state_delete(conn, note_key(device_id)));
  if (device_id == kUnknownDevice || QARN_TRY(own(conn, device_id))) return {};
  QARN_CHECK(outbox::state_set(conn, kKeyRead, "1"));
  QARN_CHECK(cached::execute(conn, "INSERT OR IGNORE INTO sync_state (key, value) VALUES (?1, ?2)",
                             {std::string(kOpenedFirstPrefix) + std::string(device_id), position}));
  return {};
}

Result<std::vector<Note>> notes_in(qarn_core::Conn& conn) {
  return conn.query_all("SELECT substr(key, ?2), value FROM sync_state WHERE key LIKE ?1 ORDER BY key",
                        {"unreadable:%", static_cast<int>(kNotePrefix.size()) + 1},
                        [](const qarn_core::Row& row) { return Note(row.text(0), row.text(1)); });
}

Result<void> resolve_in(qarn_core::Conn& conn, std::string_view own_id, const DeviceNames& names,
                        const Opened& opened, bool drop_unlisted) {
  const bool listed = drop_unlisted && names.contains(own_id);
  for (const auto& note : QARN_TRY(notes_in(conn))) {
    if (note.first == kUnknownDevice) continue;
    bool gone = false;
    if (!names.contains(note.first)) gone = listed;
    else gone = QARN_TRY(replaced_by_successor(conn, note, own_id, names, opened));
    if (gone) QARN_CHECK(outbox::state_delete(conn, note_key(note.first)));
  }
  return {};
}

std::optional<std::string> sentence(const std::vector<Note>& notes, const DeviceNames& names, bool key_read,
                                    SyncMethod method) {
  if (notes.empty()) return std::nullopt;
  std::string who = "other devices";
  std::string where = "those devices";
  if (notes.size() == 1) {
    if (const auto named = names.find(notes.front().first); named != names.end()) {
      // The name another device chose for itself, inside this sentence.
      who = where = qarn_core::isolated(named->second);
    } else {
      who = "another device";
      where = "the other device";
    }
  }
  // Whoever read the other devices' ops holds the key the group uses; the
  // other side must join again.
  const std::string place = key_read ? where : "this computer";
  std::string action;
  switch (method) {
    case SyncMethod::self_hosted:
      action = key_read ? "join again with Add a device on this computer"
                        : "join again with Add a device on one of your other devices";
      break;
    case SyncMethod::cloud: action = "connect to your Orvek account again"; break;
    case SyncMethod::folder: action = "join the sync folder again with the recovery code"; break;
  }
  return fmt::format("This computer and {} use different sync keys. On {}, choose Disconnect, then {}.", who, place,
                     action);
}

bool is_sentence(std::string_view text) {
  if (text.size() < 18 || !text.starts_with("This computer and ") || !text.ends_with('.') ||
      text.find(" use different sync keys. On ") == std::string_view::npos ||
      text.find(", choose Disconnect, then ") == std::string_view::npos)
    return false;
  return !qarn_support::holds_control(text);
}

}  // namespace qarn_sync::unreadable
