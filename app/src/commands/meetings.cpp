// The library views of the main window: `list_meetings`, `search`,
// `sidebar_counts` and `list_collections`, and the command entries of the
// meeting page (meeting_detail.cpp). Nothing here writes or sends events.
#include "corvane/commands/meetings.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>

#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/sync.hpp"
#include "library_call.hpp"
#include "meetings_private.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/followups.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_core/time/clock.hpp"

namespace corvane::commands::meetings {
namespace {

using qarn_core::Db;
using namespace qarn_core::repo;

// A search answers every meeting it finds, but passages only for a page of
// them and only a few each, so that a word said everywhere stays a small
// answer; the page asks for the next meetings, or more of one meeting, a
// page at a time.
constexpr std::uint32_t kMeetingsWithHits = 50;
constexpr std::uint32_t kFirstHits = 3;
constexpr std::uint32_t kMoreHits = 20;

std::uint32_t capped(std::size_t count) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

qarn_core::Result<std::vector<dto::MeetingSummary>> list_in(const Db& db, const std::filesystem::path& data_dir,
                                                             const dto::ListQuery& query) {
  auto rows = QARN_TRY(MeetingRepo(db).list(
      {.since = query.since, .until = query.until, .collection_id = query.collection_id, .limit = query.limit}));
  const auto people = QARN_TRY(people_by_id(db));
  const std::int64_t now = qarn_core::now_ms();
  std::vector<dto::MeetingSummary> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    // Who spoke when, not what was said: the text is the bulk of a long talk.
    auto turns = QARN_TRY(TranscriptRepo(db).turn_times(row.id));
    auto summary = dto::MeetingSummary::from_row(row, turns, now);
    auto fields = QARN_TRY(MeetingRepo(db).summary_fields(row.id));
    if (fields && fields->summary_md) summary.summary = dto::one_line(*fields->summary_md);
    summary.speakers = QARN_TRY(resolve_in(db, row.id, std::move(summary.speakers), people, nullptr));
    summary.audio_to_transcribe = QARN_TRY(failed_with_audio(db, data_dir, row));
    summary.being_deleted = meeting_folders::being_deleted(data_dir, row.id);
    out.push_back(std::move(summary));
  }
  return out;
}

dto::MeetingHits meeting_hits(MeetingSaidHits& said) {
  dto::MeetingHits out{.meeting_id = std::move(said.meeting_id), .passages = said.turns, .hits = {}};
  out.hits.reserve(said.hits.size());
  for (auto& found : said.hits)
    out.hits.push_back({std::move(found.hit.meeting_id), std::move(found.hit.turn_id), std::move(found.hit.snippet),
                        found.start_ms});
  return out;
}

qarn_core::Result<std::vector<dto::MeetingHits>> find_in(const Db& db, std::string_view query,
                                                        const SearchSpan& span) {
  const TranscriptRepo transcript(db);
  std::vector<dto::MeetingHits> out;
  // A page named by its meetings reads only theirs.
  if (span.more || span.meetings) {
    auto said = QARN_TRY(span.more ? transcript.hits_in(query, {span.more->meeting_id}, span.more->offset, kMoreHits)
                                   : transcript.hits_in(query, *span.meetings, 0, kFirstHits));
    out.reserve(said.size());
    for (auto& meeting : said) out.push_back(meeting_hits(meeting));
    return out;
  }
  auto [counts, said] = QARN_TRY(transcript.first_page(query, kMeetingsWithHits, kFirstHits));
  std::map<std::string, std::vector<dto::SearchHit>, std::less<>> hits_of;
  for (auto& meeting : said) {
    auto hits = meeting_hits(meeting);
    hits_of.emplace(std::move(hits.meeting_id), std::move(hits.hits));
  }
  out.reserve(counts.size());
  for (auto& count : counts) {
    auto hits = hits_of.extract(count.meeting_id);
    out.push_back({.meeting_id = std::move(count.meeting_id),
                   .passages = count.turns,
                   .hits = hits ? std::move(hits.mapped()) : std::vector<dto::SearchHit>{}});
  }
  return out;
}

qarn_core::Result<dto::SidebarCounts> counts_in(const Db& db) {
  auto questions = QARN_TRY(QuestionRepo(db).list_open_spoken());
  auto people = QARN_TRY(PeopleRepo(db).list());
  auto follow_ups = QARN_TRY(FollowUpRepo(db).list_open());
  return dto::SidebarCounts{.needs_you = capped(questions.size()),
                            .people = capped(people.size()),
                            .follow_ups = capped(follow_ups.size())};
}

qarn_core::Result<std::vector<dto::Collection>> collections_in(const Db& db) {
  auto stored = QARN_TRY(CollectionRepo(db).list());
  auto meetings = QARN_TRY(MeetingRepo(db).list({}));
  std::map<std::string, std::uint64_t, std::less<>> per_collection;
  for (const auto& meeting : meetings)
    if (meeting.collection_id) ++per_collection[*meeting.collection_id];
  std::vector<dto::Collection> out;
  out.reserve(stored.size());
  for (auto& collection : stored) {
    auto agent = QARN_TRY(CollectionRepo(db).agent_name(collection.id));
    auto count = per_collection.find(collection.id);
    out.push_back({.id = collection.id,
                   .name = std::move(collection.name),
                   .parent_id = std::move(collection.parent_id),
                   .color_idx = collection.color_idx,
                   .count = count == per_collection.end() ? 0 : count->second,
                   .agent_name = std::move(agent)});
  }
  return out;
}

// Runs `work(db, data folder)` on the blocking pool and writes its record as
// the answer.
template <class Work>
qarn_core::Awaitable<Reply> answer_on(Library library, Work work) {
  auto run = [work = std::move(work)](const Db& db, const std::filesystem::path& data_dir) -> Reply {
    auto answer = work(db, data_dir);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return dto::to_json(*answer);
  };
  co_return co_await reply_on(std::move(library), std::move(run));
}

qarn_core::Awaitable<Reply> list_meetings(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto query = call.optional_record_arg<dto::ListQuery>("query");
  if (!query) co_return std::unexpected(std::move(query.error()));
  auto work = [filter = query->value_or(dto::ListQuery{})](const Db& db, const std::filesystem::path& data_dir) {
    return list(db, data_dir, filter);
  };
  co_return co_await answer_on(std::move(*library), std::move(work));
}

// A count argument of `search`, if given.
qarn_support::Result<std::optional<std::uint32_t>, std::string> count_arg(const Call& call, std::string_view key) {
  auto value = call.optional_int_arg(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return std::optional<std::uint32_t>();
  if (**value < 0 || **value > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(fmt::format("search: `{}` must be between 0 and 4294967295", key));
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(**value));
}

// `meetingIds` of a next page of meetings, or `meetingId` and `offset` of a
// search that goes on in one meeting; an offset without a meeting, or with
// a page of meetings too, is refused, as it would mean nothing.
qarn_support::Result<SearchSpan, std::string> search_span_of(const Call& call) {
  auto meeting_id = call.optional_string_arg("meetingId");
  if (!meeting_id) return std::unexpected(std::move(meeting_id.error()));
  auto offset = count_arg(call, "offset");
  if (!offset) return std::unexpected(std::move(offset.error()));
  auto page = call.optional_strings_arg("meetingIds");
  if (!page) return std::unexpected(std::move(page.error()));
  if (!*meeting_id) {
    if (*offset) return std::unexpected(std::string("search: `offset` needs the `meetingId` it counts in"));
    return SearchSpan{.meetings = std::move(*page)};
  }
  if (*page) return std::unexpected(std::string("search: `meetingIds` and `meetingId` ask for different pages"));
  return SearchSpan{.more = SearchSpan::More{.meeting_id = std::move(**meeting_id), .offset = offset->value_or(0)}};
}

qarn_core::Awaitable<Reply> search(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto q = call.string_arg("q");
  if (!q) co_return std::unexpected(std::move(q.error()));
  auto span = search_span_of(call);
  if (!span) co_return std::unexpected(std::move(span.error()));
  auto work = [q = std::move(*q), span = std::move(*span)](const Db& db, const auto&) { return find(db, q, span); };
  co_return co_await answer_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> sidebar_counts(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto work = [](const Db& db, const auto&) { return counts(db); };
  co_return co_await answer_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> list_collections(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto work = [](const Db& db, const auto&) { return collections(db); };
  co_return co_await answer_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> get_meeting(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  // Sync is optional: without it the page still opens, and nothing is fetched.
  auto sync = call.app().states().get<sync::SyncWakeups>();
  // The page reads the recording once its seek table is there.
  RecordingReady ready;
  if (auto announcer = call.app().states().get<RecordingReadyAnnouncer>()) {
    ready = [weak = std::weak_ptr(announcer)](const std::string& meeting_id) {
      if (auto held = weak.lock()) held->announce(meeting_id);
    };
  }
  // Without `words` the record carries them, as it always has.
  auto with_words = call.optional_bool_arg("words");
  if (!with_words) co_return std::unexpected(std::move(with_words.error()));
  const auto words = with_words->value_or(true) ? DetailWords::included : DetailWords::left_out;
  auto work = [id = std::move(*id), sync, ready = std::move(ready), words](const Db& db,
                                                                            const std::filesystem::path& data_dir) {
    return detail(db, data_dir, id, sync.get(), ready, words);
  };
  co_return co_await answer_on(std::move(*library), std::move(work));
}

qarn_core::Awaitable<Reply> meeting_words(Call call) {
  auto library = library_of(call);
  if (!library) co_return std::unexpected(std::move(library.error()));
  auto id = call.string_arg("id");
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto work = [id = std::move(*id)](const Db& db, const auto&) { return words(db, id); };
  co_return co_await answer_on(std::move(*library), std::move(work));
}

}  // namespace

qarn_core::Result<People> people_by_id(const Db& db) {
  auto listed = QARN_TRY(PeopleRepo(db).list());
  People people;
  for (auto& person : listed) {
    std::string id = person.id;
    people.insert_or_assign(std::move(id), std::move(person));
  }
  return people;
}

Answered<std::vector<dto::MeetingSummary>> list(const Db& db, const std::filesystem::path& data_dir,
                                                const dto::ListQuery& query) {
  return or_db_error(list_in(db, data_dir, query));
}

Answered<std::vector<dto::MeetingHits>> find(const Db& db, std::string_view query, const SearchSpan& span) {
  if (qarn_core::trim(query).empty()) return std::vector<dto::MeetingHits>{};
  return or_db_error(find_in(db, query, span));
}

Answered<dto::SidebarCounts> counts(const Db& db) { return or_db_error(counts_in(db)); }

Answered<std::vector<dto::Collection>> collections(const Db& db) { return or_db_error(collections_in(db)); }

std::vector<Command> commands() {
  std::vector<Command> out = {
      {.name = "list_meetings", .mode = Mode::Async, .async = list_meetings},
      {.name = "search", .mode = Mode::Async, .async = search},
      {.name = "sidebar_counts", .mode = Mode::Async, .async = sidebar_counts},
      {.name = "list_collections", .mode = Mode::Async, .async = list_collections},
      {.name = "get_meeting", .mode = Mode::Async, .async = get_meeting},
      {.name = "meeting_words", .mode = Mode::Async, .async = meeting_words},
  };
  std::ranges::move(deletion_commands(), std::back_inserter(out));
  std::ranges::move(collection_commands(), std::back_inserter(out));
  std::ranges::move(transcribe_commands(), std::back_inserter(out));
  return out;
}

}  // namespace corvane::commands::meetings
