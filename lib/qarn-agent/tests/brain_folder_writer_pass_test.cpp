#include <cstdio>

#include "brain_folder_library.hpp"
#include "lib/qarn-core/tests/local_time_support.hpp"
#include "qarn_agent/brain/folder/names.hpp"
#include "qarn_agent/brain/folder/reconciler.hpp"

namespace qarn_agent::brain::folder {
namespace brain_folder_writer_pass_test {

using qarn_core::testing::ScopedTz;
using qarn_core::testing::utc_ms;
namespace fs = std::filesystem;

class NotesWriterPass : public notes_library::NotesLibrary {
 protected:
  qarn_core::Result<ReconcileReport> pass(bool rebuild = false) const {
    return reconcile_with(*db_, data_dir(), FolderSetting::created(root().string()), rebuild);
  }
  ReconcileReport clean_pass(bool rebuild = false) const {
    auto report = pass(rebuild);
    EXPECT_TRUE(report) << report.error().message();
    return report.value_or(ReconcileReport{});
  }
  // What python3-yaml makes of every page's front matter: one line per
  // page, "ok" when it is a mapping.
  std::string yaml_check() const {
    const auto command = fmt::format(
        "python3 -c 'import sys, yaml, pathlib\n"
        "for p in sorted(pathlib.Path(sys.argv[1]).rglob(\"*.md\")):\n"
        "  t = p.read_text()\n"
        "  fm = t.split(\"---\\n\")[1]\n"
        "  print(\"ok\" if isinstance(yaml.safe_load(fm), dict) else p)' '{}'",
        root().string());
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
      ::pclose(pipe);
    }
    return out;
  }

