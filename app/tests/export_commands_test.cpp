// The exports into the Downloads folder through cmd-harness: the tasks CSV
// and a meeting in its five formats, the free names they take, and what
// makes them write nothing. Every written file is read back by the tools
// that open such files (unzip, xmllint, ffmpeg) and by the import readers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <map>

#include "downloads_library.hpp"
#include "qarn_import/subtitle.hpp"

namespace corvane::commands::export_commands_test {
namespace {

using corvane::testing::berlin_ms;
using corvane::testing::put;
using corvane::testing::spaced_lower;
using corvane::testing::task_ulid;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr std::string_view kNotUnderstood = "That request could not be understood.";
constexpr std::string_view kNotSaved = "The file could not be saved to your Downloads folder.";
constexpr std::string_view kCsvName = "Orvek tasks 2026-10-27.csv";
constexpr std::string_view kCsvHeader = "Title,Status,Kind,Due,Priority,Owner,For,Collection,Labels,Repeats,Meeting,Notes\r\n";

const std::string kT1 = task_ulid(1);
const std::string kT2 = task_ulid(2);
const std::string kT3 = task_ulid(3);
const std::string kT4 = task_ulid(4);
const std::string kM1 = task_ulid(901);
const std::string kM2 = task_ulid(902);

std::string ids_arg(const std::vector<std::string>& ids) { return json({{"ids", ids}}).dump(); }

std::string meeting_arg(std::string_view id, std::string_view format) {
  return json({{"id", id}, {"format", format}}).dump();
}

// The command's exit status, its output going to the test's log.
int run_tool(const std::string& command) {
  const int status = std::system((command + " >&2").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::filesystem::path& path) { return qarn_test::shell_quoted(path.string()); }

class ExportCommands : public corvane::testing::DownloadsLibrary {
 protected:
  void SetUp() override {
    DownloadsLibrary::SetUp();
    if (HasFatalFailure()) return;
    now(berlin_ms(2026, 10, 27, 10, 0, 1));
  }

  // Four tasks of every state, in two meetings and none, with the user as
  // one owner and another person as the other.
  void seed_tasks() {
    person("p-me", "Mirela Voss", /*is_owner=*/true);
    person("p-ann", "Ann");
    meeting(kM1, "'Plan'", 1000, "'col_work'");
    meeting(kM2, "NULL", 2000);
    row(kT1, ", meeting_id, owner_person_id, labels, due_at, due_all_day, priority, notes, created_at",
        ", '" + kM1 + "', 'p-me', '[\"a\",\"b\"]', " + std::to_string(berlin_ms(2026, 10, 28, 12, 0, 1)) +
            ", 1, 2, 'x, y', 1");
    row(kT2, ", meeting_id, owner_person_id, collection_id, recurrence, created_at",
        ", '" + kM2 + "', 'p-ann', 'col_personal', 'weekly', 2");
    row(kT3, ", state, meeting_id, for_person_id, completed_at, created_at",
        ", 'done', '" + task_ulid(903) + "', 'p-ann', 500, 3");
    row(kT4, ", state, completed_at, created_at", ", 'dropped', 400, 4");
  }

  std::string csv_row(const std::string& id) const {
    if (id == kT1) return "t-" + kT1 + ",open,mine,2026-10-28,p2,Mirela Voss,,Work,a; b,,Plan,\"x, y\"\r\n";
    if (id == kT2) return "t-" + kT2 + ",open,waiting,,,Ann,,Personal,,weekly,Untitled meeting,\r\n";
    if (id == kT3) return "t-" + kT3 + ",done,mine,,,,Ann,,,,Untitled meeting,\r\n";
    return "t-" + kT4 + ",dropped,mine,,,,,,,,,\r\n";
  }
};

TEST_F(ExportCommands, TasksCsvTakesTheDateThenTheNumberTwo) {
  seed_tasks();
  ASSERT_FALSE(std::filesystem::exists(downloads()));
  const std::string all = std::string(kCsvHeader) + csv_row(kT1) + csv_row(kT2) + csv_row(kT3) + csv_row(kT4);

  auto first = answered("export_tasks_csv", "{}");
  EXPECT_EQ(first, (downloads() / kCsvName).string());
  EXPECT_EQ(saved_text(first), all);
  auto second = answered("export_tasks_csv", R"({"ids":null})");
  EXPECT_EQ(second, (downloads() / "Orvek tasks 2026-10-27 (2).csv").string());
  EXPECT_EQ(saved_text(second), all);
  EXPECT_THAT(updated(), IsEmpty());
}

TEST_F(ExportCommands, TasksCsvWritesTheChosenIdsInTheirOrder) {
  seed_tasks();
  EXPECT_EQ(saved_text(answered("export_tasks_csv", ids_arg({}))), kCsvHeader);
  // An id of a task that went is skipped; one sent twice is written twice.
  EXPECT_EQ(saved_text(answered("export_tasks_csv", ids_arg({spaced_lower(kT2), task_ulid(99), kT1, kT2}))),
            std::string(kCsvHeader) + csv_row(kT2) + csv_row(kT1) + csv_row(kT2));

  const auto before = saved();
  EXPECT_EQ(refused("export_tasks_csv", ids_arg({kT1, "not-an-id"})), kNotUnderstood);
  EXPECT_EQ(saved(), before);
}

TEST_F(ExportCommands, AnEntryOfTheNameIsNeverWrittenThroughOrReplaced) {
  seed_tasks();
  // A folder holds the plain name.
  std::filesystem::create_directories(downloads() / kCsvName);
  EXPECT_EQ(answered("export_tasks_csv", ids_arg({})), (downloads() / "Orvek tasks 2026-10-27 (2).csv").string());

  // Every name up to (999) taken: nothing is written or changed.
  for (int n = 3; n <= 999; ++n) put(downloads() / ("Orvek tasks 2026-10-27 (" + std::to_string(n) + ").csv"), "kept");
  EXPECT_EQ(refused("export_tasks_csv", ids_arg({})), kNotSaved);
  // The log names the folder; the answer to the page does not.
  EXPECT_THAT(last_.log_matching("tasks csv: " + downloads().string() + ": File exists"), Not(IsEmpty()));
  EXPECT_EQ(saved().size(), 999u);
  EXPECT_EQ(corvane::testing::file_text(downloads() / "Orvek tasks 2026-10-27 (999).csv"), "kept");
}

TEST_F(ExportCommands, NeitherExportWritesWhenDownloadsIsAPlainFile) {
  seed_tasks();
  put(downloads(), "not a folder");
  EXPECT_EQ(refused("export_tasks_csv", "{}"), kNotSaved);
  EXPECT_EQ(refused("export_meeting", meeting_arg(kM1, "md")), kNotSaved);
  EXPECT_EQ(corvane::testing::file_text(downloads()), "not a folder");
}

// A meeting of two named speakers and an unnamed one, each heard at least
// twice, with a summary, tags and a task.
class MeetingExport : public ExportCommands {
 protected:
  void SetUp() override {
    ExportCommands::SetUp();
    if (HasFatalFailure()) return;
    person("p-me", "Mirela Voss", /*is_owner=*/true);
    person("p-ann", "Ann Lee");
    meeting(kM1, "'Q1: plan/review'", berlin_ms(2025, 3, 14, 9, 5, 1), "'col_work'");
    sql("UPDATE meetings SET duration_ms = 3900000, tags = '[\"team\"]', summary_md = '## Outcome\n**Ship** it' "
        "WHERE id = '" + kM1 + "'");
    sql("INSERT INTO meeting_speakers (meeting_id, speaker_key, state, person_id) VALUES ('" + kM1 +
        "', 'sys:2', 'confirmed', 'p-ann')");
    for (const auto& t : kTurns)
      sql("INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES ('" +
          std::string(t.id) + "', '" + kM1 + "', 'mic', '" + std::string(t.key) + "', " + std::to_string(t.start_ms) +
          ", " + std::to_string(t.end_ms) + ", '" + std::string(t.text) + "')");
    row(kT1, ", meeting_id, owner_person_id", ", '" + kM1 + "', 'p-ann'");
  }

  struct SeededTurn {
    std::string_view id, key;
    std::int64_t start_ms, end_ms;
    std::string_view text, speaker, read_back;
  };
  static constexpr SeededTurn kTurns[] = {
      {"u1", "you", 1'200, 4'800, "Shall we start?", "Mirela Voss", "Shall we start?"},
      {"u2", "sys:2", 5'000, 9'250, "R&D first,\nthen the budget.", "Ann Lee", "R&D first, then the budget."},
      {"u3", "mic:7", 9'250, 12'000, "I agree.", "Speaker 1", "I agree."},
      {"u4", "you", 12'000, 15'500, "Next item.", "Mirela Voss", "Next item."},
      {"u5", "mic:7", 3'700'000, 3'702'500, "Later on.", "Speaker 1", "Later on."},
      {"u6", "sys:2", 3'702'500, 3'704'000, "Done.", "Ann Lee", "Done."},
  };
};

TEST_F(MeetingExport, FiveFormatsGiveFiveFilesThatTheirReadersOpen) {
  std::map<std::string, std::filesystem::path> files;
  for (std::string_view format : {"md", "txt", "srt", "vtt", "docx"}) {
    auto path = answered("export_meeting", meeting_arg(kM1, format));
    ASSERT_TRUE(path.is_string()) << format;
    files[std::string(format)] = path.get<std::string>();
  }
  EXPECT_THAT(saved(), ElementsAre("2025-03-14 Q1 plan review.docx", "2025-03-14 Q1 plan review.md",
                                   "2025-03-14 Q1 plan review.srt", "2025-03-14 Q1 plan review.txt",
                                   "2025-03-14 Q1 plan review.vtt"));
  for (const auto& [format, path] : files) EXPECT_EQ(path.parent_path(), downloads()) << format;

  EXPECT_EQ(corvane::testing::file_text(files["md"]),
            "# Q1: plan/review\n\n2025-03-14 09:05 \u00B7 1 h 5 min \u00B7 Work \u00B7 #team\n"
            "\n## Summary\n\n## Outcome\n**Ship** it\n"
            "\n## Tasks\n\n- [ ] t-" + kT1 + " (Ann Lee)\n"
            "\n## Transcript\n\n**Mirela Voss** (0:01): Shall we start?\n\n"
            // The Markdown writes "&" as a reference; the plain text as said.
            "**Ann Lee** (0:05): R&amp;D first,\nthen the budget.\n\n**Speaker 1** (0:09): I agree.\n\n"
            "**Mirela Voss** (0:12): Next item.\n\n**Speaker 1** (1:01:40): Later on.\n\n"
            "**Ann Lee** (1:01:42): Done.\n");
  EXPECT_THAT(corvane::testing::file_text(files["txt"]), ::testing::StartsWith("Q1: plan/review\n"
                                                                             "2025-03-14 09:05, 1 h 5 min, Work, #team\n"
                                                                             "\nSUMMARY\n\nOutcome\nShip it\n"));

  EXPECT_EQ(run_tool("unzip -t " + quoted(files["docx"])), 0);
  EXPECT_EQ(run_tool("unzip -p " + quoted(files["docx"]) + " word/document.xml | xmllint --noout -"), 0);

  for (const auto& format : {"srt", "vtt"}) {
    // ffmpeg reads every cue and writes them out again as SubRip.
    const auto converted = home_.path() / (std::string("ffmpeg-") + format + ".srt");
    EXPECT_EQ(run_tool("ffmpeg -nostdin -v error -i " + quoted(files[format]) + " -f srt " + quoted(converted)), 0);
    EXPECT_EQ(qarn_import::subtitle::parse_srt("c.srt", corvane::testing::file_text(converted)).turns.size(), 6u)
        << format;

    const std::string text = corvane::testing::file_text(files[format]);
    const auto read = std::string_view(format) == "srt" ? qarn_import::subtitle::parse_srt("m.srt", text)
                                                        : qarn_import::subtitle::parse_vtt("m.vtt", text);
    ASSERT_EQ(read.turns.size(), std::size(kTurns)) << format;
    for (std::size_t i = 0; i < read.turns.size(); ++i) {
      EXPECT_EQ(read.turns[i].speaker, kTurns[i].speaker) << format << i;
      EXPECT_EQ(read.turns[i].text, kTurns[i].read_back) << format << i;
      EXPECT_EQ(read.turns[i].start_ms, kTurns[i].start_ms) << format << i;
      EXPECT_EQ(read.turns[i].end_ms, kTurns[i].end_ms) << format << i;
    }
  }
}

TEST_F(MeetingExport, SpellingsOfAFormatGiveTheSameFileUnderTheNextNumber) {
  auto first = answered("export_meeting", meeting_arg(spaced_lower(kM1), "md"));
  auto second = answered("export_meeting", meeting_arg(kM1, "markdown"));
  EXPECT_EQ(second, (downloads() / "2025-03-14 Q1 plan review (2).md").string());
  EXPECT_EQ(saved_text(first), saved_text(second));
  EXPECT_EQ(saved_text(answered("export_meeting", meeting_arg(kM1, "word"))).substr(0, 4), "PK\x03\x04");
  EXPECT_THAT(updated(), IsEmpty());
}

TEST_F(MeetingExport, RefusedRequestsWriteNothing) {
  for (std::string_view format : {"MD", " md", "md ", "pdf", ""}) {
    EXPECT_EQ(refused("export_meeting", meeting_arg(kM1, format)), kNotUnderstood) << format;
    EXPECT_FALSE(std::filesystem::exists(downloads())) << format;
  }
  EXPECT_EQ(refused("export_meeting", meeting_arg(task_ulid(99), "md")), "That meeting no longer exists.");
  EXPECT_EQ(refused("export_meeting", meeting_arg("  ", "md")), "That meeting no longer exists.");
  EXPECT_THAT(saved(), IsEmpty());
}

TEST_F(MeetingExport, ADanglingLinkOfThePlainNameIsLeftAlone) {
  std::filesystem::create_directories(downloads());
  const auto link = downloads() / "2025-03-14 Q1 plan review.txt";
  const auto target = home_.path() / "elsewhere.txt";
  std::filesystem::create_symlink(target, link);

  EXPECT_EQ(answered("export_meeting", meeting_arg(kM1, "txt")), (downloads() / "2025-03-14 Q1 plan review (2).txt").string());
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(std::filesystem::read_symlink(link), target);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(MeetingExport, AFileThatCannotBeWrittenIsLogged) {
  std::filesystem::create_directories(downloads());
  put(downloads() / "2025-03-14 Q1 plan review.vtt", "kept");
  for (int n = 2; n <= 999; ++n)
    put(downloads() / ("2025-03-14 Q1 plan review (" + std::to_string(n) + ").vtt"), "kept");
  EXPECT_EQ(refused("export_meeting", meeting_arg(kM1, "vtt")), kNotSaved);
  EXPECT_THAT(last_.log_matching("export meeting: " + downloads().string() + ": File exists"), Not(IsEmpty()));
}

}  // namespace
}  // namespace corvane::commands::export_commands_test
