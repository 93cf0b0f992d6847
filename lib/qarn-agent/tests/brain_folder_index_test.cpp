#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "file_text.hpp"
#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "qarn_agent/brain/folder/index.hpp"
#include "qarn_agent/brain/folder/write_atomic.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::brain::folder {
namespace brain_folder_index_test {

namespace fs = std::filesystem;
using qarn_core::pipeline::testing_support::LogCapture;

class NotesFolderIndex : public ::testing::Test {
 protected:
  void write_file(std::string_view text) const {
    fs::create_directories(index_path(dir_.path()).parent_path());
    std::ofstream(index_path(dir_.path()), std::ios::binary) << text;
  }
  InnerFolder notes() const { return InnerFolder::notes_folder(dir_.path(), false).value(); }

  qarn_test::TempDir dir_{"notes-index"};
  LogCapture log_;
};

TEST(NotesFolderIndexPaths, RelOk) {
  for (const auto* ok : {"Meetings/2026/x.md", "x.md", "People/Ré née.md"}) EXPECT_TRUE(rel_ok(ok)) << ok;
  for (const auto* bad : {"../x.md", "a//b.md", "x.txt", "C:/x.md", "/x.md", "a/./x.md", "a\\b.md", "a/", ".md/"}) {
    EXPECT_FALSE(rel_ok(bad)) << bad;
  }
  EXPECT_FALSE(rel_ok(std::string_view("a\0b.md", 6)));
}

TEST(NotesFolderIndexReading, ShapesTheReaderAcceptsAndRefuses) {
  struct Case {
    std::string text;
    bool ok;
    std::uint32_t version = 0;
  };
  const std::vector<Case> cases = {
      {"{}", true},
      {" {\"note\": [1, {\"x\": 2}], \"version\": 4294967295}\n", true, 4294967295u},
      {"[3, {}, {}]", true, 3},
      {"[7]", true, 7},
      {"[3, {}, {}, {}]", false},
      {"{\"version\": -1}", false},
      {"{\"version\": 1.5}", false},
      {"{\"version\": 4294967296}", false},
      {"{\"version\": 1, \"version\": 1}", false},
      {"{\"pages\": {\"meeting:a\": 3}}", false},
      {"{\"stamps\": []}", false},
      {"{} x", false},
      {"\"Index\"", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto read = read_index(c.text);
    ASSERT_EQ(read.has_value(), c.ok) << c.text << (read ? "" : " -> " + read.error());
    if (read) {
      EXPECT_EQ(read->version, c.version) << c.text;
    }
  }
  EXPECT_NE(read_index("{\"version\": 1, \"version\": 1}").error().find("duplicate field `version`"),
            std::string::npos);
  const auto repeated = read_index(R"({"pages": {"meeting:a": "a.md", "meeting:a": "b.md"}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->pages.at("meeting:a"), "b.md");
}

TEST_F(NotesFolderIndex, MissingIsEmptySilentlyAndDamagedIsEmptyWithAWarning) {
  EXPECT_EQ(load_index(notes()), Index{});
  write_file("{}");
  EXPECT_EQ(load_index(notes()), Index{});
  EXPECT_TRUE(log_.lines().empty());

  write_file(R"({"version": -1, "pages": {"meeting:a": "a.md"}})");
  EXPECT_EQ(load_index(notes()), Index{});
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(log_.lines()[0].starts_with("brain folder: the index could not be read (")) << log_.lines()[0];
  EXPECT_TRUE(log_.lines()[0].ends_with("); starting a new one")) << log_.lines()[0];
}

TEST_F(NotesFolderIndex, UnsafePathsAreDroppedAndTheirStampsGoAtTheNextWrite) {
  write_file(R"({"version": 1, "note": "x", "pages": {"meeting:a": "../a.md", "transcript:a": "T/a.md",
    "person:p": "People/P.md"}, "stamps": {"transcript:a": "00ff", "meeting:a": "1234"}})");
  auto index = load_index(notes());
  EXPECT_EQ(index.pages, (std::map<std::string, std::string>{{"person:p", "People/P.md"}, {"transcript:a", "T/a.md"}}));
  EXPECT_EQ(index.stamps.size(), 2u);
  ASSERT_TRUE(write_index(notes(), index));
  EXPECT_EQ(qarn_test::file_text(index_path(dir_.path())),
            "{\n  \"version\": 1,\n  \"pages\": {\n    \"person:p\": \"People/P.md\",\n    \"transcript:a\": \"T/a.md\"\n"
            "  },\n  \"stamps\": {\n    \"transcript:a\": \"00ff\"\n  }\n}\n");
}

TEST_F(NotesFolderIndex, WritesOnlyWhenTheBytesChange) {
  Index index;
  index.pages = {{"transcript:m", "Transcripts/m.md"}, {"meeting:m", "Meetings/m.md"}, {"person:p", "People/p.md"}};
  ASSERT_TRUE(write_index(notes(), index));
  EXPECT_EQ(index.version, 1u);
  const auto path = index_path(dir_.path());
  const auto first = qarn_test::file_text(path);
  EXPECT_LT(first.find("meeting:m"), first.find("person:p"));
  EXPECT_LT(first.find("person:p"), first.find("transcript:m"));
  EXPECT_TRUE(first.ends_with("}\n") && !first.ends_with("\n\n"));
  EXPECT_TRUE(first.find("\"stamps\": {}") != std::string::npos) << first;

  // An old modification time shows whether the second write touched it.
  struct timespec old_times[2] = {{1'000'000, 0}, {1'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old_times, 0), 0);
  auto again = load_index(notes());
  ASSERT_TRUE(write_index(notes(), again));
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mtim.tv_sec, 1'000'000);
  EXPECT_EQ(qarn_test::file_text(path), first);
}

}  // namespace brain_folder_index_test
}  // namespace qarn_agent::brain::folder
