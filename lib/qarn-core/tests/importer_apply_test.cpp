// Applying import plans to a library: files written here are scanned and
// planned as the import command does, then written; the library's rows are
// read back through the sqlite3 shell.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "importer_apply_support.hpp"
#include "importer_plan_support.hpp"
#include "importer/apply_steps.hpp"
#include "qarn_core/importer/apply.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::importer::apply {
namespace apply_test {

using namespace importer::testing;
namespace fs = std::filesystem;
using ImporterApply = ApplyFixture;

std::string note_text(std::string_view title, std::string_view date, std::string_view items = "") {
  return fmt::format("---\ntype: meeting\ntitle: {}\ndate: {}\nattendees: [Ann Lee, Bo Berg]\n---\n# {}\n\n"
                     "## Summary\nWe talked about {}.\n\n## Action items\n{}",
                     title, date, title, title, items);
}

constexpr std::string_view kSrt =
    "1\n00:00:01,000 --> 00:00:02,000\nAnn: Hello\n\n2\n00:00:03,000 --> 00:00:04,000\nBo: Hi\n\n"
    "3\n00:00:05,000 --> 00:00:06,000\nAnn: Bye\n\n4\n00:00:07,000 --> 00:00:08,000\nBo: Later\n";

const pair::PlannedMeeting& planned_with(const pair::ImportPlan& plan, const scan::ScanResult& scanned,
                                         const fs::path& path) {
  const auto* item = item_at(scanned, path);
  EXPECT_NE(item, nullptr) << path;
  for (const auto& planned : plan.groups)
    for (const auto* id : {&planned.note, &planned.transcript, &planned.recording})
      if (item && *id == item->id) return planned;
  ADD_FAILURE() << "no planned meeting holds " << path;
  return plan.groups.front();
}

// A plan of planned meetings keyed m1, m2, ..., each made of the files given.
pair::ImportPlan plan_of(const scan::ScanResult& scanned, const std::vector<std::vector<fs::path>>& groups) {
  pair::ImportPlan plan;
  for (const auto& paths : groups) {
    std::vector<scan::Item> items;
    for (const auto& path : paths) {
      const auto* item = item_at(scanned, path);
      EXPECT_NE(item, nullptr) << path;
      if (item) items.push_back(*item);
    }
    plan.groups.push_back(pair::meeting_of(items, fmt::format("m{}", plan.groups.size() + 1)));
  }
  return plan;
}

TEST_F(ImporterApply, ApplyingTheSamePlanTwiceLeavesEveryMeetingUnchanged) {
  put(in_ / "budget.md", note_text("Budget", "2024-01-10", "- [ ] ship it\n- [x] Bo Berg: test it\n"));
  put(in_ / "standup.srt", kSrt);
  put(in_ / "voice memo.m4a", "not really audio");
  const auto first = import_all();
  EXPECT_EQ(first.created, 3u);
  EXPECT_TRUE(first.failures.empty());
  EXPECT_EQ(first.follow_ups, 2u);
  ASSERT_EQ(first.pending.size(), 1u);
  EXPECT_EQ(first.pending[0].paths, (std::vector<fs::path>{in_ / "voice memo.m4a"}));
  const std::string counts = "SELECT count(*) FROM meetings; SELECT count(*) FROM import_sources; "
                             "SELECT count(*) FROM follow_ups; SELECT count(*) FROM handoff_jobs;";
  EXPECT_EQ(shell(counts), "3\n3\n2\n3\n");

  now_ += kApplyHourMs;
  const auto second = import_all();
  EXPECT_EQ(second.created, 0u);
  EXPECT_EQ(second.updated, 0u);
  EXPECT_EQ(second.unchanged, 3u);
  EXPECT_EQ(second.follow_ups, 0u);
  // The audio never arrived in its meeting's folder, so it is offered again.
  ASSERT_EQ(second.pending.size(), 1u);
  EXPECT_EQ(second.pending[0], first.pending[0]);
  EXPECT_EQ(shell(counts), "3\n3\n2\n3\n");

  // Once the decoded file is in the meeting's folder it is not offered again.
  put(dir_ / "meetings" / first.pending[0].meeting_id / "import.m4a", "decoded");
  const auto third = import_all();
  EXPECT_EQ(third.unchanged, 3u);
  EXPECT_TRUE(third.pending.empty());
}

TEST_F(ImporterApply, ControlCharactersOfAnImportedTranscriptAreNotStored) {
  // U+0002 and U+0003 are what the search marks its hits with; DEL and the
  // C1 controls are control characters too.
  put(in_ / "markers.srt",
      "1\n00:00:01,000 --> 00:00:02,000\nwe \x02" "agreed\x03 on the\x07 bud\x7f" "get\u009b\n\n"
      "2\n00:00:03,000 --> 00:00:04,000\n\x02\x03\x1b\u0085\n\n"
      "3\n00:00:05,000 --> 00:00:06,000\nthe\tend\n");
  ASSERT_EQ(import_all().created, 1u);
  EXPECT_EQ(shell("SELECT text FROM turns ORDER BY start_ms"), "we agreed on the budget\nthe end\n");
  const auto hits = qarn_core::repo::TranscriptRepo(db_).search("budget", 5).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].snippet, "we agreed on the \x02" "budget\x03");
}

