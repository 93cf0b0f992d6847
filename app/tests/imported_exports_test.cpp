// Files brought in by "import_scan" and "import_run" and written out again by
// "export_meeting" and "export_tasks_csv": the speakers keep the names their
// files gave them, in every script, the owners a note named keep theirs (and
// every reader of tasks files them as waiting on those owners), and a note's
// length keeps its hours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "corvane/commands/naming.hpp"
#include "downloads_library.hpp"
#include "qarn_agent/brain/ask/retrieve.hpp"
#include "qarn_agent/brain/folder/pages.hpp"
#include "qarn_agent/brain/folder/pass_data.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_mcp/store/store.hpp"

namespace corvane::commands::imported_exports_test {
namespace {

using corvane::testing::put;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFixedNow = "env CMD_HARNESS_NOW_MS=4096";

// Voices in four scripts, each heard once.
constexpr std::string_view kVoices =
    "WEBVTT\n\n"
    "00:00:01.000 --> 00:00:03.000\n<v Mara Lind>Morning, everyone.\n\n"
    "00:00:04.000 --> 00:00:06.000\n<v Анна Петрова>Доброе утро.\n\n"
    "00:00:07.000 --> 00:00:09.000\n<v 佐藤 花子>おはようございます。\n\n"
    "00:00:10.000 --> 00:00:12.000\n<v ليلى حداد>مرحبا بالجميع.\n";

// "Name: text" cues of scripts without letter case, each speaker twice.
constexpr std::string_view kCaseless =
    "1\n00:00:01,000 --> 00:00:03,000\n佐藤 花子: 予算の見直しを始めましょう。\n\n"
    "2\n00:00:04,000 --> 00:00:06,000\nليلى حداد: مرحبا بالجميع.\n\n"
    "3\n00:00:07,000 --> 00:00:09,000\n김민준: 좋아요.\n\n"
    "4\n00:00:10,000 --> 00:00:12,000\n佐藤 花子: 次の議題です。\n\n"
    "5\n00:00:13,000 --> 00:00:15,000\nليلى حداد: شكرا.\n\n"
    "6\n00:00:16,000 --> 00:00:18,000\n김민준: 감사합니다.\n";

// A note whose action items name their owners, an hour and more long.
constexpr std::string_view kNote =
    "# Budget review\n\n2026-12-29 09:00 \u00B7 1 h 3 min\n\n## Action items\n\n"
    "- [ ] Mara Lind: send the revised budget\n- [ ] 佐藤 花子: book the venue\n";

struct Fixture {
  std::string_view file, title;
  std::vector<std::string> speakers;
};

const std::vector<Fixture> kTranscripts = {
    {"voices.vtt", "voices", {"Mara Lind", "Анна Петрова", "佐藤 花子", "ليلى حداد"}},
    {"caseless.srt", "caseless", {"佐藤 花子", "ليلى حداد", "김민준"}},
};

class ImportedExports : public corvane::testing::DownloadsLibrary {
 protected:
  void SetUp() override {
    DownloadsLibrary::SetUp();
    if (HasFatalFailure()) return;
    const auto in = dir_.path() / "in";
    std::filesystem::create_directories(in);
    put(in / "voices.vtt", std::string(kVoices));
    put(in / "caseless.srt", std::string(kCaseless));
    put(in / "2026-12-29 Budget.md", std::string(kNote));
    const auto run = corvane::testing::run_harness_steps(
        dir_.path(),
        {"import_scan", json{{"paths", {in.string()}}}.dump(), "import_run",
         json{{"scanId", "scan-1000-1"}, {"overrides", json::array()}}.dump()},
        kFixedNow);
    const auto answers = run.answers();
    ASSERT_EQ(answers.size(), 2u) << run.status;
    ASSERT_EQ(answers[1].value("ok", false), true) << answers[1].dump();
  }

  std::string meeting_id(std::string_view title) {
    return text("SELECT id FROM meetings WHERE title = '" + std::string(title) + "'").value_or("");
  }

