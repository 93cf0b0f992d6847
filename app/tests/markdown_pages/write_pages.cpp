// Writes one hostile meeting through every Markdown writer into the folder
// named on the command line: the Markdown export and each kind of
// notes-folder page (meeting pages with an agent's summary and with a brief,
// the transcript page, a person page, Tasks.md), each page as a new one is
// written, tail included. Beside them, "manifest.json" names each file, the
// words a reader must still see in it, the second-level headings that must
// still be headings (the user's "## Notes" among them) and the only
// addresses it may link to, the web link of the agent's summary.
// render_check.mjs renders the files with the page's own Markdown renderer
// and reads the result.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/folder/pages.hpp"
#include "qarn_agent/brain/folder/writer.hpp"
#include "qarn_core/export/documents.hpp"

namespace {

namespace fs = std::filesystem;
namespace folder = qarn_agent::brain::folder;
namespace repo = qarn_core::repo;
namespace ex = qarn_core::export_;

constexpr std::string_view kMeetingId = "01JHOSTILEMEET1NG00000000A";
constexpr std::string_view kBriefMeetingId = "01JHOSTILEMEET1NG00000000B";
constexpr std::string_view kPersonId = "01JHOSTILEPERS0N00000000AB";
constexpr std::string_view kCollectionId = "c1";

constexpr std::string_view kTitle = "Budget [x](javascript:alert(1)) <script>alert(9)</script> review";
constexpr std::string_view kPerson = "Dee [Vale](javascript:alert(51))";
constexpr std::string_view kRole = "<i>lead</i> ![r](javascript:alert(52))";
constexpr std::string_view kFollowUp = "Read [the notes](javascript:alert(31)) first";
constexpr std::string_view kFact = "Likes [cake](javascript:alert(41)) <img src=x onerror=alert(42)>";
constexpr std::string_view kSpeaker = "Sam [S](javascript:alert(71))";
// A link, an autolink, an image and addresses that renderers link by
// themselves in one turn; a reference definition at the start of a line,
// and its use.
constexpr std::string_view kLinkTurn =
    "Open [the deck](javascript:alert(11)) or <javascript:alert(12)> and ![i](javascript:alert(13)); "
    "https://evil.example/x, www.evil.example or bob@evil.example";
constexpr std::string_view kDefinitionTurn = "see [ref] and [[People/Dee]]\n[ref]: javascript:alert(14)";
// Speech that reads as emphasis, code, strikethrough or a path of TeX
// commands: a reader must show it as said.
constexpr std::string_view kMarkupTurn = "**not bold**, _under_, `code`, ~~kept~~ and C:\\Users\\mara\\notes";
// The agent's own links, a reference definition spelled in capitals with an
// escaped colon, a web link that stays, and a fence that never closes.
constexpr std::string_view kSummary =
    "## Decisions\n\nSee [the plan](javascript:alert(21)) and ![chart](javascript:alert(22)); "
    "[the site](https://example.com/plan) stays.\n\n[r2]: JavaScript\\:alert(23)\n\nUse [r2] and "
    "[data](  data:text/html,x).\n\n```\nunclosed code";
constexpr std::string_view kSiteLink = "https://example.com/plan";
constexpr std::string_view kBriefText = "Brief [b](javascript:alert(91))";

struct Page {
  std::string file;
  std::string text;
  std::vector<std::string> headings;
  std::vector<std::string> words;
  std::vector<std::string> links = {};
};

repo::FollowUp follow_up() {
  repo::FollowUp item;
  item.id = "f1";
  item.text = kFollowUp;
  item.owner_person_id = std::string(kPersonId);
  item.meeting_id = std::string(kMeetingId);
  return item;
}

folder::MeetingData meeting_data(std::string_view id, std::string_view date) {
  folder::MeetingData meeting;
  meeting.meeting.id = id;
  meeting.meeting.collection_id = std::string(kCollectionId);
  meeting.title = kTitle;
  meeting.date = date;
  meeting.speakers = {{"mic:0", std::string(kPerson)}, {"sys:0", std::string(kSpeaker)}};
  meeting.attendees = {std::string(kPersonId)};
  meeting.summary.summary_md = kSummary;
  meeting.summary.format_label = "<img src=x onerror=alert(62)> [f](javascript:alert(63))";
  meeting.summary.topics = {"<script>alert(64)</script>", "[t](javascript:alert(65))"};
  meeting.transcript.turns = 2;
  return meeting;
}

// A brief whose texts carry links, and a key point that is a fence.
qarn_agent::brain::schema::Brief brief() {
  qarn_agent::brain::schema::Brief b;
  b.tldr = kBriefText;
  b.key_points = {{"```", std::nullopt}, {"[k](javascript:alert(92))", 1000}};
  b.topics = {"[t](javascript:alert(93))"};
  return b;
}

folder::Data folder_data() {
  folder::Data data;
  repo::Person person;
  person.id = kPersonId;
  person.name = kPerson;
  person.role = kRole;
  data.people = {person};
  repo::PersonFact fact;
  fact.text = kFact;
  fact.meeting_id = std::string(kMeetingId);
  data.facts[std::string(kPersonId)] = {fact};
  data.open_follow_ups = {follow_up()};
  data.collection_paths[std::string(kCollectionId)] = "Work/<b>x</b> [c](javascript:alert(66))";

  auto with_summary = meeting_data(kMeetingId, "2026-03-04");
  with_summary.follow_ups = {follow_up()};
  auto with_brief = meeting_data(kBriefMeetingId, "2026-03-05");
  with_brief.brief = brief();
  data.meetings = {with_summary, with_brief};
  return data;
}

folder::Links links(const folder::Data& data) {
  folder::Links links;
  for (const auto& meeting : data.meetings) {
    const auto path = fmt::format("Meetings/2026/{} Budget.md", meeting.date);
    links.meetings[meeting.meeting.id] = {path, fmt::format("{} {}", meeting.date, meeting.title)};
    links.transcripts[meeting.meeting.id] = folder::transcript_path(path);
  }
  links.people[std::string(kPersonId)] = {"People/Dee Vale.md", folder::one_line(kPerson)};
  return links;
}

// A new page as the writer pass writes it: generated text, then the tail.
std::string new_page(const folder::PageParts& parts) {
  return folder::generated(parts.front_matter, parts.body) + std::string(folder::kNewTail);
}

ex::ExportMeeting export_meeting() {
  ex::ExportMeeting m;
  m.title = kTitle;
  m.when = "2026-03-04 14:05";
  m.date = "2026-03-04";
  m.collection = "<b>Work</b> [c](javascript:alert(81))";
  m.format_label = "[f](javascript:alert(82))";
  m.tags = {"[g](javascript:alert(83))"};
  m.summary = kSummary;
  m.tasks = {{std::string(kFollowUp), "Ann ![o](javascript:alert(84))", std::nullopt, false}};
  m.turns = {{std::string(kSpeaker), std::string(kLinkTurn), 0, 1000},
             {std::string(kPerson), std::string(kDefinitionTurn), 1000, 2000},
             {std::string(kPerson), std::string(kMarkupTurn), 2000, 3000}};
  return m;
}

std::vector<Page> pages() {
  const auto data = folder_data();
  const auto page_links = links(data);
  const auto& with_summary = data.meetings.front();
  const auto& with_brief = data.meetings.back();
  const std::vector<repo::Turn> turns = {
      {"t0", repo::TrackKind::Mic, "sys:0", 0, 1000, std::string(kLinkTurn)},
      {"t1", repo::TrackKind::Mic, "mic:0", 1000, 2000, std::string(kDefinitionTurn)}};
  const auto tasks_front = folder::Fm("tasks").bare("type", "tasks").text() + "---\n";
  return {
      {"export.md", ex::to_markdown(export_meeting()), {"Summary", "Decisions", "Tasks", "Transcript"},
       {"Budget", "review", "alert(9)", "the plan", "chart", "the site", "unclosed code", "Transcript", "the deck",
        "alert(12)", "see", "ref", "alert(14)", "the notes", "Ann", "Sam", "Work", "https://evil.example/x",
        "www.evil.example", "bob@evil.example", std::string(kMarkupTurn)},
       {std::string(kSiteLink)}},
      {"meeting.md", new_page(folder::meeting_page(with_summary, data, page_links)),
       {"Summary", "Decisions", "Action items", "Transcript", "Notes"},
       {"Budget", "review", "the plan", "chart", "the site", "unclosed code", "Action items", "the notes",
        "Full transcript", "Dee"},
       {std::string(kSiteLink)}},
      {"meeting-brief.md", new_page(folder::meeting_page(with_brief, data, page_links)),
       {"Summary", "Key points", "Transcript", "Notes"},
       {"Budget", "Brief", "alert(91)", "alert(92)", "alert(93)", "Transcript"}},
      {"transcript.md", folder::transcript_page(with_summary, turns, page_links), {},
       {"Budget", "the deck", "alert(12)", "alert(13)", "see", "ref", "alert(14)", "Sam", "Dee",
        "https://evil.example/x", "www.evil.example", "bob@evil.example"}},
      {"person.md", new_page(folder::person_page(data.people.front(), data, page_links)),
       {"Facts", "Meetings", "Open follow-ups", "Notes"},
       {"Dee", "Vale", "lead", "cake", "alert(42)", "the notes", "Open follow-ups"}},
      {"Tasks.md", new_page({tasks_front, folder::tasks_body(data, page_links)}), {"Done", "Notes"},
       {"Tasks", "the notes", "first", "Dee"}},
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: markdown-pages FOLDER\n";
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  auto manifest = nlohmann::json::array();
  for (const auto& page : pages()) {
    std::ofstream(out / page.file, std::ios::binary) << page.text;
    manifest.push_back({{"file", page.file}, {"headings", page.headings}, {"words", page.words},
                        {"links", page.links}});
  }
  std::ofstream(out / "manifest.json", std::ios::binary) << manifest.dump(2) << '\n';
  return 0;
}