// Through both doors, the note's front matter and a transcript's file name,
// a title reaches the library on one line and without its controls.
TEST_F(ImporterApply, AnImportedTitleIsStoredWithoutControlCharacters) {
  struct Case {
    std::string file, text, stored;
  };
  const auto note = [](std::string_view title) {
    return fmt::format("---\ntype: meeting\ntitle: \"{}\"\ndate: 2024-01-10\n---\nWe met.\n", title);
  };
  const std::vector<Case> cases = {
      {"esc.md", note("Esc \\u001b[2J bell \\u0007 nul \\u0000 end"), "Esc [2J bell  nul  end"},
      {"lines.md", note("Line one\\nLine two"), "Line one Line two"},
      {"Tone \x1b[31mred\x07 bell.srt", std::string(kSrt), "Tone [31mred bell"},
      {"First line\nsecond line.srt", std::string(kSrt) + "\n5\n00:00:09,000 --> 00:00:10,000\nAnn: Again\n",
       "First line second line"},
  };
  std::vector<std::string> wanted;
  for (const auto& c : cases) {
    put(in_ / c.file, c.text);
    wanted.push_back(c.stored);
  }
  const auto report = import_all();
  ASSERT_EQ(report.created, cases.size()) << (report.failures.empty() ? "" : report.failures[0].error);
  const auto listed = qarn_core::repo::MeetingRepo(db_).list({}).value();
  std::vector<std::string> stored;
  for (const auto& meeting : listed) stored.push_back(meeting.title.value_or("(none)"));
  // Read past the repository's own cleaning: the rows themselves are clean.
  EXPECT_EQ(shell("SELECT count(*) FROM meetings WHERE title GLOB '*[' || char(1) || '-' || char(31) || ']*';"),
            "0\n");
  std::ranges::sort(stored);
  std::ranges::sort(wanted);
  EXPECT_EQ(stored, wanted);
}

// A speaker's name from a WebVTT voice tag or an SRT cue, an attendee, an
// action item and a note's text reach the library without their bells, escapes
// and C1 controls; a name is one line, the note's text keeps its lines.
TEST_F(ImporterApply, OutsideNamesAndANotesTextAreStoredWithoutControlCharacters) {
  put(in_ / "review.vtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v Ann\x1b]0;owned\x07 Lee>We start.</v>\n");
  put(in_ / "standup.srt", "1\n00:00:01,000 --> 00:00:02,000\nBo\u009b31m\x07: Hello\n\n"
                           "2\n00:00:03,000 --> 00:00:04,000\nCy: Bye\n");
  put(in_ / "plan.md", "---\ntype: meeting\ntitle: Plan\ndate: 2024-01-10\n"
                       "attendees: [\"Eve\\u001b[31m Ray\", \"Fay\\u2028Lu\"]\n---\n"
                       "# Plan\n\nWe \x1b[2Jagreed\x07.\r\nThen left.\n\n"
                       "## Action items\n- [ ] Dee\x1b: send\x07 it\n");
  ASSERT_EQ(import_all().created, 3u);
  EXPECT_EQ(shell("SELECT label FROM imported_speaker_labels ORDER BY label;"),
            "Ann]0;owned Lee\nBo31m\nCy\n");
  EXPECT_EQ(shell("SELECT summary_md FROM meetings WHERE title = 'Plan';"),
            "We [2Jagreed.\nThen left.\n");
  EXPECT_EQ(shell("SELECT attendees FROM meeting_imports WHERE attendees IS NOT NULL;"),
            "[\"Eve[31m Ray\",\"Fay Lu\"]\n");
  EXPECT_EQ(shell("SELECT f.text, ifnull(n.name, '-') FROM follow_ups f LEFT JOIN follow_up_owner_names n "
                  "ON n.follow_up_id = f.id;"),
            "Dee: send it|-\n");
}

