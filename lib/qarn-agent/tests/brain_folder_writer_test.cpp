#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "file_text.hpp"
#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_agent/brain/folder/write_atomic.hpp"
#include "qarn_agent/brain/folder/writer.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::brain::folder {
namespace brain_folder_writer_test {

namespace fs = std::filesystem;
using qarn_core::pipeline::testing_support::LogCapture;

constexpr std::string_view kA = "01HAAAAAAAAAAAAAAAAAAAAAAA";
constexpr std::string_view kB = "01HBBBBBBBBBBBBBBBBBBBBBB1";

class NotesFolderPages : public ::testing::Test {
 protected:
  static std::string key(std::string_view id) { return fmt::format("meeting:{}", id); }

  // The page text the writer pass would hand over for a meeting.
  static std::string region(std::string_view id, std::string_view body) {
    return generated(Fm(id).str("title", body).text() + "type: meeting\n---\n", fmt::format("{}\n", body));
  }

  // One page of a writer pass: decide, apply, report a failure and go on.
  void pass_page(std::string_view id, const std::string& wanted, const std::string& fallback, std::string_view body) {
    auto plan = writer_.decide_page(key(id), id, wanted, fallback);
    if (!plan) return writer_.fail(wanted, plan.error());
    auto applied = writer_.apply(key(id), id, *plan, region(id, body));
    if (!applied) writer_.fail(std::get<Plan::Write>(plan->step).path, applied.error());
  }

  std::string text(std::string_view rel) const { return qarn_test::file_text(writer_.path(rel)); }
  void write(std::string_view rel, std::string_view content) const {
    fs::create_directories(writer_.path(rel).parent_path());
    std::ofstream(writer_.path(rel), std::ios::binary) << content;
  }
  bool exists(std::string_view rel) const { return fs::exists(writer_.path(rel)); }
  // Every file below the root, "/"-separated, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), dir_.path()).generic_string());
    }
    std::ranges::sort(out);
    return out;
  }

  qarn_test::TempDir dir_{"notes-pages"};
  Writer writer_{InnerFolder::notes_folder(dir_.path(), false).value(), "", Index{}, false, false};
  LogCapture log_;
};

TEST_F(NotesFolderPages, ANewPageGetsTheNotesHeadingAndTheUsersTailSurvivesByteForByte) {
  const std::string path = "Meetings/2026/2026-03-04 Standup.md";
  pass_page(kA, path, "x.md", "Standup");
  EXPECT_TRUE(text(path).ends_with("<!-- orvek:end -->\n\n## Notes\n")) << text(path);
  EXPECT_EQ(writer_.index.pages.at(key(kA)), path);
  EXPECT_EQ(writer_.report.written, 1u);

  // Notes typed straight after the marker, and junk typed before the region.
  const std::string tail = "typed right here\n## Notes\n- mine <!-- orvek:end --> too\n";
  auto edited = text(path);
  edited.replace(edited.find("<!-- orvek:end -->") + 18, std::string::npos, tail);
  edited.insert(edited.find("<!-- orvek:begin -->"), "stray line\n");
  write(path, edited);
  pass_page(kA, path, "x.md", "Standup <!-- orvek:end --> again");
  EXPECT_EQ(text(path), region(kA, "Standup <!-- orvek:end --> again") + tail);
  EXPECT_NE(text(path).find("<!-- orvek end -->"), std::string::npos);

  // The same content again is not rewritten.
  struct timespec old_times[2] = {{1'000'000, 0}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, writer_.path(path).c_str(), old_times, 0), 0);
  pass_page(kA, path, "x.md", "Standup <!-- orvek:end --> again");
  struct stat info {};
  ASSERT_EQ(::stat(writer_.path(path).c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'000'000);
  EXPECT_EQ(writer_.report.unchanged, 1u);
  EXPECT_EQ((info.st_mode & 0777), 0600u);
}