  std::string exported(std::string_view title, std::string_view format) {
    return saved_text(answered("export_meeting", json{{"id", meeting_id(title)}, {"format", format}}.dump()));
  }
};

TEST_F(ImportedExports, EveryFormatNamesTheSpeakersAsTheirFileDid) {
  for (const auto& fixture : kTranscripts) {
    for (std::string_view format : {"md", "txt", "srt", "vtt", "docx"}) {
      // The Word document's parts are stored uncompressed: its text is in its bytes.
      const std::string file = exported(fixture.title, format);
      for (const auto& name : fixture.speakers) EXPECT_THAT(file, HasSubstr(name)) << fixture.file << " " << format;
      EXPECT_THAT(file, Not(HasSubstr("Speaker"))) << fixture.file << " " << format;
    }
  }
  // The caseless cues are turns of their speakers, the name gone from the text.
  const std::string srt = exported("caseless", "srt");
  EXPECT_THAT(srt, HasSubstr("\r\n佐藤 花子: 予算の見直しを始めましょう。\r\n"));
  EXPECT_THAT(srt, HasSubstr("\r\n김민준: 감사합니다.\r\n"));
}

TEST_F(ImportedExports, TheOwnersANoteNamedAndItsHoursComeOutAgain) {
  for (std::string_view format : {"md", "txt", "docx"}) {
    const std::string file = exported("Budget review", format);
    EXPECT_THAT(file, HasSubstr("1 h 3 min")) << format;
    EXPECT_THAT(file, HasSubstr("send the revised budget (Mara Lind)")) << format;
    EXPECT_THAT(file, HasSubstr("book the venue (佐藤 花子)")) << format;
  }
  EXPECT_EQ(text("SELECT duration_ms FROM meetings WHERE title = 'Budget review'"), "3780000");
  // No person is made for a name from a file.
  EXPECT_EQ(number("SELECT count(*) FROM people WHERE name IN ('Mara Lind', '佐藤 花子')"), 0);

  std::vector<json> owners;
  for (const auto& task : answered("list_tasks", json{{"query", {{"meetingId", meeting_id("Budget review")}}}}.dump()))
    owners.push_back(task["ownerName"]);
  EXPECT_THAT(owners, ::testing::UnorderedElementsAre(json("Mara Lind"), json("佐藤 花子")));
}

// What each reader says of the task "book the venue", which the note gave to
// 佐藤 花子: her name, and that the user waits on her. Then an agent gives it
// to a person (with the note's name still stored beside it, as older
// versions left it) and every reader names the person alone; and clears the
// owner, and no reader brings the note's name back.
TEST_F(ImportedExports, EveryReaderFollowsOneOwnerRuleForATaskANoteNamed) {
  constexpr std::string_view kTask = "book the venue";
  const std::string meeting = meeting_id("Budget review");
  auto store = qarn_mcp::store::CoreStore::open(dir_.path());
  ASSERT_TRUE(store) << store.error().debug();

  const auto shown = [](const json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); };
  const auto page_task = [&](const json& query) {
    std::string got;
    for (const auto& task : answered("list_tasks", json{{"query", query}}.dump()))
      if (task["text"] == kTask) got = shown(task["kind"]) + " " + shown(task["ownerName"]);
    return got;
  };
  const auto page_follow_up = [&] {
    for (const auto& item : answered("list_follow_ups", json{{"meetingId", meeting}}.dump()))
      if (item["text"] == kTask) return shown(item["ownerName"]);
    return std::string();
  };
  const auto csv_row = [&] {
    const std::string csv = saved_text(answered("export_tasks_csv", "{}"));
    const auto at = csv.find(std::string(kTask) + ",");
    if (at == std::string::npos) return std::string();
    std::vector<std::string> fields;
    std::stringstream row(csv.substr(at, csv.find("\r\n", at) - at));
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    return fields.size() > 5 ? fields[2] + " " + fields[5] : std::string();
  };
  const auto mcp_follow_up = [&] {
    auto listed = store->list_follow_ups({.meeting_id = meeting});
    if (!listed) return listed.error().message();
    for (const auto& item : *listed)
      if (item.text == kTask) return item.owner.value_or("(none)");
    return std::string();
  };
  const auto mcp_task = [&](qarn_mcp::store::tasks::TaskView view) {
    auto listed = store->list_tasks({.view = view});
    if (!listed) return listed.error().message();
    for (const auto& task : listed->tasks)
      if (task.text == kTask) return task.kind + " " + task.owner.value_or("(none)");
    return std::string();
  };
  const auto mcp_meeting = [&] {
    auto view = store->get_meeting(meeting, false);
    if (!view) return view.error().message();
    for (const auto& item : view->follow_ups)
      if (item.text == kTask) return item.owner.value_or("(none)");
    return std::string();
  };
  // The heading the task is listed under in the notes folder's Tasks.md.
  const auto tasks_page = [&] {
    auto data = qarn_agent::brain::folder::gather(*db_);
    if (!data) return data.error().debug();
    std::stringstream page(qarn_agent::brain::folder::tasks_body(*data, {}));
    std::string heading;
    for (std::string line; std::getline(page, line);) {
      if (line.starts_with("## ")) heading = line;
      if (line.starts_with("- " + std::string(kTask))) return heading;
    }
    return std::string();
  };
  const auto ask_source = [&] {
    auto sources = qarn_agent::brain::ask::global_sources(*db_, "which follow-ups about the venue", {"venue"});
    if (!sources) return sources.error().debug();
    for (const auto& source : *sources) {
      std::stringstream lines(source.text);
      for (std::string line; std::getline(lines, line);)
        if (line.find(kTask) != std::string::npos) return line;
    }
    return std::string();
  };