TEST_F(ImporterApply, AFileWhoseMeetingWasDeletedIsImportedAgain) {
  put(in_ / "budget.md", note_text("Budget", "2024-01-10"));
  ASSERT_EQ(import_all().created, 1u);
  shell("PRAGMA foreign_keys = ON; DELETE FROM meetings;");
  EXPECT_EQ(shell("SELECT count(*) FROM import_sources;"), "0\n");
  EXPECT_EQ(import_all().created, 1u);
  EXPECT_EQ(shell("SELECT count(*) FROM meetings; SELECT count(*) FROM import_sources;"), "1\n1\n");
}

TEST_F(ImporterApply, LocalStartsAreReadInTheComputersZone) {
  put(in_ / "skipped.md", note_text("Night shift", "2024-03-10T02:30"));
  put(in_ / "day.md", note_text("Day planning", "2024-05-01"));
  put(in_ / "exact.md", note_text("Exact", "2024-06-01T10:00:00Z"));
  const auto report = import_all();
  EXPECT_EQ(report.created, 3u);
  EXPECT_EQ(shell("SELECT title, started_at FROM meetings ORDER BY started_at;"),
            "Night shift|1710052200000\nDay planning|1714568400000\nExact|1717236000000\n");
}

TEST_F(ImporterApply, AFailedPlannedMeetingIsReportedWhileTheOthersAreWritten) {
  put(in_ / "a.md", note_text("Alpha", "2024-01-01", "- [ ] first\n"));
  put(in_ / "b.md", note_text("Beta", "2024-01-02", "- [ ] second\n"));
  put(in_ / "c.md", note_text("Gamma", "2024-01-03", "- [ ] third\n"));
  auto scanned = scan_input();
  const auto plan = pair::plan(scanned.items);
  ASSERT_EQ(plan.groups.size(), 3u);
  const std::string beta_key = planned_with(plan, scanned, in_ / "b.md").key;
  ASSERT_EQ(plan.groups[1].key, beta_key);
  std::erase_if(scanned.items, [&](const scan::Item& item) { return item.path == in_ / "b.md"; });

  std::vector<std::uint64_t> progress;
  const auto report = apply_plan(scanned, plan, options(), &progress);
  EXPECT_EQ(progress, (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(report.created, 2u);
  EXPECT_EQ(report.failures,
            (std::vector<ApplyFailure>{{beta_key, "invalid: a file of this meeting is not in the scan"}}));
  EXPECT_EQ(shell("SELECT title FROM meetings ORDER BY started_at;"), "Alpha\nGamma\n");
}

// A failure after the meeting row, its follow-ups and its hand-off row were
// written takes all of them back.
TEST_F(ImporterApply, AFailureLateInAPlannedMeetingRollsBackEverythingItWrote) {
  put(in_ / "a.md", note_text("Alpha", "2024-01-01", "- [ ] first\n"));
  put(in_ / "b.md", note_text("Beta", "2024-01-02", "- [ ] second\n"));
  put(in_ / "c.md", note_text("Gamma", "2024-01-03", "- [ ] third\n"));
  shell("CREATE TRIGGER refuse_beta BEFORE INSERT ON import_sources WHEN NEW.source_path LIKE '%/b.md' "
        "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
  const auto report = import_all();
  EXPECT_EQ(report.created, 2u);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].error, "database error: refused by the test");
  EXPECT_EQ(report.follow_ups, 2u);
  EXPECT_EQ(shell("SELECT m.title, f.text FROM meetings m JOIN follow_ups f ON f.meeting_id = m.id "
                  "ORDER BY m.started_at; SELECT count(*) FROM handoff_jobs; SELECT count(*) FROM meeting_imports;"),
            "Alpha|first\nGamma|third\n2\n2\n");
}

// Another writer holds the library's write lock the whole time: a plan
// without meetings never asks for it.
TEST_F(ImporterApply, AnEmptyPlanOpensNoTransaction) {
  auto other = Db::open(db_.path());
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->with_conn([](Conn& conn) { return conn.exec_script("BEGIN IMMEDIATE"); }));
  std::vector<std::uint64_t> progress;
  const auto report = apply_plan(scan::ScanResult{}, pair::ImportPlan{}, options(), &progress);
  EXPECT_EQ(report.created + report.updated + report.unchanged, 0u);
  EXPECT_TRUE(report.pending.empty());
  EXPECT_TRUE(report.failures.empty());
  EXPECT_TRUE(progress.empty());
  ASSERT_TRUE(other->with_conn([](Conn& conn) { return conn.exec_script("ROLLBACK"); }));
}

