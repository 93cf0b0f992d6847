// The routines every command module shares: the checks of identifier and speaker-key arguments, and the turning of a
// library error into the sentence the page shows and the line the log keeps.
#include "corvane/bridge/helpers.hpp"

#include <algorithm>

#include "corvane/bridge/bridge.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands {
namespace {

using Kind = qarn_core::Error::Kind;

constexpr std::size_t kUlidLength = 26;
constexpr std::string_view kCrockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t kMaxClusterDigits = 9;

bool all_digits(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string trimmed_id(std::string_view text) { return qarn_core::ascii_upper(qarn_core::trim(text)); }

std::optional<std::string> ulid_arg(std::string_view text) {
  std::string id = trimmed_id(text);
  if (id.size() != kUlidLength || id[0] < '0' || id[0] > '7') return std::nullopt;
  if (!std::ranges::all_of(id, [](char c) { return kCrockford.find(c) != std::string_view::npos; }))
    return std::nullopt;
  return id;
}

std::optional<std::string> speaker_key_arg(std::string_view text) {
  if (text == "unknown" || text == "others" || text == "you") return std::string(text);
  auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto track = text.substr(0, colon);
  auto cluster = text.substr(colon + 1);
  if (track != "mic" && track != "sys" && track != "mix") return std::nullopt;
  if (cluster.empty() || cluster.size() > kMaxClusterDigits || !all_digits(cluster)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string_view> library_sentence(const qarn_core::Error& error) {
  if (error.is(Kind::DiskFull)) return kDiskFull;
  if (error.damaged_database()) return kLibraryDamaged;
  return std::nullopt;
}

std::string database_sentence(const qarn_core::Error& error) {
  return std::string(library_sentence(error).value_or(kDatabaseFailed));
}

std::string db_error(const qarn_core::Error& error) {
  qarn_log::error(kTarget, "database: {}", error.log_text());
  return error.is(Kind::NotFound) ? std::string(kMeetingGone) : database_sentence(error);
}

std::string refusal_sentence(std::string_view phrase) {
  if (phrase.empty()) return std::string(kNotUnderstood);
  // Trailing stops go, but never the first character itself.
  const auto last = phrase.find_last_not_of('.');
  const std::size_t kept = last == std::string_view::npos ? 1 : last + 1;
  return qarn_core::unicode_upper_first(phrase.substr(0, kept)) + ".";
}

}  // namespace corvane::commands
