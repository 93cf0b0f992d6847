#include "qarn_core/voiceprints/identities.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>
#include <optional>

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/voiceprints/vault.hpp"

namespace qarn_core::voiceprints {
namespace {

constexpr std::string_view kUnknownPrefix = "Unknown-";

// The number of an "Unknown-N" label: decimal digits with an optional leading
// "+", within u32. Anything else is some other label.
std::optional<std::uint32_t> unknown_number(std::string_view label) {
  if (!label.starts_with(kUnknownPrefix)) return std::nullopt;
  std::string_view digits = label.substr(kUnknownPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::isdigit(static_cast<unsigned char>(digits.front()))) return std::nullopt;
  std::uint32_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

}  // namespace

Result<std::string> VoiceVault::next_free_unknown_label_in(Conn& conn) {
  std::uint32_t largest = 0;
  QARN_CHECK(conn.each("SELECT label FROM identities WHERE label LIKE 'Unknown-%'", {}, [&](const Row& row) {
    if (auto number = unknown_number(row.text(0))) largest = std::max(largest, *number);
  }));
  // At the very top of the range the largest label itself comes back, so
  // minting it fails as a label in use instead of wrapping to a taken number.
  const std::uint32_t next = largest == std::numeric_limits<std::uint32_t>::max() ? largest : largest + 1;
  return qarn_identity::unknown_label(next);
}

Result<qarn_identity::IdentityRef> mint_identity(Conn& conn, std::string_view label, std::string_view meeting_id,
                                                 std::string_view speaker_key, std::int64_t now) {
  auto existing = QARN_TRY(conn.query_opt(
      "SELECT i.id, i.label FROM meeting_speakers ms JOIN identities i ON i.id = ms.identity_id "
      "WHERE ms.meeting_id = ?1 AND ms.speaker_key = ?2 AND i.person_id IS NULL",
      {meeting_id, speaker_key},
      [](const Row& row) { return qarn_identity::IdentityRef{row.text(0), row.text(1)}; }));
  if (existing) return std::move(*existing);

  const bool taken = QARN_TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM identities WHERE label = ?1)", {label}));
  if (taken) return fail(Error::invalid(fmt::format("identity label {} is already in use", label)));

  std::string id = new_id();
  QARN_CHECK(conn.execute("INSERT INTO identities (id, label, person_id, created_at) VALUES (?1, ?2, NULL, ?3)",
                          {id, label, now}));
  return qarn_identity::IdentityRef{std::move(id), std::string(label)};
}

}  // namespace qarn_core::voiceprints
