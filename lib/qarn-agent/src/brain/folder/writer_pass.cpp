// One writer pass: every page of the notes folder brought in line with the
// library's data, then the index saved. An operating-system error on one
// page is listed and the pass goes on, so one page held open by another
// program never keeps the rest of the folder from being updated; any other
// error ends the pass.
#include <fmt/format.h>

#include <unordered_set>

#include "qarn_agent/brain/folder/index.hpp"
#include "qarn_agent/brain/folder/names.hpp"
#include "qarn_agent/brain/folder/pages.hpp"
#include "qarn_agent/brain/folder/writer.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_agent::brain::folder {
namespace {

using qarn_core::Error;
using qarn_core::Result;
namespace repo = qarn_core::repo;

// Tasks.md and the guides: no index entry, always decided where they are.
constexpr std::size_t kFixedPages = 4;

std::string page_key(std::string_view kind, std::string_view id) { return fmt::format("{}:{}", kind, id); }

bool has_turns(const MeetingData& meeting) { return meeting.transcript.turns >= 1; }

std::string meeting_name(const MeetingData& meeting) {
  return fmt::format("{} {}", meeting.date, safe_file_stem(meeting.title, kMeetingStemLength, kUntitledMeeting));
}

// Under the operating system's error the page is listed and the pass goes
// on; any other error ends the pass.
template <class T>
Result<std::optional<T>> io_tolerant(Writer& writer, const std::string& rel, Result<T> outcome) {
  if (outcome) return std::optional<T>(std::move(*outcome));
  QARN_CHECK(writer.tolerate_io(rel, std::unexpected(std::move(outcome.error()))));
  return std::optional<T>();
}

}  // namespace

namespace {

class Pass {
 public:
  Pass(Writer& writer, const qarn_core::Db& db, const Data& data) : w_(writer), db_(db), data_(data) {
    links_.prefix = w_.link_prefix;
  }

  Result<void> run() {
    QARN_CHECK(retire_gone_pages());
    QARN_CHECK(decide_meetings());
    QARN_CHECK(decide_people());
    for (const auto& meeting : data_.meetings) {
      if (has_turns(meeting)) {
        links_.transcripts[meeting.meeting.id] = transcript_path(links_.meetings.at(meeting.meeting.id).first);
      }
    }
    for (std::size_t i = 0; i < data_.meetings.size(); ++i) QARN_CHECK(write_meeting(i));
    for (const auto& meeting : data_.meetings) {
      if (has_turns(meeting)) QARN_CHECK(write_transcript(meeting));
    }
    for (std::size_t i = 0; i < data_.people.size(); ++i) QARN_CHECK(write_person(i));
    QARN_CHECK(write_fixed("Tasks.md", "tasks", "tasks", tasks_body(data_, links_)));
    QARN_CHECK(write_fixed("README.md", "readme", "guide", readme_body(w_.in_vault)));
    QARN_CHECK(write_fixed("AGENTS.md", "agents", "guide", agents_body(w_.in_vault)));
    QARN_CHECK(write_fixed("CLAUDE.md", "claude", "guide", claude_body()));

    std::size_t transcripts = 0;
    for (const auto& meeting : data_.meetings) transcripts += has_turns(meeting) ? 1 : 0;
    w_.report.pages = data_.meetings.size() + data_.people.size() + transcripts + kFixedPages;
    return write_index(w_.root, w_.index);
  }

 private:
  Result<void> retire_gone_pages() {
    std::unordered_set<std::string> transcripts;
    for (const auto& meeting : data_.meetings) {
      if (has_turns(meeting)) transcripts.insert(meeting.meeting.id);
    }
    std::unordered_set<std::string> people;
    for (const auto& person : data_.people) people.insert(person.id);

    const auto pages = w_.index.pages;
    for (const auto& [key, path] : pages) {
      const auto colon = key.find(':');
      if (colon == std::string::npos) continue;
      const auto kind = std::string_view(key).substr(0, colon);
      const auto id = key.substr(colon + 1);
      if (kind == "person" && !people.contains(id)) {
        QARN_CHECK(w_.tolerate_io(path, w_.gone(key, path, id, "person")));
      } else if (kind == "meeting" && !data_.meeting_ids.contains(id)) {
        QARN_CHECK(w_.tolerate_io(path, w_.gone(key, path, id, "meeting")));
      } else if (kind == "transcript" && !transcripts.contains(id)) {
        QARN_CHECK(w_.tolerate_io(path, remove_transcript(key, path, id)));
      }
    }
    return {};
  }

  // A transcript whose meeting lost its turns or is gone: its file goes when
  // it is still that transcript; the index forgets it either way.
  Result<void> remove_transcript(const std::string& key, const std::string& path, const std::string& id) {
    const auto outcome = QARN_TRY(w_.read(path));
    if (const auto* page = std::get_if<PageText>(&outcome); page && is_transcript_of(page->text, id)) {
      QARN_CHECK(w_.remove(path));
      ++w_.report.removed;
    }
    w_.index.pages.erase(key);
    w_.index.stamps.erase(key);
    return {};
  }

  // The plan of one page; a decision the operating system failed is listed
  // and the page keeps its index path (or takes the wanted one) as its link
  // target.
  Result<Plan> decide(const std::string& key, const std::string& id, const Allocation& names, std::string_view folder) {
    const auto& [preferred, fallback] = names.at(id);
    const auto wanted = fmt::format("{}/{}.md", folder, preferred);
    auto plan = w_.decide_page(key, id, wanted, fmt::format("{}/{}.md", folder, fallback));
    if (plan || !plan.error().file_failure()) return plan;
    const auto entry = w_.index.pages.find(key);
    const auto failed = entry != w_.index.pages.end() ? entry->second : wanted;
    w_.fail(failed, plan.error());
    return Plan{Plan::Failed{failed}};
  }