TEST_F(ImporterApply, ReimportingAChangedNoteKeepsItsFollowUpsInStep) {
  const fs::path note = in_ / "weekly.md";
  put(note, note_text("Weekly", "2024-02-01",
                      "- [ ] ship it\n- [ ] keep it\n- [ ] drop me\n- [ ] edited by me\n- [x] done before\n"));
  ASSERT_EQ(import_all().created, 1u);
  const std::string meeting = shell("SELECT id FROM meetings;").substr(0, 26);
  shell(fmt::format("UPDATE follow_ups SET notes = 'mine', updated_at = {} WHERE text = 'edited by me';", now_ + 5));

  now_ += kApplyHourMs;
  put(note, note_text("Weekly", "2024-02-01", "- [x] ship it\n- [ ] keep it\n- [ ] brand new\n"));
  const auto report = import_all();
  EXPECT_EQ(report.created, 0u);
  EXPECT_EQ(report.updated, 1u);
  EXPECT_EQ(report.follow_ups, 3u);
  EXPECT_EQ(shell("SELECT text, state, ifnull(completed_at, '-') FROM follow_ups ORDER BY text;"),
            fmt::format("brand new|open|-\ndone before|done|{}\nedited by me|open|-\nkeep it|open|-\n"
                        "ship it|done|{}\n",
                        now_ - kApplyHourMs, now_));
  EXPECT_EQ(shell("SELECT count(*), state, dedup_key, payload, executor, completed_by FROM handoff_jobs;"),
            fmt::format("1|done|handoff:{}|{{\"imported\":true}}|laptop|import\n", meeting));
  // The old content of the note left the ledger with its row.
  EXPECT_EQ(shell("SELECT count(*), kind, meeting_id = '" + meeting + "' FROM import_sources;"), "1|note|1\n");
}

// Only a summary the note itself gave is replaced by its edited text; one an
// agent wrote since stays, and the report counts it.
TEST_F(ImporterApply, ReimportingAnEditedNoteKeepsASummaryAnAgentWrote) {
  const fs::path by_agent = in_ / "weekly.md";
  const fs::path by_note = in_ / "retro.md";
  put(by_agent, note_text("Weekly", "2024-02-01"));
  put(by_note, note_text("Retro", "2024-02-02"));
  ASSERT_EQ(import_all().created, 2u);
  shell("UPDATE meetings SET summary_md = 'The agent''s summary.', summary_agent = 'Pellam' WHERE title = 'Weekly';");

  now_ += kApplyHourMs;
  put(by_agent, note_text("Weekly", "2024-02-01", "- [ ] a new line\n"));
  put(by_note, note_text("Retro", "2024-02-02", "- [ ] a new line\n"));
  const auto report = import_all();
  EXPECT_EQ(report.updated, 2u);
  EXPECT_EQ(report.kept_summaries, 1u);
  EXPECT_EQ(shell("SELECT title, summary_md, ifnull(summary_agent, '-') FROM meetings ORDER BY title;"),
            "Retro|We talked about Retro.|-\nWeekly|The agent's summary.|Pellam\n");
}

TEST_F(ImporterApply, ANoteWithoutASummaryKeepsItsTextAsTheSummary) {
  put(in_ / "2026-12-20 Budget sync.md",
      "# Budget sync\n\nWe agreed to cut travel by ten percent.\n\nDecision: hire two engineers in March.\n\n"
      "## Action items\n\n- [ ] Bob checks the numbers\n");
  put(in_ / "summed.md", "---\ntype: meeting\ntitle: Summed\ndate: 2026-12-21\nsummary: The front matter's.\n---\n"
                         "# Summed\n\nThe note's own text.\n");
  ASSERT_EQ(import_all().created, 2u);
  EXPECT_EQ(shell("SELECT title, summary_md FROM meetings ORDER BY title;"),
            "Budget sync|We agreed to cut travel by ten percent.\n\nDecision: hire two engineers in March.\n"
            "Summed|The front matter's.\n");
  EXPECT_EQ(shell("SELECT text FROM follow_ups;"), "Bob checks the numbers\n");
}

