// The people list and a person's page, read from the speakers of every
// meeting.
#include <algorithm>
#include <tuple>

#include <fmt/core.h>

#include "qarn_core/naming/views.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_core::naming::views {
namespace {

// A speaker without a person still counts for the person of its identity
// while only attribution has decided it; once the user confirmed or rejected
// it, the identity no longer speaks for anybody.
constexpr const char* kMeetingsOfSql =
    "SELECT m.id, m.title, m.started_at, SUM(COALESCE(ms.speech_ms, 0)) FROM meeting_speakers ms "
    "JOIN meetings m ON m.id = ms.meeting_id WHERE ms.person_id = ?1 OR (ms.person_id IS NULL AND ms.state IN "
    "('unknown', 'suggested', 'auto') AND ms.identity_id IN (SELECT id FROM identities WHERE person_id = ?1)) "
    "GROUP BY m.id ORDER BY m.started_at DESC, m.id";

constexpr const char* kSampleCountSql =
    "SELECT COUNT(*) FROM voice_samples WHERE (owner_kind = 'person' AND owner_id = ?1) OR "
    "(owner_kind = 'identity' AND owner_id IN (SELECT id FROM identities WHERE person_id = ?1))";

// Heard people first, the most recent first; then by lower-cased name and id,
// byte by byte.
bool listed_before(const PersonSummary& a, const std::string& a_name, const PersonSummary& b,
                   const std::string& b_name) {
  if (a.last_heard_at.has_value() != b.last_heard_at.has_value()) return a.last_heard_at.has_value();
  if (a.last_heard_at != b.last_heard_at) return *a.last_heard_at > *b.last_heard_at;
  return std::tie(a_name, a.id) < std::tie(b_name, b.id);
}

}  // namespace

PersonRef PersonRef::of(const repo::Person& person) {
  return PersonRef{.id = person.id, .name = person.name, .color_idx = person.color_idx, .is_owner = person.is_owner};
}

Result<std::vector<PersonMeeting>> meetings_of(Conn& conn, const std::string& person_id) {
  return conn.query_all(kMeetingsOfSql, {person_id}, [](const Row& row) {
    return PersonMeeting{.id = row.text(0), .title = shown_title(row.opt_text(1)), .started_at = row.int64(2),
                         .talk_ms = row.int64(3)};
  });
}

PersonSummary summary(const repo::Person& person, const std::vector<PersonMeeting>& meetings) {
  PersonSummary out{.id = person.id,
                    .name = person.name,
                    .role = person.role,
                    .org = person.org,
                    .color_idx = person.color_idx,
                    .is_owner = person.is_owner,
                    .keep_voice = person.keep_voice,
                    .meeting_count = static_cast<std::uint32_t>(meetings.size())};
  for (const auto& meeting : meetings) {
    out.last_heard_at = std::max(out.last_heard_at.value_or(meeting.started_at), meeting.started_at);
    out.talk_ms += meeting.talk_ms;
  }
  return out;
}

Result<std::vector<PersonSummary>> list_people(const Db& db, std::string_view query) {
  const std::string filter = unicode_lower(trim(query));
  const auto people = QARN_TRY(repo::PeopleRepo(db).list());

  struct Listed {
    PersonSummary summary;
    std::string lower_name;
  };
  std::vector<Listed> listed;
  for (const auto& person : people) {
    std::string lower_name = unicode_lower(person.name);
    // Filtered before the meetings are read, so a narrow query reads little.
    if (!filter.empty() && lower_name.find(filter) == std::string::npos) continue;
    auto meetings = QARN_TRY(db.with_conn([&](Conn& conn) { return meetings_of(conn, person.id); }));
    listed.push_back(Listed{summary(person, meetings), std::move(lower_name)});
  }
  std::ranges::stable_sort(listed, [](const Listed& a, const Listed& b) {
    return listed_before(a.summary, a.lower_name, b.summary, b.lower_name);
  });

  std::vector<PersonSummary> out;
  out.reserve(listed.size());
  for (auto& entry : listed) out.push_back(std::move(entry.summary));
  return out;
}

Result<PersonDetail> person_detail(const Db& db, const std::string& person_id) {
  auto person = QARN_TRY(repo::PeopleRepo(db).get(person_id));
  if (!person) return fail(Error::not_found(fmt::format("person {}", person_id)));

  struct Read {
    std::vector<PersonMeeting> meetings;
    std::int64_t samples = 0;
  };
  auto read = QARN_TRY(db.with_conn([&](Conn& conn) -> Result<Read> {
    auto meetings = QARN_TRY(meetings_of(conn, person_id));
    const auto samples = QARN_TRY(conn.query_int64(kSampleCountSql, {person_id}));
    return Read{std::move(meetings), samples};
  }));

  PersonDetail detail{.summary = summary(*person, read.meetings),
                      .consent_note = person->consent_note,
                      .sample_count = static_cast<std::uint32_t>(read.samples),
                      .meetings = std::move(read.meetings)};
  return detail;
}

}  // namespace qarn_core::naming::views
