// Files brought in by "import_scan" and "import_run" and written out again by
// "export_meeting" and "export_tasks_csv": the speakers keep the names their
// files gave them, in every script, the owners a note named keep theirs, and
// a note's length keeps its hours.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "corvane/commands/naming.hpp"
#include "downloads_library.hpp"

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

  const std::string csv = saved_text(answered("export_tasks_csv", "{}"));
  EXPECT_THAT(csv, HasSubstr(",open,mine,,,Mara Lind,,"));
  EXPECT_THAT(csv, HasSubstr(",open,mine,,,佐藤 花子,,"));
  // No person is made for a name from a file.
  EXPECT_EQ(number("SELECT count(*) FROM people WHERE name IN ('Mara Lind', '佐藤 花子')"), 0);

  std::vector<json> owners;
  for (const auto& task : answered("list_tasks", json{{"query", {{"meetingId", meeting_id("Budget review")}}}}.dump()))
    owners.push_back(task["ownerName"]);
  EXPECT_THAT(owners, ::testing::UnorderedElementsAre(json("Mara Lind"), json("佐藤 花子")));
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
