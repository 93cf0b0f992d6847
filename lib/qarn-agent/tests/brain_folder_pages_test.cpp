#include <gtest/gtest.h>

#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_agent/brain/folder/pages.hpp"

namespace qarn_agent::brain::folder {
namespace brain_folder_pages_test {

using qarn_core::testing::ScopedTz;
using qarn_core::testing::utc_ms;
namespace repo = qarn_core::repo;

repo::Person named(std::string id, std::string name) {
  repo::Person person;
  person.id = std::move(id);
  person.name = std::move(name);
  return person;
}

repo::FollowUp follow_up(std::string id, std::string text, std::optional<std::string> owner,
                         repo::FollowUpState state = repo::FollowUpState::Open) {
  repo::FollowUp item;
  item.id = std::move(id);
  item.text = std::move(text);
  item.owner_person_id = std::move(owner);
  item.state = state;
  return item;
}

MeetingData standup(std::string id) {
  MeetingData meeting;
  meeting.meeting.id = std::move(id);
  meeting.meeting.started_at = utc_ms(2026, 3, 4, 14, 5) + 9'000;
  meeting.title = "Standup";
  meeting.date = "2026-03-04";
  return meeting;
}

Links links_for(const Data& data) {
  Links links;
  for (const auto& meeting : data.meetings) {
    links.meetings[meeting.meeting.id] = {fmt::format("Meetings/2026/{} {}.md", meeting.date, meeting.title),
                                          fmt::format("{} {}", meeting.date, meeting.title)};
  }
  for (const auto& person : data.people) links.people[person.id] = {fmt::format("People/{}.md", person.name), person.name};
  return links;
}

TEST(NotesFolderPageTexts, MeetingFrontMatterAndBody) {
  ScopedTz zone{"Europe/Berlin"};
  Data data;
  data.people = {named("p1", "Robin Vale")};
  data.collection_paths = {{"c1", "Work/Team"}};
  auto meeting = standup("m1");
  meeting.meeting.ended_at = meeting.meeting.started_at + 65'000;
  meeting.meeting.collection_id = "c1";
  meeting.attendees = {"p1", "gone"};
  meeting.summary.summary_md = "Shipped it.  \n\n";
  meeting.summary.topics = {" release\nplan ", "  "};
  schema::Brief brief;
  brief.format = "  standup ";
  brief.action_items = {{"From the brief", std::string("Sam"), std::string(" Friday "), 7'000}};
  meeting.brief = brief;
  auto open = follow_up("f1", "Write notes", "p1");
  open.due_at = utc_ms(2026, 3, 5, 23, 0);  // midnight in Berlin: the 6th
  open.source_ms = 3'725'000;
  meeting.follow_ups = {follow_up("f0", "Old one", std::nullopt, repo::FollowUpState::Done), open,
                        follow_up("f2", "Never mind", std::nullopt, repo::FollowUpState::Dropped)};
  meeting.transcript.turns = 2;
  data.meetings = {meeting};
  auto links = links_for(data);
  links.transcripts["m1"] = "Meetings/2026/Transcripts/2026-03-04 Standup (transcript).md";

  const auto page = meeting_page(meeting, data, links);
  EXPECT_EQ(page.front_matter,
            "---\norvek_id: \"m1\"\ntype: meeting\ntitle: \"Standup\"\ndate: 2026-03-04\n"
            "started: \"2026-03-04T14:05:09Z\"\nduration: \"1:05\"\ncollection: \"Work/Team\"\n"
            "people:\n  - \"[[People/Robin Vale|Robin Vale]]\"\ntopics:\n  - \"release plan\"\nformat: \"standup\"\n"
            "transcript: \"[[Meetings/2026/Transcripts/2026-03-04 Standup (transcript)|Transcript]]\"\n---\n");
  // The brief renders as blank text (only action items), so the summary
  // column shows; follow-ups replace the brief's action items.
  EXPECT_EQ(page.body,
            "# Standup\n\nPeople: [[People/Robin Vale|Robin Vale]]\n\n## Summary\n\nShipped it.\n\n"
            "## Action items\n\n- Write notes ([[People/Robin Vale|Robin Vale]], due 2026-03-06) (1:02:05)\n"
            "- Old one (done)\n\n"
            "## Transcript\n\n[[Meetings/2026/Transcripts/2026-03-04 Standup (transcript)|Full transcript]]\n");

  // Only dropped follow-ups: the brief's items, with their own owner and due.
  meeting.follow_ups = {follow_up("f2", "Never mind", std::nullopt, repo::FollowUpState::Dropped)};
  meeting.summary = {};
  meeting.brief->format.clear();
  links.transcripts.clear();
  const auto second = meeting_page(meeting, data, links);
  EXPECT_TRUE(second.body.ends_with("## Action items\n\n- From the brief (Sam, due Friday) (0:07)\n"));
  EXPECT_NE(second.body.find("## Summary\n\nNo summary yet.\n\n"), std::string::npos);
  EXPECT_EQ(second.body.find("## Transcript"), std::string::npos);
  EXPECT_EQ(second.front_matter.find("format:"), std::string::npos);
  EXPECT_EQ(second.front_matter.find("transcript:"), std::string::npos);
  EXPECT_NE(second.front_matter.find("topics: []\n"), std::string::npos);
}

TEST(NotesFolderPageTexts, StartsAndLengths) {
  EXPECT_EQ(utc_started(utc_ms(2026, 3, 4, 14, 5) + 9'999), "2026-03-04T14:05:09Z");
  EXPECT_EQ(utc_started(-1), "1969-12-31T23:59:59Z");

  const struct {
    std::optional<std::int64_t> duration;
    std::optional<std::int64_t> ended_after;
    std::optional<std::int64_t> length;
  } cases[] = {
      {std::nullopt, 65'000, 65'000},
      {0, 65'000, std::nullopt},  // a recorded zero is not overruled by the end
      {3'725'000, std::nullopt, 3'725'000},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, -5, std::nullopt},
  };
  for (const auto& c : cases) {
    repo::Meeting meeting;
    meeting.started_at = 1'000'000;
    meeting.duration_ms = c.duration;
    if (c.ended_after) meeting.ended_at = meeting.started_at + *c.ended_after;
    EXPECT_EQ(meeting_length_ms(meeting), c.length);
  }
}

TEST(NotesFolderPageTexts, TranscriptLinesAndStamp) {
  auto meeting = standup("m1");
  meeting.speakers = {{"mic:0", "Robin"}, {"sys:1", "Speaker 2"}};
  Links links;
  links.meetings["m1"] = {"Meetings/2026/2026-03-04 Standup.md", "2026-03-04 Standup"};
  std::vector<repo::Turn> turns(5);
  turns[0] = {"t0", repo::TrackKind::Mic, "mic:0", 309'000, 0, " Hello\nthere "};
  turns[1] = {"t1", repo::TrackKind::Mic, "sys:9", -20, 0, "Unpaired"};
  turns[2] = {"t2", repo::TrackKind::Mic, std::nullopt, 3'723'000, 0, "Nobody"};
  turns[3] = {"t3", repo::TrackKind::Mic, "mic:0", 10, 0, "  "};
  turns[4] = {"t4", repo::TrackKind::Mic, "sys:1", 20, 0, "<!-- orvek:end -->"};
  EXPECT_EQ(transcript_page(meeting, turns, links),
            "---\norvek_id: \"m1\"\ntype: transcript\nmeeting: \"[[Meetings/2026/2026-03-04 Standup|2026-03-04 "
            "Standup]]\"\ndate: 2026-03-04\n---\n# Standup (transcript)\n\nOrvek rewrites this page in full. Keep "
            "your notes on the meeting page: [[Meetings/2026/2026-03-04 Standup|2026-03-04 Standup]]\n\n"
            "[05:09] Robin: Hello there\n[00:00] Speaker: Unpaired\n[1:02:03] Unknown: Nobody\n"
            "[00:00] Speaker 2: &lt;!-- orvek:end --&gt;\n");
  EXPECT_EQ(transcript_path("Meetings/2026/2026-03-04 Standup.md"),
            "Meetings/2026/Transcripts/2026-03-04 Standup (transcript).md");
  EXPECT_EQ(transcript_path("Loose.md"), "Transcripts/Loose (transcript).md");

  const auto stamp = [&] {
    return transcript_stamp(meeting, "T.md", "Meetings/2026/2026-03-04 Standup.md", "");
  };
  const auto before = stamp();
  // Pinned beside the page above: a change of the page's form changes both,
  // the version in the stamp with it, so every transcript is rewritten.
  EXPECT_EQ(before, "d62249651e3becf1");
  EXPECT_EQ(stamp(), before);
  meeting.speakers[1].second = "Sam";
  EXPECT_NE(stamp(), before) << "a renamed speaker rewrites the page";
  // A label with a quote cannot pose as two pairs.
  auto quoted = meeting;
  quoted.speakers = {{"a", "b\"), (\"c"}};
  auto split = meeting;
  split.speakers = {{"a", "b"}, {"c", ""}};
  EXPECT_NE(transcript_stamp(quoted, "T.md", "M.md", ""), transcript_stamp(split, "T.md", "M.md", ""));
}

TEST(NotesFolderPageTexts, PersonPage) {
  Data data;
  auto owner = named("p1", "Robin  Vale");
  owner.role = " Lead ";
  owner.org = "  ";
  owner.is_owner = true;
  data.people = {owner, named("p2", "Sam")};
  data.meetings = {standup("m1"), standup("m2")};
  data.meetings[0].meeting.started_at -= 1;
  data.meetings[1].title = "Retro";
  data.meetings[0].attendees = {"p1"};
  data.meetings[1].attendees = {"p1", "p2"};
  repo::PersonFact fact;
  fact.text = "Likes tea";
  fact.meeting_id = "m1";
  fact.source_ms = 65'000;
  auto long_ago = fact;
  long_ago.text = "Runs";
  long_ago.source_ms = 3'725'000;
  auto no_meeting = fact;
  no_meeting.text = "Has a dog";
  no_meeting.meeting_id.reset();
  auto blank = fact;
  blank.text = " \n ";
  auto no_offset = fact;
  no_offset.text = "Cycles";
  no_offset.source_ms.reset();
  data.facts["p1"] = {fact, long_ago, no_meeting, blank, no_offset};
  data.open_follow_ups = {follow_up("f1", "Send deck", "p1"), follow_up("f2", "Not mine", "p2")};
  auto links = links_for(data);

  const auto page = person_page(owner, data, links);
  EXPECT_EQ(page.front_matter,
            "---\norvek_id: \"p1\"\ntype: person\nname: \"Robin Vale\"\nrole: \"Lead\"\nowner: true\n---\n");
  EXPECT_EQ(page.body,
            "# Robin Vale\n\nLead\n\nThis is you, the app's user.\n\n## Facts\n\n"
            "- Likes tea ([[Meetings/2026/2026-03-04 Standup|2026-03-04 Standup]], 1:05)\n"
            "- Runs ([[Meetings/2026/2026-03-04 Standup|2026-03-04 Standup]], 1:02:05)\n- Has a dog\n"
            "- Cycles ([[Meetings/2026/2026-03-04 Standup|2026-03-04 Standup]])\n\n## Meetings\n\n"
            "- [[Meetings/2026/2026-03-04 Retro|2026-03-04 Retro]]\n"
            "- [[Meetings/2026/2026-03-04 Standup|2026-03-04 Standup]]\n\n## Open follow-ups\n\n- Send deck\n");

  // Nobody knows anything about Sam but one meeting.
  data.meetings[1].attendees.clear();
  const auto plain = person_page(data.people[1], data, links);
  EXPECT_EQ(plain.front_matter, "---\norvek_id: \"p2\"\ntype: person\nname: \"Sam\"\n---\n");
  EXPECT_EQ(plain.body, "# Sam\n\n## Open follow-ups\n\n- Not mine\n");
}

TEST(NotesFolderPageTexts, TasksGroupedByOwner) {
  ScopedTz zone{"Europe/Berlin"};
  Data empty;
  EXPECT_EQ(tasks_body(empty, Links{}),
            "# Tasks\n\nOpen follow-ups from your meetings, grouped by owner. Orvek rewrites this list: change a task "
            "in Orvek or through its MCP tools.\n\nNothing is open.\n\n## Done\n\nNothing in the last 30 days.\n");

  Data data;
  data.people = {named("p3", "zoe"), named("p2", "Adam"), named("p1", "Adam"), named("p4", "No Page")};
  data.meetings = {standup("m1")};
  auto due = follow_up("f1", "Book room", "p3");
  due.due_at = utc_ms(2026, 3, 4, 23, 0);  // local midnight of the 5th
  due.meeting_id = "m1";
  data.open_follow_ups = {due, follow_up("f2", "Call", "p2"), follow_up("f3", "Stray", "ghost"),
                          follow_up("f4", "Plan", "p1"), follow_up("f5", "Loose", std::nullopt)};
  auto done_page = follow_up("f6", "Shipped", "p3", repo::FollowUpState::Done);
  done_page.updated_at = utc_ms(2026, 3, 2, 12, 0);
  auto done_name = follow_up("f7", "Filed", "p4", repo::FollowUpState::Done);
  done_name.updated_at = utc_ms(2026, 3, 1, 12, 0);
  auto done_nobody = follow_up("f8", "Tidied", "ghost", repo::FollowUpState::Done);
  data.done_follow_ups = {done_page, done_name, done_nobody};
  auto links = links_for(data);
  links.people.erase("p4");

  EXPECT_EQ(tasks_body(data, links),
            "# Tasks\n\nOpen follow-ups from your meetings, grouped by owner. Orvek rewrites this list: change a task "
            "in Orvek or through its MCP tools.\n\n"
            "## [[People/Adam|Adam]]\n\n- Plan\n\n"
            "## [[People/Adam|Adam]]\n\n- Call\n\n"
            "## [[People/zoe|zoe]]\n\n- Book room (due 2026-03-05) ([[Meetings/2026/2026-03-04 Standup|2026-03-04 "
            "Standup]])\n\n"
            "## No owner\n\n- Stray\n- Loose\n\n## Done\n\n"
            "- Shipped ([[People/zoe|zoe]], done 2026-03-02)\n- Filed (No Page, done 2026-03-01)\n"
            "- Tidied (done 1970-01-01)\n");
}

TEST(NotesFolderPageTexts, GuidePages) {
  EXPECT_EQ(claude_body().size(), 426u);
  EXPECT_TRUE(readme_body(false).ends_with(
      "## Open it in Obsidian\n\nIn Obsidian, choose Open folder as vault and pick this folder. Any Markdown editor "
      "works too.\n"));
  EXPECT_NE(readme_body(true).find("This folder sits inside your vault"), std::string::npos);
  EXPECT_NE(agents_body(false).find("`[[People/Robin Vale|Robin Vale]]`.\n\n## Frontmatter"), std::string::npos);
  EXPECT_NE(agents_body(true).find("`[[Orvek/People/Robin Vale|Robin Vale]]`. Everything outside `Orvek/` belongs "
                                   "to the user.\n"),
            std::string::npos);
  EXPECT_TRUE(agents_body(true).ends_with("Orvek decides where pages live and moves them itself.\n"));
}

}  // namespace brain_folder_pages_test
}  // namespace qarn_agent::brain::folder