TEST_F(NotesFolderPages, APageWhoseMarkersWentIsSkippedOnEveryPass) {
  const std::string path = "Meetings/2026/2026-03-04 Standup.md";
  pass_page(kA, path, "x.md", "Standup");
  for (const auto* broken : {"---\norvek_id: \"{}\"\n---\nno markers\n",
                             "---\norvek_id: \"{}\"\n---\n<!-- orvek:end -->\n<!-- orvek:begin -->\n"}) {
    const auto content = fmt::format(fmt::runtime(broken), kA);
    write(path, content);
    writer_.report = {};
    pass_page(kA, path, "x.md", "Changed");
    pass_page(kA, path, "x.md", "Changed again");
    EXPECT_EQ(text(path), content);
    EXPECT_EQ(writer_.report.skipped, (std::vector<std::string>{path, path}));
    EXPECT_EQ(writer_.report.skipped_count, 2u);
  }

  // A folder or a file that is not UTF-8 where a new page would go.
  fs::create_directories(writer_.path("Meetings/Folder.md"));
  write("Meetings/Latin1.md", "caf\xe9 <!-- orvek:begin -->\n<!-- orvek:end -->");
  writer_.report = {};
  pass_page(kB, "Meetings/Folder.md", "x.md", "B");
  pass_page("c", "Meetings/Latin1.md", "y.md", "C");
  EXPECT_EQ(writer_.report.skipped, (std::vector<std::string>{"Meetings/Folder.md", "Meetings/Latin1.md"}));
  EXPECT_EQ(text("Meetings/Latin1.md"), "caf\xe9 <!-- orvek:begin -->\n<!-- orvek:end -->");
}

TEST_F(NotesFolderPages, ARetitledPageMovesWithItsNotesAndLeavesNoEmptyFolder) {
  const std::string old_path = "Meetings/2025/2025-12-31 Standup.md";
  const std::string new_path = "Meetings/2026/2026-01-01 Daily.md";
  pass_page(kA, old_path, "x.md", "Standup");
  write(old_path, text(old_path) + "my notes\n");
  pass_page(kA, new_path, "y.md", "Daily");
  EXPECT_EQ(text(new_path), region(kA, "Daily") + "\n\n## Notes\nmy notes\n");
  EXPECT_EQ(files(), std::vector<std::string>{new_path});
  EXPECT_FALSE(exists("Meetings/2025"));
  EXPECT_EQ(writer_.index.pages.at(key(kA)), new_path);
}

TEST_F(NotesFolderPages, ACaseOnlyRenameLeavesOneFile) {
  pass_page(kA, "Meetings/2026-01-01 standup.md", "x.md", "standup");
  write("Meetings/2026-01-01 standup.md", text("Meetings/2026-01-01 standup.md") + "notes\n");
  pass_page(kA, "Meetings/2026-01-01 Standup.md", "x.md", "Standup");
  EXPECT_EQ(files(), std::vector<std::string>{"Meetings/2026-01-01 Standup.md"});
  EXPECT_EQ(text("Meetings/2026-01-01 Standup.md"), region(kA, "Standup") + "\n\n## Notes\nnotes\n");
}

TEST_F(NotesFolderPages, ANameHeldByAnotherPageFallsBackAndMovesBackWhenFree) {
  const std::string wanted = "Meetings/2026-01-01 Standup.md";
  const std::string fallback = "Meetings/2026-01-01 Standup (bbbbb1).md";
  pass_page(kA, wanted, "a.md", "Standup");
  pass_page(kB, wanted, fallback, "Standup");
  EXPECT_TRUE(text(fallback).starts_with(fmt::format("---\norvek_id: \"{}\"", kB)));
  EXPECT_EQ(frontmatter_value(text(wanted), "orvek_id"), kA);

  // With the fallback taken by a third page too, B stays where it is.
  write(fallback, text(fallback) + "B's notes\n");
  const std::string stolen = "Meetings/other.md";
  write(stolen, "---\norvek_id: \"someone\"\n---\n");
  pass_page(kB, wanted, stolen, "Standup");
  EXPECT_EQ(writer_.index.pages.at(key(kB)), fallback);

  // A leaves the name: B takes it with its notes.
  ASSERT_TRUE(writer_.remove(wanted));
  pass_page(kB, wanted, fallback, "Standup");
  EXPECT_EQ(text(wanted), region(kB, "Standup") + "\n\n## Notes\nB's notes\n");
  EXPECT_FALSE(exists(fallback));
}

TEST_F(NotesFolderPages, AHandMadeFileWithoutNotesIsTakenOverByAMovedPage) {
  pass_page(kA, "Meetings/Old.md", "x.md", "Old");
  write("Meetings/Old.md", text("Meetings/Old.md") + "kept\n");
  write("Meetings/New.md", "---\ntitle: mine\n---\n<!-- orvek:begin -->\nx<!-- orvek:end -->\n\n## Notes\n\n");
  pass_page(kA, "Meetings/New.md", "x.md", "New");
  EXPECT_EQ(files(), std::vector<std::string>{"Meetings/New.md"});
  EXPECT_EQ(text("Meetings/New.md"), region(kA, "New") + "\n\n## Notes\nkept\n");
}

