// The audio stage of a folder import on files the test makes with ffmpeg:
// which file lands in the meeting's folder, with which track row and status,
// and the sentences of the failures, which leave no partial file behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "app_test_support.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/commands/import_dir.hpp"
#include "corvane/recording/disk.hpp"
#include "file_text.hpp"
#include "qarn_core/importer/apply.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "small_disk.hpp"

namespace corvane::import_audio_test {
namespace {

namespace fs = std::filesystem;
using qarn_core::importer::apply::MicAndSystem;
using qarn_core::importer::apply::PendingAudio;

class ImportAudioStage : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(db) << db.error().message();
    db_.emplace(std::move(*db));
    auto meeting = qarn_core::repo::MeetingRepo(*db_).create({.title = "Imported", .started_at = 1});
    ASSERT_TRUE(meeting);
    id_ = meeting->id;
    fs::create_directories(in_);
  }

  fs::path tone(const std::string& name, const std::string& format = {}) {
    const fs::path file = in_ / name;
    const std::string line = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 "
                             "-ar 16000 -ac 1 " +
                             (format.empty() ? std::string() : "-f " + format + " ") + "'" + file.string() + "'";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
    return file;
  }

  std::string query(const std::string& sql) {
    auto value = db_->with_conn([&](qarn_core::Conn& conn) { return conn.query_opt_text(sql); });
    return value && *value ? **value : std::string("-");
  }
  std::vector<std::string> folder_files() {
    std::vector<std::string> names;
    if (fs::is_directory(folder()))
      for (const auto& entry : fs::directory_iterator(folder())) names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
  fs::path folder() const { return dir_.path() / "meetings" / id_; }

  qarn_test::TempDir dir_;
  std::optional<qarn_core::Db> db_;
  std::string id_;
  fs::path in_ = dir_.path() / "in";
};

TEST_F(ImportAudioStage, EachKindOfPendingAudioLandsAsItsFile) {
  const fs::path mp3 = tone("a.MP3");
  const fs::path wav = tone("b.wav");
  const fs::path webm = tone("talk.webm", "webm");
  const fs::path bare = tone("talk", "wav");
  struct Case {
    PendingAudio pending;
    std::vector<std::string> files;
    std::string track;
  };
  const std::vector<Case> cases = {
      {{.paths = {mp3, wav}}, {"import.mp3"}, "import.mp3"},
      {{.segment = std::pair<std::int64_t, std::int64_t>{0, 500}, .paths = {wav}}, {"import.wav"}, "import.wav"},
      {{.paths = {webm}}, {"import.wav"}, "import.wav"},
      {{.paths = {bare}}, {"import.wav"}, "import.wav"},
      {{.paths = {wav, mp3}, .mic_system = MicAndSystem{wav, mp3}}, {"mic.wav", "system.wav"}, "-"},
  };
  for (const auto& [pending, files, track] : cases) {
    fs::remove_all(folder());
    ASSERT_TRUE(db_->with_conn([](qarn_core::Conn& conn) { return conn.exec_script("DELETE FROM tracks"); }));
    auto given = pending;
    given.meeting_id = id_;
    auto placed = commands::import_dir::put_audio_in(*db_, dir_.path(), given);
    ASSERT_TRUE(placed) << placed.error() << " " << files[0];
    EXPECT_EQ(folder_files(), files);
    EXPECT_EQ(query("SELECT group_concat(kind || ' ' || file) FROM tracks"), track == "-" ? "-" : "mixed " + track);
    EXPECT_EQ(query("SELECT status FROM meetings"), "processing");
  }
  EXPECT_EQ(qarn_test::file_text(dir_.path() / "meetings" / id_ / "mic.wav").substr(0, 4), "RIFF");
  // The copy is the source byte for byte, private whatever the source
  // allowed, and it replaces one an interrupted import left.
  fs::remove_all(folder());
  fs::create_directories(folder());
  testing::put(folder() / "import.mp3", "half a copy");
  fs::permissions(mp3, fs::perms(0666));
  ASSERT_TRUE(commands::import_dir::put_audio_in(*db_, dir_.path(), {.meeting_id = id_, .paths = {mp3}}));
  EXPECT_EQ(qarn_test::file_text(folder() / "import.mp3"), qarn_test::file_text(mp3));
  EXPECT_EQ(fs::status(folder() / "import.mp3").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ImportAudioStage, AFailureAnswersItsSentenceAndLeavesNoFile) {
  const fs::path wav = tone("b.wav");
  const fs::path cut = tone("cut.m4a");
  fs::resize_file(cut, fs::file_size(cut) / 2);
  testing::put(in_ / "noise.wav", "this is not a wave file");
  const std::string found(commands::import::kFileNotFound);
  struct Case {
    PendingAudio pending;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {{.segment = std::pair<std::int64_t, std::int64_t>{5000, 9000}, .paths = {wav}},
       std::string(commands::import_dir::kNoAudioInWindow)},
      {{.paths = {in_ / "gone.wav"}}, found},
      {{.paths = {}}, found},
      {{.paths = {cut}}, std::string(commands::import::kCutShort)},
      {{.paths = {in_ / "noise.wav"}}, std::string(commands::import::kNotAudio)},
      {{.paths = {wav, in_ / "gone.wav"}, .mic_system = MicAndSystem{wav, in_ / "gone.wav"}}, found},
  };
  for (const auto& [pending, sentence] : cases) {
    auto given = pending;
    given.meeting_id = id_;
    auto placed = commands::import_dir::put_audio_in(*db_, dir_.path(), given);
    ASSERT_FALSE(placed) << sentence;
    EXPECT_EQ(placed.error(), sentence);
    EXPECT_EQ(folder_files(), std::vector<std::string>()) << sentence;
  }
  EXPECT_EQ(query("SELECT count(*) FROM tracks"), "0");
  EXPECT_EQ(commands::import_dir::put_audio_in(*db_, dir_.path(), {.meeting_id = "01NOSUCHMEETING", .paths = {wav}})
                .error(),
            commands::import_dir::kMeetingGone);
}

// On a library disk with no room left: a recording is refused before its
// first byte with what it needs and what is free; one that still meets a
// full disk, the room having gone after the check, says the disk is full and
// that it can be imported again. No partial file stays either way.
TEST(ImportAudioOnAFullDisk, NoRoomIsSaidWithTheFiguresAndAFullDiskAsSuch) {
  const auto disk = qarn_test::small_disk();
  if (!disk) {
    qarn_test::TempDir dir("import-full-disk");
    const std::string line = "ffmpeg -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=62 "
                             "-ar 16000 -ac 1 '" + (dir / "long.wav").string() + "'";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    qarn_test::rerun_on_small_disk(dir / "library", 4 << 20);
    return;
  }
  const fs::path wav = disk->parent_path() / "long.wav";
  ASSERT_EQ(fs::file_size(wav), 1'984'078u);
  auto db = qarn_core::Db::open(*disk / "corvane.db");
  ASSERT_TRUE(db) << db.error().message();
  auto meeting = qarn_core::repo::MeetingRepo(*db).create({.title = "Imported", .started_at = 1});
  ASSERT_TRUE(meeting);
  const fs::path folder = *disk / "meetings" / meeting->id;
  qarn_test::fill_small_disk(*disk);

  // The room the disk had when it was read, and the truth after.
  auto room_then_none = [] {
    return [asked = false](const fs::path& path) mutable -> qarn_support::Result<std::uint64_t, std::string> {
      if (std::exchange(asked, true)) return disk::probe(path);
      return std::uint64_t{1} << 40;
    };
  };
  const std::string full(commands::import::kDiskFullOnImport);
  const std::pair<std::int64_t, std::int64_t> part{0, 30'000};
  struct Case {
    const char* name;
    PendingAudio pending;
    commands::import::FreeSpace free_space;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"no room read", {.paths = {wav}}, commands::import::disk_free_space(),
       "There is not enough room for this recording on the disk that holds the library: bringing it in needs 24 MB "
       "free, and 0 MB is free. Free some space, then import the file again."},
      {"two tracks, no room read", {.paths = {wav, wav}, .mic_system = MicAndSystem{wav, wav}},
       commands::import::disk_free_space(),
       "There is not enough room for this recording on the disk that holds the library: bringing it in needs 28 MB "
       "free, and 0 MB is free. Free some space, then import the file again."},
      {"copy", {.paths = {wav}}, room_then_none(), full},
      {"part decoded", {.segment = part, .paths = {wav}}, room_then_none(), full},
      {"two tracks decoded", {.paths = {wav, wav}, .mic_system = MicAndSystem{wav, wav}}, room_then_none(), full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto given = c.pending;
    given.meeting_id = meeting->id;
    auto placed = commands::import_dir::put_audio_in(*db, *disk, given, c.free_space);
    ASSERT_FALSE(placed);
    EXPECT_EQ(placed.error(), c.sentence);
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

}  // namespace
}  // namespace corvane::import_audio_test