TEST_F(ImporterApply, ATextOnlyMeetingThatGetsAudioKeepsItsTextAside) {
  put(in_ / "standup.srt", kSrt);
  ASSERT_EQ(import_all().created, 1u);
  EXPECT_EQ(shell("SELECT status, (SELECT count(*) FROM turns), (SELECT count(*) FROM imported_speaker_labels) "
                  "FROM meetings;"),
            "ready|4|2\n");

  now_ += kApplyHourMs;
  put(in_ / "recording.m4a", "not really audio");
  const auto scanned = scan_input();
  const auto plan = pair::plan(scanned.items);
  const auto& standup = planned_with(plan, scanned, in_ / "standup.srt");
  const auto* audio = item_at(scanned, in_ / "recording.m4a");
  ASSERT_NE(audio, nullptr);
  const pair::Override move{pair::Override::Op::Move, audio->id, standup.key};
  const auto moved = pair::apply_overrides(plan, std::span(&move, 1));
  ASSERT_EQ(moved.groups.size(), 1u);

  const auto report = apply_plan(scanned, moved, options());
  EXPECT_EQ(report.updated, 1u);
  EXPECT_EQ(report.imported_turns, 4u);
  const std::string meeting = shell("SELECT id FROM meetings;").substr(0, 26);
  EXPECT_EQ(report.pending, (std::vector<PendingAudio>{{std::nullopt, meeting, {in_ / "recording.m4a"}, {}}}));
  EXPECT_EQ(shell("SELECT status, source FROM meetings; SELECT count(*) FROM turns; "
                  "SELECT count(*) FROM imported_speaker_labels; "
                  "SELECT idx, speaker, start_ms, end_ms, text FROM imported_turns ORDER BY idx;"),
            "recording|import\n0\n0\n0|Ann|1000|2000|Hello\n1|Bo|3000|4000|Hi\n2|Ann|5000|6000|Bye\n"
            "3|Bo|7000|8000|Later\n");
}

TEST_F(ImporterApply, AMeetilyFolderBringsInItsMicrophoneAndSystemFilesFirst) {
  const fs::path folder = in_ / "Meeting 1";
  put(folder / "metadata.json",
      R"({"meeting_name":"Weekly sync","created_at":"2025-03-04T09:00:00Z","duration_seconds":60,)"
      R"("audio_file":"recording.wav","audio_mic_file":"mic.wav","audio_system_file":"system.wav"})");
  put(folder / "transcripts.json",
      R"({"segments":[{"text":"Hello there","audio_start_time":1.0,"audio_end_time":2.5,"speaker":"mic"}]})");
  for (const auto* name : {"mic.wav", "system.wav", "recording.wav"}) put(folder / name, name);
  const auto report = import_all();
  ASSERT_EQ(report.created, 1u) << (report.failures.empty() ? "" : report.failures[0].error);
  ASSERT_EQ(report.pending.size(), 1u);
  const auto& pending = report.pending[0];
  ASSERT_GE(pending.paths.size(), 2u);
  EXPECT_EQ(pending.paths[0], folder / "mic.wav");
  EXPECT_EQ(pending.paths[1], folder / "system.wav");
  EXPECT_EQ(pending.mic_system, (MicAndSystem{folder / "mic.wav", folder / "system.wav"}));
  EXPECT_EQ(report.imported_turns, 1u);
  EXPECT_EQ(shell("SELECT status, source FROM meetings; SELECT kind FROM meeting_imports; "
                  "SELECT kind FROM import_sources;"),
            "recording|imported:recording\nimported:meetily\nmeetily\n");
}

TEST_F(ImporterApply, ItemsWithoutAHashNeverJoinEachOther) {
  scan::ScanResult scanned;
  for (const auto* name : {"one.m4a", "two.m4a"}) {
    auto item = audio_file(std::string(name), in_ / name);
    item.hash.clear();
    scanned.items.push_back(std::move(item));
  }
  const auto plan = pair::plan(scanned.items);
  ASSERT_EQ(plan.groups.size(), 2u);
  const auto report = apply_plan(scanned, plan, options());
  EXPECT_EQ(report.created, 2u);
  EXPECT_EQ(report.pending.size(), 2u);
  EXPECT_EQ(shell("SELECT count(*) FROM meetings; SELECT count(*) FROM import_sources;"), "2\n0\n");
}