  ScopedTz berlin_{"Europe/Berlin"};
};

TEST_F(NotesWriterPass, WholeFolderFromALibrary) {
  const auto start = utc_ms(2026, 3, 4, 14, 5) + 9'000;
  const auto first = meeting("Standup", start);
  const auto second = meeting("Standup", start + 3'600'000);
  exec("UPDATE meetings SET ended_at = started_at + 65000 WHERE id = ?1", {first});
  const auto me = person("Robin Vale", true);
  const auto sam = person("Sam Okafor");
  turn(second, "sys:0", 309'000, "We ship on Monday.");
  turn(second, "mic:0", 312'000, "Agreed.", me);
  fact(sam, second, "Owns the release", 65'000);
  follow_up(second, "Write the notes", me);
  follow_up(std::nullopt, "Book a room", std::nullopt);

  const auto report = clean_pass();
  const auto tail = id_tail(second, 6);
  EXPECT_EQ(files(), (std::vector<std::string>{
                         ".orvek/index.json", "AGENTS.md", "CLAUDE.md",
                         fmt::format("Meetings/2026/2026-03-04 Standup ({}).md", tail),
                         "Meetings/2026/2026-03-04 Standup.md",
                         fmt::format("Meetings/2026/Transcripts/2026-03-04 Standup ({}) (transcript).md", tail),
                         "People/Robin Vale.md", "People/Sam Okafor.md", "README.md", "Tasks.md"}));
  EXPECT_EQ(report.pages, 2u + 2u + 1u + 4u);
  EXPECT_EQ(report.written, 9u);
  EXPECT_TRUE(report.skipped.empty());
  EXPECT_TRUE(report.failed.empty());
  std::string nine_ok;
  for (int i = 0; i < 9; ++i) nine_ok += "ok\n";
  EXPECT_EQ(yaml_check(), nine_ok);
  EXPECT_EQ(dangling_links(), std::vector<std::string>{});

  const auto first_page = text("Meetings/2026/2026-03-04 Standup.md");
  EXPECT_NE(first_page.find("started: \"2026-03-04T14:05:09Z\"\nduration: \"1:05\"\n"), std::string::npos);
  const auto transcript = text(fmt::format("Meetings/2026/Transcripts/2026-03-04 Standup ({}) (transcript).md", tail));
  EXPECT_NE(transcript.find("\n[05:09] Speaker 1: We ship on Monday.\n[05:12] Robin Vale: Agreed.\n"),
            std::string::npos);
  const auto second_link = fmt::format("[[Meetings/2026/2026-03-04 Standup ({})|2026-03-04 Standup]]", tail);
  EXPECT_NE(text("People/Sam Okafor.md").find(fmt::format("- Owns the release ({}, 1:05)\n", second_link)),
            std::string::npos);
  EXPECT_NE(text("Tasks.md").find(fmt::format("## [[People/Robin Vale|Robin Vale]]\n\n- Write the notes ({})\n\n"
                                              "## No owner\n\n- Book a room\n\n## Done\n\n",
                                              second_link)),
            std::string::npos);
  EXPECT_TRUE(text("CLAUDE.md").ends_with("<!-- orvek:end -->\n\n## Notes\n"));

  // Nothing changed: nothing is written, not even the index.
  const auto before = mtimes();
  const auto again = clean_pass();
  EXPECT_EQ(again.written, 0u);
  EXPECT_EQ(again.unchanged, 9u);
  EXPECT_EQ(mtimes(), before);

  // A renamed speaker: only that transcript is written again.
  exec("UPDATE people SET name = 'Robin V.', updated_at = 2 WHERE id = ?1", {me});
  clean_pass();
  const auto after = mtimes();
  const auto transcript_rel = fmt::format("Meetings/2026/Transcripts/2026-03-04 Standup ({}) (transcript).md", tail);
  EXPECT_NE(after.at(transcript_rel), before.at(transcript_rel));
  EXPECT_EQ(after.at("Meetings/2026/2026-03-04 Standup.md"), before.at("Meetings/2026/2026-03-04 Standup.md"));
  EXPECT_NE(text(transcript_rel).find("[05:12] Robin V.: Agreed."), std::string::npos);
}

TEST_F(NotesWriterPass, EmptyLibrary) {
  const auto report = clean_pass();
  EXPECT_EQ(report.pages, 4u);
  EXPECT_EQ(files(), (std::vector<std::string>{".orvek/index.json", "AGENTS.md", "CLAUDE.md", "README.md", "Tasks.md"}));
  EXPECT_NE(text("Tasks.md").find("Nothing is open.\n\n## Done\n\nNothing in the last 30 days.\n<!-- orvek:end -->"),
            std::string::npos);
  EXPECT_EQ(text(".orvek/index.json"), "{\n  \"version\": 1,\n  \"pages\": {},\n  \"stamps\": {}\n}\n");
}

TEST_F(NotesWriterPass, UserTextSurvivesAndForeignFilesAreLeftAlone) {
  const auto start = utc_ms(2026, 3, 4, 9, 0);
  const auto kept = meeting("Planning", start);
  const auto dropped = meeting("Retro", start + 1000);
  turn(dropped, "sys:0", 0, "Hi");
  const auto standup = meeting("Standup", start + 2000);
  turn(standup, "sys:0", 0, "Hi");
  clean_pass();

  // Notes under a meeting page and a guide, a hand-made transcript file,
  // a Tasks.md without markers.
  write("Meetings/2026/2026-03-04 Retro.md", text("Meetings/2026/2026-03-04 Retro.md") + "My own thoughts.\n");
  write("README.md", text("README.md") + "Read me first.\n");
  write("Meetings/2026/Transcripts/2026-03-04 Standup (transcript).md", "my copy\n");
  write("Tasks.md", "---\norvek_id: \"tasks\"\n---\nmine now\n");
  exec("DELETE FROM meetings WHERE id = ?1", {dropped});
  exec("UPDATE meetings SET updated_at = 5 WHERE id = ?1", {standup});

  const auto report = clean_pass();
  EXPECT_EQ(report.skipped, (std::vector<std::string>{"Meetings/2026/Transcripts/2026-03-04 Standup (transcript).md",
                                                      "Tasks.md"}));
  EXPECT_EQ(report.marked_deleted, 1u);
  EXPECT_EQ(report.removed, 1u);  // the deleted meeting's transcript
  const auto retro = text("Meetings/2026/2026-03-04 Retro.md");
  EXPECT_NE(retro.find("deleted: true\n"), std::string::npos);
  EXPECT_TRUE(retro.ends_with("My own thoughts.\n"));
  EXPECT_FALSE(fs::exists(root() / "Meetings/2026/Transcripts/2026-03-04 Retro (transcript).md"));
  EXPECT_TRUE(text("README.md").ends_with("Read me first.\n"));
  EXPECT_EQ(text("Meetings/2026/Transcripts/2026-03-04 Standup (transcript).md"), "my copy\n");
  EXPECT_EQ(text("Tasks.md"), "---\norvek_id: \"tasks\"\n---\nmine now\n");
  EXPECT_NE(text(".orvek/index.json").find(fmt::format("\"meeting:{}\"", kept)), std::string::npos);
  EXPECT_EQ(text(".orvek/index.json").find(fmt::format("\"transcript:{}\"", dropped)), std::string::npos);

  // Skipped again on the next pass, never overwritten.
  EXPECT_EQ(clean_pass().skipped.size(), 2u);
}

TEST_F(NotesWriterPass, VaultPagesLinkFromTheVaultRoot) {
  const auto vault = dir_ / "home" / "Vault";
  fs::create_directories(vault);
  const auto id = meeting("Standup", utc_ms(2026, 3, 4, 9, 0));
  turn(id, "sys:0", 0, "Hi");
  ASSERT_TRUE(reconcile_with(*db_, data_dir(), FolderSetting::vault(vault.string()), false));
  const auto page = qarn_test::file_text(vault / "Orvek/Meetings/2026/2026-03-04 Standup.md");
  EXPECT_NE(page.find("[[Orvek/Meetings/2026/Transcripts/2026-03-04 Standup (transcript)|Full transcript]]"),
            std::string::npos);
  EXPECT_NE(qarn_test::file_text(vault / "Orvek/AGENTS.md").find("This folder is `Orvek/` inside a larger vault"),
            std::string::npos);
}

}  // namespace brain_folder_writer_pass_test
}  // namespace qarn_agent::brain::folder