  Result<void> decide_meetings() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& meeting : data_.meetings) entries.emplace_back(meeting.meeting.id, meeting_name(meeting));
    const auto names = allocate(entries);
    for (const auto& meeting : data_.meetings) {
      const auto& id = meeting.meeting.id;
      auto plan = QARN_TRY(decide(page_key("meeting", id), id, names, fmt::format("Meetings/{}", meeting.date.substr(0, 4))));
      links_.meetings[id] = {plan_path(plan), fmt::format("{} {}", meeting.date, meeting.title)};
      meeting_plans_.push_back(std::move(plan));
    }
    return {};
  }

  Result<void> decide_people() {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const auto& person : data_.people) {
      entries.emplace_back(person.id, safe_file_stem(person.name, kPersonStemLength, kUnnamedPerson));
    }
    const auto names = allocate(entries);
    for (const auto& person : data_.people) {
      auto plan = QARN_TRY(decide(page_key("person", person.id), person.id, names, "People"));
      links_.people[person.id] = {plan_path(plan), one_line(person.name)};
      person_plans_.push_back(std::move(plan));
    }
    return {};
  }

  static std::string plan_path(const Plan& plan) {
    return std::visit([](const auto& step) { return step.path; }, plan.step);
  }

  Result<void> write_meeting(std::size_t i) {
    const auto& meeting = data_.meetings[i];
    const auto& plan = meeting_plans_[i];
    const auto page = meeting_page(meeting, data_, links_);
    return w_.tolerate_io(plan_path(plan), w_.apply(page_key("meeting", meeting.meeting.id), meeting.meeting.id, plan,
                                                    generated(page.front_matter, page.body)));
  }

  Result<void> write_person(std::size_t i) {
    const auto& person = data_.people[i];
    const auto& plan = person_plans_[i];
    const auto page = person_page(person, data_, links_);
    return w_.tolerate_io(plan_path(plan), w_.apply(page_key("person", person.id), person.id, plan,
                                                    generated(page.front_matter, page.body)));
  }

  Result<void> write_transcript(const MeetingData& meeting) {
    const auto& id = meeting.meeting.id;
    const auto key = page_key("transcript", id);
    const auto& path = links_.transcripts.at(id);
    const auto stamp = transcript_stamp(meeting, path, links_.meetings.at(id).first, w_.link_prefix);
    const auto indexed = w_.index.pages.find(key);
    std::optional<std::string> move_from;
    if (indexed != w_.index.pages.end() && indexed->second != path) move_from = indexed->second;

    const auto stamped = w_.index.stamps.find(key);
    if (!w_.rebuild && indexed != w_.index.pages.end() && !move_from && stamped != w_.index.stamps.end() &&
        stamped->second == stamp && w_.exists(path)) {
      ++w_.report.unchanged;
      return {};
    }

    const auto outcome = QARN_TRY(io_tolerant(w_, path, w_.read(path)));
    if (!outcome) return {};
    std::optional<std::string> previous;
    if (const auto* page = std::get_if<PageText>(&*outcome)) {
      if (!is_transcript_of(page->text, id)) return leave_transcript(key, path);
      previous = page->text;
    } else if (std::holds_alternative<NotAPage>(*outcome)) {
      return leave_transcript(key, path);
    }

    const auto turns = QARN_TRY(io_tolerant(w_, path, repo::TranscriptRepo(db_).turns(id)));
    if (!turns) return {};
    const auto text = transcript_page(meeting, *turns, links_);
    Found found{previous, std::nullopt};
    if (move_from) {
      // Only this meeting's old transcript moves; anything else standing
      // at the old path is left where it is.
      const auto old = QARN_TRY(io_tolerant(w_, path, w_.read(*move_from)));
      if (!old) return {};
      const auto* page = std::get_if<PageText>(&*old);
      if (page && is_transcript_of(page->text, id)) {
        found.at_move_from = page->text;
      } else {
        move_from.reset();
      }
    }
    const auto put = w_.put(path, move_from, text, previous, id, found);
    if (!put) return w_.tolerate_io(path, put);
    w_.index.pages[key] = path;
    w_.index.stamps[key] = stamp;
    return {};
  }

  // A file that is not this meeting's transcript stands at its path.
  Result<void> leave_transcript(const std::string& key, const std::string& path) {
    w_.skip(path);
    w_.index.stamps.erase(key);
    return {};
  }

  Result<void> write_fixed(const std::string& rel, std::string_view id, std::string_view type, const std::string& body) {
    const auto plan = QARN_TRY(io_tolerant(w_, rel, w_.decide_fixed(rel, id)));
    if (!plan) return {};
    const auto front_matter = Fm(id).bare("type", type).text() + "---\n";
    return w_.tolerate_io(rel, w_.apply(std::nullopt, id, *plan, generated(front_matter, body)));
  }

  Writer& w_;
  const qarn_core::Db& db_;
  const Data& data_;
  Links links_;
  std::vector<Plan> meeting_plans_;
  std::vector<Plan> person_plans_;
};

}  // namespace

Result<void> Writer::run(const qarn_core::Db& db, const Data& data) { return Pass(*this, db, data).run(); }

}  // namespace qarn_agent::brain::folder
