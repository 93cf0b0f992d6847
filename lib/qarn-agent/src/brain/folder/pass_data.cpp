// Gathering the library's data for one notes-folder pass.
#include "qarn_agent/brain/folder/pass_data.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_agent/brain/folder/names.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_core/naming/views.hpp"
#include "qarn_core/repo/briefs.hpp"
#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::folder {
namespace {

using qarn_core::Result;
namespace repo = qarn_core::repo;

constexpr std::string_view kDoneFollowUpIds =
    "SELECT id FROM follow_ups WHERE state = 'done' AND COALESCE(updated_at, 0) >= ?1 ORDER BY updated_at DESC, id";
constexpr std::string_view kTranscriptSize =
    "SELECT count(*), COALESCE(max(end_ms), 0), COALESCE(sum(length(text)), 0) FROM turns WHERE meeting_id = ?1";

// States in which a speaker's person is settled enough to be named.
bool names_person(repo::SpeakerState state) {
  return state == repo::SpeakerState::Owner || state == repo::SpeakerState::Auto ||
         state == repo::SpeakerState::Confirmed;
}

// The number of an import key ("imp:" and digits); a number too long to
// hold sorts last.
std::uint64_t import_number(std::string_view key) {
  std::uint64_t number = 0;
  const auto digits = key.substr(key.find(':') + 1);
  if (std::from_chars(digits.data(), digits.data() + digits.size(), number).ec != std::errc()) return UINT64_MAX;
  return number;
}

// Both agent names present and equal, ignoring surrounding white space and
// ASCII case.
bool same_agent(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && qarn_support::iequals_ascii(qarn_support::trim(*a), qarn_support::trim(*b));
}

// The brief when it belongs to the current summary.
Result<std::optional<schema::Brief>> current_brief(const qarn_core::Db& db, const std::string& meeting_id,
                                                   const repo::SummaryFields& summary) {
  const auto row = QARN_TRY(repo::BriefRepo(db).get(meeting_id));
  if (!row || !same_agent(row->agent_name, summary.summary_agent) || !row->body) return std::nullopt;
  auto brief = schema::from_json_text(*row->body);
  if (!brief) {
    qarn_log::warn(kLogTarget, "brain folder: the brief of {} could not be read: {}", meeting_id,
                   brief.error().detail);
    return std::nullopt;
  }
  return std::optional<schema::Brief>(std::move(*brief));
}

Result<TranscriptSize> transcript_size(const qarn_core::Db& db, const std::string& meeting_id) {
  return db.with_conn([&](qarn_core::Conn& conn) {
    return conn.query_one(kTranscriptSize, {meeting_id}, [](const qarn_core::Row& row) {
      return TranscriptSize{row.int64(0), row.int64(1), row.int64(2)};
    });
  });
}

Result<std::vector<repo::FollowUp>> done_follow_ups(const qarn_core::Db& db, std::int64_t now) {
  const auto ids = QARN_TRY(db.with_conn([&](qarn_core::Conn& conn) {
    return conn.query_all(kDoneFollowUpIds, {now - kDoneFollowUpWindowMs},
                          [](const qarn_core::Row& row) { return row.text(0); });
  }));
  std::vector<repo::FollowUp> out;
  const repo::FollowUpRepo follow_ups(db);
  for (const auto& id : ids) {
    // One deleted between the two reads is passed over.
    if (auto item = QARN_TRY(follow_ups.get(id))) out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace

Result<MeetingData> meeting_data(const qarn_core::Db& db, const repo::Meeting& meeting,
                                 const std::unordered_map<std::string, std::string>& names) {
  MeetingData out;
  out.meeting = meeting;
  const auto rows = QARN_TRY(repo::SpeakerRepo(db).for_meeting(meeting.id));
  const auto ordinals = QARN_TRY(qarn_core::naming::views::speaker_ordinals_for(db, meeting.id));

  std::vector<std::pair<std::optional<std::uint32_t>, std::string>> order;
  for (const auto& [key, ordinal] : ordinals) order.emplace_back(ordinal, key);
  for (const auto& row : rows) {
    if (!ordinals.contains(row.speaker_key)) order.emplace_back(std::nullopt, row.speaker_key);
  }
  // Numbered keys first by number, then the rest; ties by key.
  std::ranges::sort(order, [](const auto& a, const auto& b) {
    if (a.first.has_value() != b.first.has_value()) return a.first.has_value();
    if (a.first != b.first) return *a.first < *b.first;
    return a.second < b.second;
  });
  for (const auto& [ordinal, key] : order) {
    const auto row = std::ranges::find(rows, key, &repo::SpeakerRow::speaker_key);
    std::string label;
    if (row != rows.end() && names_person(row->state) && row->person_id && names.contains(*row->person_id)) {
      label = names.at(*row->person_id);
      if (std::ranges::find(out.attendees, *row->person_id) == out.attendees.end()) {
        out.attendees.push_back(*row->person_id);
      }
    } else {
      label = speaker_label(key, ordinal);
    }
    out.speakers.emplace_back(key, one_line(label));
  }
  // An imported transcript's speakers have neither rows nor words: they go
  // by the labels its file gave them, in the file's order.
  const auto imported = QARN_TRY(repo::ImportRepo(db).speaker_labels(meeting.id));
  std::vector<std::pair<std::uint64_t, std::string>> labelled;
  for (const auto& [key, label] : imported)
    if (repo::is_import_key(key) && !ordinals.contains(key)) labelled.emplace_back(import_number(key), key);
  std::ranges::sort(labelled);
  for (const auto& [number, key] : labelled) out.speakers.emplace_back(key, one_line(imported.at(key)));

  out.summary = QARN_TRY(repo::MeetingRepo(db).summary_fields(meeting.id)).value_or(repo::SummaryFields{});
  out.brief = QARN_TRY(current_brief(db, meeting.id, out.summary));
  out.follow_ups = QARN_TRY(repo::FollowUpRepo(db).for_meeting(meeting.id));
  out.transcript = QARN_TRY(transcript_size(db, meeting.id));
  out.title = one_line(meeting.title.value_or(""));
  if (out.title.empty()) out.title = kUntitledMeeting;
  out.date = summarize::date_local(meeting.started_at);
  return out;
}

Result<Data> gather(const qarn_core::Db& db) {
  const auto now = qarn_core::now_ms();
  Data data;
  data.people = QARN_TRY(repo::PeopleRepo(db).list());
  std::unordered_map<std::string, std::string> names;
  for (const auto& person : data.people) names.emplace(person.id, person.name);

  auto stamps = QARN_TRY(repo::MeetingRepo(db).stamps());
  for (auto& [id, stamp] : stamps) data.meeting_ids.insert(std::move(id));
  const auto meetings = QARN_TRY(repo::MeetingRepo(db).list_by_status(
      {repo::Status::processing, repo::Status::ready, repo::Status::failed}));
  for (const auto& meeting : meetings) data.meetings.push_back(QARN_TRY(meeting_data(db, meeting, names)));

  const repo::FactRepo facts(db);
  for (const auto& person : data.people) data.facts[person.id] = QARN_TRY(facts.for_person(person.id, false));
  data.open_follow_ups = QARN_TRY(repo::FollowUpRepo(db).list_open());
  data.done_follow_ups = QARN_TRY(done_follow_ups(db, now));
  data.collection_paths = collection_paths(QARN_TRY(repo::CollectionRepo(db).list()));
  return data;
}

std::unordered_map<std::string, std::string> collection_paths(const std::vector<repo::Collection>& collections) {
  std::unordered_map<std::string, const repo::Collection*> by_id;
  for (const auto& collection : collections) by_id.emplace(collection.id, &collection);
  std::unordered_map<std::string, std::string> out;
  for (const auto& collection : collections) {
    std::vector<std::string_view> names = {collection.name};
    const repo::Collection* at = &collection;
    while (names.size() <= kCollectionPathAncestors && at->parent_id) {
      const auto parent = by_id.find(*at->parent_id);
      if (parent == by_id.end()) break;
      at = parent->second;
      names.push_back(at->name);
    }
    std::ranges::reverse(names);
    out[collection.id] = fmt::format("{}", fmt::join(names, "/"));
  }
  return out;
}

}  // namespace qarn_agent::brain::folder