  using qarn_mcp::store::tasks::TaskView;
  const auto readers = [&] {
    return std::vector<std::pair<std::string, std::string>>{
        {"the meeting's tasks", page_task({{"meetingId", meeting}})},
        {"Tasks, waiting on others", page_task({{"states", {"open"}}, {"kind", "waiting"}})},
        {"Tasks, yours", page_task({{"states", {"open"}}, {"kind", "mine"}})},
        {"Follow-ups", page_follow_up()},
        {"tasks CSV", csv_row()},
        {"MCP list_follow_ups", mcp_follow_up()},
        {"MCP list_tasks waiting", mcp_task(TaskView::Waiting)},
        {"MCP list_tasks inbox", mcp_task(TaskView::Inbox)},
        {"MCP get_meeting", mcp_meeting()},
        {"Tasks.md", tasks_page()},
        {"Ask", ask_source()},
    };
  };
  const std::vector<std::pair<std::string, std::string>> as_imported = {
      {"the meeting's tasks", "waiting 佐藤 花子"},
      {"Tasks, waiting on others", "waiting 佐藤 花子"},
      {"Tasks, yours", ""},
      {"Follow-ups", "佐藤 花子"},
      {"tasks CSV", "waiting 佐藤 花子"},
      {"MCP list_follow_ups", "佐藤 花子"},
      {"MCP list_tasks waiting", "waiting 佐藤 花子"},
      {"MCP list_tasks inbox", ""},
      {"MCP get_meeting", "佐藤 花子"},
      {"Tasks.md", "## 佐藤 花子"},
      {"Ask", "- book the venue (owner: 佐藤 花子)"},
  };
  EXPECT_EQ(readers(), as_imported);

  const auto task_id = text("SELECT id FROM follow_ups WHERE text = '" + std::string(kTask) + "'").value_or("");
  ASSERT_TRUE(db_->with_tx([](qarn_core::Conn& conn) {
    return qarn_core::repo::PeopleRepo::create_in(conn, {.name = "Grace Hopper"}, 1);
  }));
  ASSERT_TRUE(store->update_follow_up("agent", {.id = task_id, .owner = "Grace Hopper"}));
  ASSERT_TRUE(db_->with_conn([&](qarn_core::Conn& conn) {
    return conn.execute("INSERT OR REPLACE INTO follow_up_owner_names (follow_up_id, name) VALUES (?1, ?2)",
                        {task_id, "佐藤 花子"});
  }));
  const std::vector<std::pair<std::string, std::string>> owned_by_a_person = {
      {"the meeting's tasks", "waiting Grace Hopper"},
      {"Tasks, waiting on others", "waiting Grace Hopper"},
      {"Tasks, yours", ""},
      {"Follow-ups", "Grace Hopper"},
      {"tasks CSV", "waiting Grace Hopper"},
      {"MCP list_follow_ups", "Grace Hopper"},
      {"MCP list_tasks waiting", "waiting Grace Hopper"},
      {"MCP list_tasks inbox", ""},
      {"MCP get_meeting", "Grace Hopper"},
      {"Tasks.md", "## Grace Hopper"},
      {"Ask", "- book the venue (owner: Grace Hopper)"},
  };
  EXPECT_EQ(readers(), owned_by_a_person);

  ASSERT_TRUE(store->update_follow_up("agent", {.id = task_id, .owner = ""}));
  const std::vector<std::pair<std::string, std::string>> nobodys = {
      {"the meeting's tasks", "mine null"},
      {"Tasks, waiting on others", ""},
      {"Tasks, yours", "mine null"},
      {"Follow-ups", "null"},
      {"tasks CSV", "mine "},
      {"MCP list_follow_ups", "(none)"},
      {"MCP list_tasks waiting", ""},
      {"MCP list_tasks inbox", "mine (none)"},
      {"MCP get_meeting", "(none)"},
      {"Tasks.md", "## No owner"},
      {"Ask", "- book the venue"},
  };
  EXPECT_EQ(readers(), nobodys);
}

TEST_F(ImportedExports, OnlyAMeetingWithATranscriptExportsSubtitles) {
  for (std::string_view format : {"srt", "vtt"})
    EXPECT_EQ(refused("export_meeting", json{{"id", meeting_id("Budget review")}, {"format", format}}.dump()),
              "This meeting has no transcript to save as subtitles.")
        << format;
  EXPECT_THAT(saved(), ::testing::IsEmpty());
}

TEST_F(ImportedExports, ASpeakerOfAnImportedTranscriptIsNotRenamedAsAPerson) {
  const json rename{{"meetingId", meeting_id("voices")},
                    {"speakerKey", "imp:0"},
                    {"answer", {{"newPerson", {{"name", "Someone Else"}}}}}};
  EXPECT_EQ(refused("rename_speaker", rename.dump()), naming::kImportedSpeaker);
  EXPECT_EQ(number("SELECT count(*) FROM people WHERE name = 'Someone Else'"), 0);
  EXPECT_THAT(exported("voices", "md"), HasSubstr("**Mara Lind** (0:01)"));
}

}  // namespace
}  // namespace corvane::commands::imported_exports_test
