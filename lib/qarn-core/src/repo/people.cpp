#include "qarn_core/repo/people.hpp"

#include <array>
#include <limits>

#include <fmt/core.h>

#include "qarn_core/library/ulid.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"
#include "qarn_core/time/clock.hpp"

namespace qarn_core::repo {
namespace {

constexpr std::int64_t kRecentWindowMs = 90LL * 24 * 60 * 60 * 1000;

Error person_not_found(const std::string& id) { return Error::not_found(fmt::format("person {}", id)); }

// A person counts as recently active when created inside the window, heard
// as a speaker (directly or through an identity naming them) in a meeting
// started inside it, or when one of their voice samples was last heard inside
// it. NULL times count as old.
constexpr const char* kRecentColorsSql =
    "SELECT p.color_idx FROM people p WHERE p.is_owner = 0 AND ( COALESCE(p.created_at, 0) >= ?1 "
    "OR EXISTS (SELECT 1 FROM meeting_speakers ms JOIN meetings m ON m.id = ms.meeting_id "
    "WHERE m.started_at >= ?1 AND (ms.person_id = p.id OR ms.identity_id IN "
    "(SELECT i.id FROM identities i WHERE i.person_id = p.id))) "
    "OR EXISTS (SELECT 1 FROM voice_samples v WHERE COALESCE(v.last_heard_at, 0) >= ?1 "
    "AND ((v.owner_kind = 'person' AND v.owner_id = p.id) OR (v.owner_kind = 'identity' AND v.owner_id IN "
    "(SELECT i.id FROM identities i WHERE i.person_id = p.id)))))";

// A role or organisation as stored: on one line, without control characters.
std::optional<std::string> trimmed_or_null(const std::string& text) {
  const std::string line = clean_line(text);
  auto t = trim(line);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

Person Person::from_row(const Row& row) {
  return Person{
      .id = row.text(0),
      .name = row.text(1),
      .role = row.opt_text(2),
      .org = row.opt_text(3),
      .color_idx = row.int64(4),
      .is_owner = row.boolean(5),
      .keep_voice = row.boolean(6),
      .consent_note = row.opt_text(7),
      .created_at = row.opt_int64(8),
      .updated_at = row.opt_int64(9),
      .updated_by = row.opt_text(10),
  };
}

Result<std::optional<Person>> PeopleRepo::get(const std::string& id) const {
  return db_.with_conn([&](Conn& conn) { return get_in(conn, id); });
}

Result<std::vector<Person>> PeopleRepo::list() const {
  return db_.with_conn([](Conn& conn) {
    return conn.query_all(fmt::format("SELECT {} FROM people ORDER BY name COLLATE NOCASE, id", kPersonColumns),
                          {}, Person::from_row);
  });
}

Result<std::optional<Person>> PeopleRepo::owner() const {
  return db_.with_conn([](Conn& conn) { return owner_in(conn); });
}

Result<Person> PeopleRepo::set_role_org(const std::string& id, const std::optional<std::string>& role,
                                        const std::optional<std::string>& org,
                                        const std::optional<std::string>& editor) const {
  return db_.with_tx([&](Conn& conn) { return set_role_org_in(conn, id, role, org, editor); });
}

Result<Person> PeopleRepo::set_role_org_in(Conn& conn, const std::string& id, const std::optional<std::string>& role,
                                           const std::optional<std::string>& org,
                                           const std::optional<std::string>& editor) {
  auto stored = QARN_TRY(get_in(conn, id));
  if (!stored) return fail(person_not_found(id));
  auto new_role = role ? trimmed_or_null(*role) : stored->role;
  auto new_org = org ? trimmed_or_null(*org) : stored->org;
  QARN_CHECK(conn.execute("UPDATE people SET role = ?2, org = ?3, updated_at = ?4, updated_by = ?5 WHERE id = ?1",
                          {id, new_role, new_org, now_ms(), editor}));
  auto updated = QARN_TRY(get_in(conn, id));
  if (!updated) return fail(person_not_found(id));
  return std::move(*updated);
}

Result<std::optional<Person>> PeopleRepo::get_in(Conn& conn, const std::string& id) {
  return conn.query_opt(fmt::format("SELECT {} FROM people WHERE id = ?1", kPersonColumns), {id},
                        Person::from_row);
}

Result<std::optional<Person>> PeopleRepo::owner_in(Conn& conn) {
  return conn.query_opt(
      fmt::format("SELECT {} FROM people WHERE is_owner = 1 ORDER BY created_at, id LIMIT 1", kPersonColumns), {},
      Person::from_row);
}

Result<std::string> checked_name(std::string_view name, std::string_view when_blank) {
  const auto trimmed = trim(name);
  if (trimmed.empty()) return fail(Error::invalid(std::string(when_blank)));
  if (qarn_support::holds_control(trimmed)) return fail(Error::invalid(std::string(kNameHoldsControl)));
  if (char_count(trimmed) > kMaxNameChars) return fail(Error::invalid(std::string(kNameTooLong)));
  return clean_line(trimmed);
}

Result<Person> PeopleRepo::create_in(Conn& conn, const NewPerson& person, std::int64_t now) {
  auto name = QARN_TRY(checked_name(person.name, "A person needs a name."));
  std::string id = new_id();
  std::int64_t color = person.is_owner ? 0 : QARN_TRY(next_color_in(conn, now));
  QARN_CHECK(conn.execute(
      "INSERT INTO people (id, name, role, org, color_idx, is_owner, keep_voice, consent_note, created_at, "
      "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?9)",
      {id, name, person.role, person.org, color, person.is_owner, person.keep_voice, person.consent_note, now}));
  auto created = QARN_TRY(get_in(conn, id));
  if (!created) return fail(person_not_found(id));
  return std::move(*created);
}

Result<std::int64_t> PeopleRepo::next_color_in(Conn& conn, std::int64_t now) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  std::int64_t cutoff = now < kMin + kRecentWindowMs ? kMin : now - kRecentWindowMs;

  std::array<std::int64_t, kLastPersonColor + 1> uses{};
  QARN_CHECK(conn.each(kRecentColorsSql, {cutoff}, [&](const Row& row) {
    auto color = row.int64(0);
    if (color >= kFirstPersonColor && color <= kLastPersonColor) ++uses[static_cast<std::size_t>(color)];
  }));

  // A free colour first; with all seven taken, the least used, lowest first.
  std::int64_t best = kFirstPersonColor;
  for (auto color = kFirstPersonColor; color <= kLastPersonColor; ++color)
    if (uses[static_cast<std::size_t>(color)] < uses[static_cast<std::size_t>(best)]) best = color;
  return best;
}

}  // namespace qarn_core::repo