TEST_F(NotesFolderPages, GonePagesAreRemovedOrMarkedDeletedOnce) {
  pass_page(kA, "Meetings/2026/Standup.md", "x.md", "Standup");
  ASSERT_TRUE(writer_.gone(key(kA), "Meetings/2026/Standup.md", kA, "meeting"));
  EXPECT_TRUE(files().empty());
  EXPECT_FALSE(exists("Meetings"));
  EXPECT_FALSE(writer_.index.pages.contains(key(kA)));
  EXPECT_EQ(writer_.report.removed, 1u);

  const std::string person = "People/Robin Vale.md";
  const std::string person_key = fmt::format("person:{}", kB);
  const std::string tail = "\n\n## Notes\nLikes tea.\n";
  write(person, fmt::format("---\norvek_id: \"{}\"\ntype: person\nname: \"Robin\"\ntranscript: x\n---\n"
                            "<!-- orvek:begin -->\nold<!-- orvek:end -->{}",
                            kB, tail));
  writer_.index.pages[person_key] = person;
  for (int pass = 0; pass < 3; ++pass) ASSERT_TRUE(writer_.gone(person_key, person, kB, "person"));
  EXPECT_EQ(text(person), fmt::format("---\norvek_id: \"{}\"\ntype: person\nname: \"Robin\"\ndeleted: true\n---\n"
                                      "<!-- orvek:begin -->\nThis person was deleted in Orvek.\n<!-- orvek:end -->{}",
                                      kB, tail));
  EXPECT_EQ(writer_.report.marked_deleted, 1u);
  EXPECT_EQ(writer_.report.unchanged, 2u);
  EXPECT_EQ(writer_.index.pages.at(person_key), person);

  // A page without front matter gets the id and kind.
  write("People/Bare.md", "<!-- orvek:begin -->\n<!-- orvek:end -->\nnotes\n");
  ASSERT_TRUE(writer_.gone("person:bare", "People/Bare.md", "bare", "person"));
  EXPECT_TRUE(text("People/Bare.md").starts_with("---\norvek_id: \"bare\"\ntype: person\ndeleted: true\n---\n"));
}

TEST_F(NotesFolderPages, AFileInPlaceOfTheYearFolderFailsOnceAndLeavesNoTemporary) {
  write("Meetings/2026", "not a folder");
  const std::string path = "Meetings/2026/2026-01-01 Standup.md";
  pass_page(kA, path, "x.md", "Standup");
  writer_.fail(path, qarn_core::Error::io_message("again"));
  EXPECT_EQ(writer_.report.failed, std::vector<std::string>{path});
  EXPECT_TRUE(log_.contains(fmt::format("brain folder: {} could not be written, it is tried again next run: ", path)));
  EXPECT_FALSE(writer_.index.pages.contains(key(kA)));

  // Written directly, the same refusal, and nothing left behind.
  const auto written = write_atomic(writer_.root, path, "x");
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is(qarn_core::Error::Kind::Io));
  EXPECT_EQ(files(), std::vector<std::string>{"Meetings/2026"});
  EXPECT_FALSE(write_atomic(writer_.root, "Meetings/", "x"));
}

TEST_F(NotesFolderPages, AnEditBetweenDecisionAndWriteSurvives) {
  const std::string path = "Meetings/Standup.md";
  pass_page(kA, path, "x.md", "Standup");
  const auto typed = text(path) + "typed during the pass\n";

  auto plan = writer_.decide_page(key(kA), kA, path, "x.md");
  ASSERT_TRUE(plan);
  write(path, typed);
  auto applied = writer_.apply(key(kA), kA, *plan, region(kA, "Changed"));
  ASSERT_FALSE(applied);
  writer_.fail(path, applied.error());
  EXPECT_EQ(text(path), typed);
  EXPECT_EQ(writer_.report.failed, std::vector<std::string>{path});

  // The same for a move: neither file is touched.
  plan = writer_.decide_page(key(kA), kA, "Meetings/Daily.md", "x.md");
  ASSERT_TRUE(plan);
  write(path, typed + "more\n");
  ASSERT_FALSE(writer_.apply(key(kA), kA, *plan, region(kA, "Daily")));
  EXPECT_EQ(files(), std::vector<std::string>{path});

  // Any other content counts as a change, even the page's own old text.
  plan = writer_.decide_page(key(kA), kA, path, "x.md");
  ASSERT_TRUE(plan);
  write(path, region(kA, "Standup") + "\n\n## Notes\n");
  applied = writer_.apply(key(kA), kA, *plan, region(kA, "Other"));
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message(), "io error: it was changed by another program during this pass");

  // The next pass decides anew and keeps what was typed.
  write(path, typed);
  pass_page(kA, path, "x.md", "Changed");
  EXPECT_EQ(text(path), region(kA, "Changed") + "\n\n## Notes\ntyped during the pass\n");
}

}  // namespace brain_folder_writer_test
}  // namespace qarn_agent::brain::folder
