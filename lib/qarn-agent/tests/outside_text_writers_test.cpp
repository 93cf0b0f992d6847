// One hostile meeting through every writer of outside text: the exports
// (Markdown, plain text, SubRip, WebVTT, the tasks CSV, the Word document)
// and each kind of notes-folder page. What was said must still be there;
// no control character, no live HTML and no code fence may be.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/brain/folder/pages.hpp"
#include "qarn_agent/brain/folder/writer.hpp"
#include "qarn_core/export/captions.hpp"
#include "qarn_core/export/documents.hpp"
#include "qarn_core/export/docx.hpp"
#include "qarn_core/export/tasks_csv.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::folder::outside_text_writers_test {
namespace {

namespace repo = qarn_core::repo;
namespace ex = qarn_core::export_;

constexpr std::string_view kMeetingId = "01JHOSTILEMEET1NG00000000A";
constexpr std::string_view kPersonId = "01JHOSTILEPERS0N00000000AB";
constexpr std::string_view kTitle = "Invoice <img src=x onerror=alert(1)> [x](javascript:alert(1))";
const std::string kSummary = "<script>alert(1)</script><img src=x onerror=alert(1)>\n"
                             "\x1b[31mRED\x1b[0m\x1b]0;pwned\x07\n"
                             "\u009b31m \u0085 " +
                             std::string("a\0b", 3) + "\n";
constexpr std::string_view kTask = "Follow \x1b[31mred\x1b[0m <script>x</script>";
constexpr std::string_view kPerson = "Dee <b>Vale</b>";
// A fence, and what an importer decodes from "&lt;script&gt;".
constexpr std::string_view kFencedTurn = "one\n```\ntwo";
constexpr std::string_view kScriptTurn = "<script>alert(1)</script> said \u009bX";

ex::ExportMeeting export_meeting() {
  ex::ExportMeeting m;
  m.title = kTitle;
  m.when = "2026-03-04 14:05";
  m.date = "2026-03-04";
  m.summary = kSummary;
  m.tasks = {{std::string(kTask), std::string(kPerson), std::nullopt, false}};
  m.turns = {{std::string(kPerson), std::string(kFencedTurn), 0, 1000},
             {std::string(kPerson), std::string(kScriptTurn), 1000, 2000}};
  return m;
}

std::string csv_export() {
  repo::Task task;
  task.text = kTask;
  task.owner_person_id = std::string(kPersonId);
  task.meeting_id = std::string(kMeetingId);
  return ex::tasks_csv({task}, {{std::string(kPersonId), std::string(kPerson)}},
                       {{std::string(kMeetingId), std::string(kTitle)}});
}

// The main document, read from the archive whose parts are stored as they
// are.
std::string docx_document() {
  const std::string archive = ex::to_docx(export_meeting());
  const auto from = archive.find("<w:document");
  const auto to = archive.find("</w:document>");
  return from == std::string::npos || to == std::string::npos ? std::string() : archive.substr(from, to - from);
}

struct Folder {
  Data data;
  Links links;
  std::vector<repo::Turn> turns;
};

// The pass's data and links as the reconciler gathers them and the writer
// pass fills them.
Folder hostile_folder() {
  Folder f;
  repo::Person person;
  person.id = kPersonId;
  person.name = kPerson;
  person.role = "<i>lead</i>";
  f.data.people = {person};
  repo::PersonFact fact;
  fact.text = kTask;
  fact.meeting_id = std::string(kMeetingId);
  f.data.facts[std::string(kPersonId)] = {fact};
  repo::FollowUp follow_up;
  follow_up.id = "f1";
  follow_up.text = kTask;
  follow_up.owner_person_id = std::string(kPersonId);
  follow_up.meeting_id = std::string(kMeetingId);
  f.data.open_follow_ups = {follow_up};

  MeetingData meeting;
  meeting.meeting.id = kMeetingId;
  meeting.title = kTitle;
  meeting.date = "2026-03-04";
  meeting.speakers = {{"mic:0", std::string(kPerson)}};
  meeting.attendees = {std::string(kPersonId)};
  meeting.summary.summary_md = kSummary;
  meeting.follow_ups = {follow_up};
  meeting.transcript.turns = 2;
  f.data.meetings = {meeting};

  f.links.meetings[std::string(kMeetingId)] = {"Meetings/2026/2026-03-04 Invoice.md",
                                               fmt::format("{} {}", meeting.date, meeting.title)};
  f.links.transcripts[std::string(kMeetingId)] = "Meetings/2026/Transcripts/2026-03-04 Invoice (transcript).md";
  f.links.people[std::string(kPersonId)] = {"People/Dee Vale.md", one_line(kPerson)};
  f.turns = {{"t0", repo::TrackKind::Mic, "mic:0", 0, 1000, std::string(kFencedTurn)},
             {"t1", repo::TrackKind::Mic, "mic:0", 1000, 2000, std::string(kScriptTurn)}};
  return f;
}

// How a reader takes the text: as it is, as markup (HTML, XML), or as
// Markdown, which is markup with code blocks besides.
enum class Read { text, markup, markdown };

struct Written {
  std::string_view writer;
  std::string text;
  Read read;
  // Besides tab and line feed: SubRip and CSV end their lines with CR LF.
  bool carriage_return;
  std::vector<std::string_view> words;
};

// A line that opens a code block: three backticks after at most three
// spaces.
bool opens_code_block(std::string_view text) {
  for (std::size_t start = 0; start < text.size();) {
    const auto end = std::min(text.find('\n', start), text.size());
    const auto line = text.substr(start, end - start);
    const auto first = line.find_first_not_of(' ');
    if (first != std::string_view::npos && first < 4 && line.substr(first).starts_with("```")) return true;
    start = end + 1;
  }
  return false;
}

TEST(OutsideTextInEveryWriter, TheWordsStayAndNothingRunsOrRenders) {
  const auto f = hostile_folder();
  const auto& meeting = f.data.meetings.front();
  const auto meeting_parts = meeting_page(meeting, f.data, f.links);
  const auto person_parts = person_page(f.data.people.front(), f.data, f.links);
  const auto transcript = transcript_page(meeting, f.turns, f.links);
  const auto tasks = tasks_body(f.data, f.links);

  const std::vector<Written> written = {
      {"Markdown", ex::to_markdown(export_meeting()), Read::markdown, false,
       {"Invoice", "alert(1)", "RED", "pwned", "31m", "Follow", "red", "two", "said"}},
      {"plain text", ex::to_text(export_meeting()), Read::text, false,
       {"Invoice", "RED", "pwned", "Follow", "two", "said"}},
      {"SubRip", ex::to_srt(export_meeting()), Read::text, true, {"Dee", "two", "alert(1)", "said X"}},
      {"WebVTT", ex::to_vtt(export_meeting()), Read::markup, false, {"Dee", "two", "alert(1)", "said X"}},
      {"tasks CSV", csv_export(), Read::text, true, {"Follow", "red", "Invoice", "Dee"}},
      {"Word document", docx_document(), Read::markup, false,
       {"Invoice", "RED", "pwned", "Follow", "red", "two", "said"}},
      // Front matter keeps the title and name quoted as data; the bodies are
      // what a notes app renders.
      {"meeting page body", meeting_parts.body, Read::markdown, false,
       {"Invoice", "alert(1)", "RED", "pwned", "Follow", "red"}},
      {"meeting page", generated(meeting_parts.front_matter, meeting_parts.body), Read::text, false, {"orvek_id"}},
      {"transcript page", transcript, Read::markdown, false, {"Invoice", "Dee", "two", "alert(1)", "said"}},
      {"person page body", person_parts.body, Read::markdown, false,
       {"Dee", "Vale", "lead", "Follow", "red", "Invoice"}},
      {"person page", generated(person_parts.front_matter, person_parts.body), Read::text, false, {"orvek_id"}},
      {"Tasks.md", tasks, Read::markdown, false, {"Dee", "Follow", "red", "Invoice"}},
  };
  for (const auto& w : written) {
    SCOPED_TRACE(w.writer);
    for (const auto word : w.words) EXPECT_NE(w.text.find(word), std::string::npos) << word << " in\n" << w.text;
    EXPECT_FALSE(qarn_support::holds_control(w.text, w.carriage_return ? U"\t\n\r" : U"\t\n")) << w.text;
    if (w.read == Read::text) continue;
    for (const std::string_view raw : {"<script", "<img", "<b>", "<i>"})
      EXPECT_EQ(w.text.find(raw), std::string::npos) << raw << " in\n" << w.text;
    if (w.read == Read::markdown) EXPECT_FALSE(opens_code_block(w.text)) << w.text;
  }
}

}  // namespace
}  // namespace qarn_agent::brain::folder::outside_text_writers_test