TEST_F(ImporterApply, TranscriptRowsOfATextOnlyMeeting) {
  Transcript transcript;
  transcript.format = Format::Text;
  transcript.turns = {
      {" Ann ", std::nullopt, std::nullopt, " hello "},
      {"Speaker 1", 500, 200, "ends before it starts"},
      {" ", -50, std::nullopt, "negative start"},
      {std::nullopt, std::nullopt, 900, "   "},
      {"ann  LEE", std::nullopt, 2000, "only an end"},
      {"Ann", std::nullopt, std::nullopt, "again"},
  };
  scan::ScanResult scanned;
  scanned.items.push_back(plan_item("t1", in_ / "call.txt", transcript));
  scanned.items.back().hash = "h1";
  const auto report = apply_plan(scanned, pair::plan(scanned.items), options());
  EXPECT_EQ(report.turns, 5u);
  EXPECT_EQ(report.imported_turns, 0u);
  // "Speaker 1" names nobody; "Ann" and "ann LEE" are two people.
  EXPECT_EQ(report.people_names, 2u);
  EXPECT_EQ(shell("SELECT start_ms, end_ms, ifnull(speaker_key, '-'), text FROM turns ORDER BY start_ms, id; "
                  "SELECT speaker_key, label FROM imported_speaker_labels ORDER BY speaker_key; "
                  "SELECT kind, timing FROM meeting_imports;"),
            "0|0|imp:0|hello\n0|0|-|negative start\n0|2000|imp:2|only an end\n500|500|imp:1|ends before it starts\n"
            "2000|2000|imp:0|again\n"
            "imp:0|Ann\nimp:1|Speaker 1\nimp:2|ann  LEE\n"
            "imported:transcript|estimated\n");
}

TEST_F(ImporterApply, TheRunIsRefusedBeforeAnythingIsWritten) {
  put(in_ / "a.md", note_text("Alpha", "2024-01-01"));
  const auto scanned = scan_input();
  const auto plan = pair::plan(scanned.items);
  auto unknown_executor = options();
  unknown_executor.executor = "mainframe";
  auto gone_collection = options();
  gone_collection.collection_id = "col_gone";
  for (const auto& [o, message] : {std::pair(unknown_executor, "invalid: unknown hand-off executor"),
                                   std::pair(gone_collection, "invalid: no such collection")}) {
    const auto report = apply_plan_with_progress(db_, scanned, plan, o, {});
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message(), message);
  }
  EXPECT_EQ(shell("SELECT count(*) FROM meetings;"), "0\n");
}

TEST_F(ImporterApply, MeetingsGoToTheChosenCollectionOrToWork) {
  put(in_ / "a.md", note_text("Alpha", "2024-01-01"));
  put(in_ / "b.md", note_text("Beta", "2024-01-02"));
  const auto scanned = scan_input();
  const auto plan = pair::plan(scanned.items);
  auto personal = options();
  personal.collection_id = "col_personal";
  personal.executor = " brumvel ";
  personal.agent_name = "  Scribe ";
  const pair::ImportPlan alpha{{plan.groups[0]}, {}, {}, {}, {}};
  const pair::ImportPlan beta{{plan.groups[1]}, {}, {}, {}, {}};
  EXPECT_EQ(apply_plan(scanned, alpha, options()).created, 1u);
  EXPECT_EQ(apply_plan(scanned, beta, personal).created, 1u);
  EXPECT_EQ(shell("SELECT m.title, m.collection_id, m.origin_device, ifnull(h.agent_name, '-'), h.executor "
                  "FROM meetings m JOIN handoff_jobs h ON h.meeting_id = m.id ORDER BY m.started_at;"),
            "Alpha|col_work|Desk|-|laptop\nBeta|col_personal|Desk|Scribe|brumvel\n");
}

// An earlier meeting's note place is taken when another file of the plan
// already fills it, or when an earlier planned meeting of the same run just
// filled it: a second new note then becomes a meeting of its own.
TEST_F(ImporterApply, ANewNoteForAMeetingWhoseNotePlaceIsTakenBecomesAMeetingOfItsOwn) {
  put(in_ / "talk.srt", kSrt);
  put(in_ / "voice.m4a", "not really audio");
  put(in_ / "old.md", note_text("Talk", "2024-01-10"));
  {
    const auto scanned = scan_input();
    ASSERT_EQ(apply_plan(scanned, plan_of(scanned, {{in_ / "talk.srt", in_ / "old.md", in_ / "voice.m4a"}}), options())
                  .created,
              1u);
  }
  now_ += kApplyHourMs;
  put(in_ / "old.md", note_text("Talk", "2024-01-10", "- [ ] changed\n"));
  put(in_ / "new.md", note_text("Talk again", "2024-01-11"));
  put(in_ / "other.md", note_text("Talk once more", "2024-01-12"));
  const auto scanned = scan_input();
  // Held by a file of this plan: the changed note goes back to the meeting's note place.
  const auto held = apply_plan(scanned, plan_of(scanned, {{in_ / "old.md"}, {in_ / "talk.srt", in_ / "new.md"}}),
                               options());
  EXPECT_EQ(held.updated, 1u);
  EXPECT_EQ(held.unchanged, 1u);
  EXPECT_EQ(held.created, 1u);
  // Filled earlier in this run: the first new note takes the place, the second does not.
  put(in_ / "fourth.md", note_text("Talk fourth", "2024-01-13"));
  const auto rescanned = scan_input();
  const auto filled = apply_plan(
      rescanned,
      plan_of(rescanned, {{in_ / "talk.srt", in_ / "other.md"}, {in_ / "voice.m4a", in_ / "fourth.md"}}),
      options());
  EXPECT_EQ(filled.updated, 1u);
  EXPECT_EQ(filled.unchanged, 1u);
  EXPECT_EQ(filled.created, 1u);
  EXPECT_EQ(shell("SELECT m.title, group_concat(s.kind, ' ') FROM meetings m "
                  "JOIN (SELECT * FROM import_sources ORDER BY kind) s ON s.meeting_id = m.id "
                  "GROUP BY m.id ORDER BY m.started_at;"),
            "Talk|audio note note transcript:srt\nTalk again|note\nTalk fourth|note\n");
}

TEST_F(ImporterApply, FilesOfTwoEarlierMeetingsGoBackToTheirOwn) {
  put(in_ / "a.md", note_text("Alpha", "2024-01-01"));
  put(in_ / "b.srt", kSrt);
  {
    const auto scanned = scan_input();
    ASSERT_EQ(apply_plan(scanned, plan_of(scanned, {{in_ / "a.md"}, {in_ / "b.srt"}}), options()).created, 2u);
  }
  const std::string before = shell("SELECT id, title FROM meetings ORDER BY id;");
  now_ += kApplyHourMs;
  put(in_ / "a.md", note_text("Alpha", "2024-01-01", "- [ ] new item\n"));
  put(in_ / "b.srt", "1\n00:00:01,000 --> 00:00:02,000\nChanged\n");
  const auto scanned = scan_input();
  const auto report = apply_plan(scanned, plan_of(scanned, {{in_ / "a.md", in_ / "b.srt"}}), options());
  EXPECT_EQ(report.updated, 2u);
  EXPECT_EQ(report.created, 0u);
  EXPECT_EQ(shell("SELECT id, title FROM meetings ORDER BY id;"), before);
  EXPECT_EQ(shell("SELECT m.title, s.kind FROM import_sources s JOIN meetings m ON m.id = s.meeting_id "
                  "ORDER BY m.title; SELECT count(*) FROM turns;"),
            "Alpha|note\nb|transcript:srt\n1\n");
}

// Audio that comes with a note only: the meeting's text turns, which an
// earlier transcript gave it, move aside with their labels.
TEST_F(ImporterApply, TextTurnsMoveAsideWhenAudioComesWithoutATranscript) {
  put(in_ / "talk.srt", kSrt);
  put(in_ / "talk.md", note_text("Talk", "2024-01-10"));
  {
    const auto scanned = scan_input();
    ASSERT_EQ(apply_plan(scanned, plan_of(scanned, {{in_ / "talk.srt", in_ / "talk.md"}}), options()).turns, 4u);
  }
  now_ += kApplyHourMs;
  put(in_ / "voice.m4a", "not really audio");
  const auto scanned = scan_input();
  const auto report = apply_plan(scanned, plan_of(scanned, {{in_ / "talk.md", in_ / "voice.m4a"}}), options());
  EXPECT_EQ(report.updated, 1u);
  EXPECT_EQ(report.imported_turns, 4u);
  ASSERT_EQ(report.pending.size(), 1u);
  EXPECT_EQ(shell("SELECT status FROM meetings; SELECT count(*) FROM turns; "
                  "SELECT count(*) FROM imported_speaker_labels; "
                  "SELECT idx, speaker, start_ms, text FROM imported_turns ORDER BY idx;"),
            "recording\n0\n0\n0|Ann|1000|Hello\n1|Bo|3000|Hi\n2|Ann|5000|Bye\n3|Bo|7000|Later\n");
}

TEST_F(ImporterApply, AudioForOneMeetingFromTwoPlannedMeetingsIsOnePendingEntry) {
  put(in_ / "talk.srt", kSrt);
  put(in_ / "talk.md", note_text("Talk", "2024-01-10"));
  {
    const auto scanned = scan_input();
    ASSERT_EQ(apply_plan(scanned, plan_of(scanned, {{in_ / "talk.srt", in_ / "talk.md"}}), options()).created, 1u);
  }
  put(in_ / "first.m4a", "one");
  put(in_ / "second.m4a", "two");
  const auto scanned = scan_input();
  const auto report = apply_plan(
      scanned, plan_of(scanned, {{in_ / "talk.srt", in_ / "first.m4a"}, {in_ / "talk.md", in_ / "second.m4a"}}),
      options());
  EXPECT_EQ(report.updated, 2u);
  ASSERT_EQ(report.pending.size(), 1u);
  EXPECT_EQ(report.pending[0].paths, (std::vector<fs::path>{in_ / "first.m4a", in_ / "second.m4a"}));
}

// Only a file no other planned meeting lists may lead back to an earlier
// meeting, and a part of a longer recording only through its own note.
TEST(ImporterApplyDecides, SharedFilesAndSegmentsDecideNothing) {
  Ctx ctx;
  ctx.id_counts = {{"note", 1}, {"transcript", 1}, {"shared", 2}};
  pair::PlannedMeeting whole;
  pair::PlannedMeeting segment;
  segment.note = "note";
  segment.segment = pair::Segment{1000, 2000};
  EXPECT_TRUE(decides(ctx, whole, "transcript"));
  EXPECT_FALSE(decides(ctx, whole, "shared"));
  EXPECT_TRUE(decides(ctx, segment, "note"));
  EXPECT_FALSE(decides(ctx, segment, "transcript"));
}

TEST_F(ImporterApply, ANotesOwnTranscriptLeavesTheTranscriptOfAnEarlierFileAlone) {
  put(in_ / "talk.srt", kSrt);
  put(in_ / "voice.m4a", "not really audio");
  {
    const auto scanned = scan_input();
    ASSERT_EQ(apply_plan(scanned, plan_of(scanned, {{in_ / "talk.srt", in_ / "voice.m4a"}}), options())
                  .imported_turns,
              4u);
  }
  put(in_ / "talk.md", note_text("Talk", "2024-01-10") + "\n## Transcript\nAnn: Hello there\nBo: Hi again\n");
  const auto scanned = scan_input();
  const auto* note = item_at(scanned, in_ / "talk.md");
  ASSERT_NE(note, nullptr);
  ASSERT_TRUE(std::get<qarn_import::Note>(note->parsed).transcript);
  const auto report = apply_plan(scanned, plan_of(scanned, {{in_ / "talk.md", in_ / "voice.m4a"}}), options());
  EXPECT_EQ(report.updated, 1u);
  EXPECT_EQ(report.imported_turns, 0u);
  EXPECT_EQ(shell("SELECT count(*) FROM imported_turns; SELECT kind FROM meeting_imports;"),
            "4\nimported:transcript\n");
}

TEST_F(ImporterApply, APartOfALongerRecordingTakesItsTurnsAndAudioSegment) {
  put(in_ / "talk.srt", kSrt);
  put(in_ / "voice.m4a", "not really audio");
  put(in_ / "part.md", "---\ntype: meeting\ntitle: Part two\ndate: 2024-01-10T10:00:00Z\nsegment: 00:02 - 00:06\n---\n"
                       "# Part two\n\nWe met.\n");
  const auto scanned = scan_input();
  const auto plan = plan_of(scanned, {{in_ / "part.md", in_ / "talk.srt", in_ / "voice.m4a"}});
  ASSERT_EQ(plan.groups[0].segment, (pair::Segment{2000, 6000}));
  const auto report = apply_plan(scanned, plan, options());
  EXPECT_EQ(report.created, 1u);
  ASSERT_EQ(report.pending.size(), 1u);
  EXPECT_EQ(report.pending[0].segment, (pair::Segment{2000, 6000}));
  EXPECT_EQ(shell("SELECT started_at, duration_ms FROM meetings; "
                  "SELECT idx, speaker, start_ms, end_ms, text FROM imported_turns ORDER BY idx;"),
            "1704880802000|4000\n0|Bo|1000|2000|Hi\n1|Ann|3000|4000|Bye\n");
}

}  // namespace apply_test
}  // namespace qarn_core::importer::apply
