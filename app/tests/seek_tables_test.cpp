#include "corvane/shell/seek_tables.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "corvane/recording/disk.hpp"
#include "corvane/shell/seek_table_notes.hpp"
#include "qarn_audio/flac_seek_table.hpp"

#include "app_test_support.hpp"
#include "qarn_core/db/db.hpp"
#include "thread_bytes_read.hpp"

namespace corvane::seek_tables {
namespace {

using corvane::testing::TempDir;

namespace fs = std::filesystem;
using ::testing::SizeIs;

bool has_seek_table(const fs::path& flac) {
  return std::system(("metaflac --list --block-type=SEEKTABLE '" + flac.string() + "' | grep -q 'seek point'").c_str()) == 0;
}

// A recording as sox writes it: no seek table.
void sox_recording(const fs::path& file, int seconds) {
  fs::create_directories(file.parent_path());
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 '" + file.string() + "' synth " + std::to_string(seconds) +
                         " pinknoise")
                            .c_str()),
            0);
}

// A library holding the meetings `values` lists.
void library_with(const fs::path& dir, const char* values) {
  auto db = qarn_core::Db::open(dir / "corvane.db");
  ASSERT_TRUE(db) << db.error().debug();
  ASSERT_TRUE(db->with_conn([values](qarn_core::Conn& conn) {
    return conn.exec_script(
        fmt::format("INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES {};", values));
  }));
}

constexpr const char* kTwoReadyMeetings = R"sql(
    ('01J00000000000000000000001', 1000, 'zoom', 'd', 'ready'),
    ('01J00000000000000000000002', 2000, 'zoom', 'd', 'ready'))sql";

// How long a pass's answer may take on a slow, busy machine.
constexpr auto kPassLimit = std::chrono::seconds(60);

// What a finished or failed meeting's page plays is given a table: its mix,
// or its tracks when it has none; a meeting still being processed has its
// files written by the writer of now, and is left to it.
TEST(SeekTablesPass, GivesTheRecordingsThePagesPlayATableOnce) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(library_with(dir.path(), R"sql(
        ('01J00000000000000000000001', 1000, 'zoom', 'd', 'ready'),
        ('01J00000000000000000000002', 2000, 'zoom', 'd', 'failed'),
        ('01J00000000000000000000003', 3000, 'zoom', 'd', 'processing'))sql"));
  const auto meetings = dir.path() / "meetings";
  const std::filesystem::path files[] = {meetings / "01J00000000000000000000001" / "mix.flac",
                                         meetings / "01J00000000000000000000002" / "mic.flac",
                                         meetings / "01J00000000000000000000002" / "system.flac",
                                         meetings / "01J00000000000000000000003" / "mix.flac",
                                         meetings / "01J00000000000000000000001" / "mic.flac"};
  for (const auto& file : files) sox_recording(file, 20);

  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 3u);
  EXPECT_TRUE(has_seek_table(files[0]));
  EXPECT_TRUE(has_seek_table(files[1]));
  EXPECT_TRUE(has_seek_table(files[2]));
  EXPECT_FALSE(has_seek_table(files[3]));
  EXPECT_FALSE(has_seek_table(files[4])) << "a track beside a mix";
  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 0u) << "once given, a table is not given again";
}

struct Told {
  int nice = 0;
  long ioprio = 0;
  bool operator==(const Told&) const = default;
};

void PrintTo(const Told& told, std::ostream* out) { *out << "nice " << told.nice << ", I/O priority " << told.ioprio; }

Told priority_of_this_thread() {
  const auto self = static_cast<id_t>(::gettid());
  return {.nice = ::getpriority(PRIO_PROCESS, self), .ioprio = ::syscall(SYS_ioprio_get, 1, self)};
}

// The file a page opens is given its table at once, at the page's own
// priority (a person may be waiting with a pressed Play); the page is told
// it is not ready at once, and once it is.
TEST(SeekTablesOpened, TheOpenedFileIsGivenItsTableAtOnceAtThePagesPriority) {
  TempDir dir;
  const auto mix = dir.path() / "meetings" / "01J00000000000000000000001" / "mix.flac";
  sox_recording(mix, 60);
  std::promise<Told> told;
  auto when = told.get_future();
  const auto playable = prepare(mix, [&told] { told.set_value(priority_of_this_thread()); });
  EXPECT_FALSE(playable.ready);
  ASSERT_EQ(when.wait_for(kPassLimit), std::future_status::ready) << "told once the table is there";
  EXPECT_EQ(when.get(), priority_of_this_thread());
  EXPECT_TRUE(has_seek_table(mix));
  EXPECT_TRUE(prepare(mix, [] { ADD_FAILURE() << "nothing to wait for"; }).ready);
}

// Each file placed, in order, with the priority of the thread placing it;
// the first page's file is held there until it is let go.
struct Placings {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<fs::path, Told>> placed;
  fs::path held;
  bool holding = false;
  bool let_go = false;

  // Called with the lock held; a file held before is let go.
  void hold(fs::path file) {
    placed.clear();
    held = std::move(file);
    holding = false;
    let_go = false;
    changed.notify_all();
  }
};
Placings g_placings;

void note_placing(const fs::path& recording) {
  std::unique_lock lock(g_placings.mutex);
  g_placings.placed.emplace_back(recording, priority_of_this_thread());
  g_placings.changed.notify_all();
  if (recording != g_placings.held) return;
  g_placings.holding = true;
  g_placings.changed.notify_all();
  g_placings.changed.wait(lock, [&] { return g_placings.let_go || recording != g_placings.held; });
}

// While a page's file is worked the pass waits; the pages' files are worked
// the most recently opened first, and the library's after them, newest
// meeting first, at the pass's lower priority.
TEST(SeekTablesOpened, PagesFilesGoFirstNewestFirstAndThePassWaitsForThem) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(library_with(dir.path(), kTwoReadyMeetings));
  const auto meetings = dir.path() / "meetings";
  const fs::path older = meetings / "01J00000000000000000000001" / "mix.flac";
  const fs::path newer = meetings / "01J00000000000000000000002" / "mix.flac";
  const fs::path opened[] = {dir.path() / "a" / "mix.flac", dir.path() / "b" / "mix.flac",
                             dir.path() / "c" / "mix.flac"};
  for (const auto& file : {older, newer, opened[0], opened[1], opened[2]}) {
    ASSERT_NO_FATAL_FAILURE(sox_recording(file, 5));
  }
  {
    std::lock_guard lock(g_placings.mutex);
    g_placings.hold(opened[0]);
  }
  const auto hook = qarn_audio::flac::replace_before_placing(note_placing);
  const auto wait_for = [](const char* what, auto done) {
    std::unique_lock lock(g_placings.mutex);
    EXPECT_TRUE(g_placings.changed.wait_for(lock, kPassLimit, done)) << "waited for " << what;
  };

  EXPECT_FALSE(prepare(opened[0], {}).ready);
  wait_for("the first page's file to be held", [] { return g_placings.holding; });
  spawn(dir.path() / "corvane.db", dir.path());
  EXPECT_FALSE(prepare(opened[1], {}).ready);
  EXPECT_FALSE(prepare(opened[2], {}).ready);
  // Room for a pass that does not wait to show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  {
    std::lock_guard lock(g_placings.mutex);
    g_placings.let_go = true;
  }
  g_placings.changed.notify_all();
  wait_for("every file to be placed", [] { return g_placings.placed.size() >= 5; });
  qarn_audio::flac::replace_before_placing(hook);

  std::lock_guard lock(g_placings.mutex);
  const Told page = priority_of_this_thread();
  const Told pass{.nice = 10, .ioprio = 2 << 13 | 7};
  EXPECT_THAT(g_placings.placed, ::testing::ElementsAre(std::pair(opened[0], page), std::pair(opened[2], page),
                                                        std::pair(opened[1], page), std::pair(newer, pass),
                                                        std::pair(older, pass)));
}

// A recording cut short (its header says more than its frames hold, as a
// crash or a full disk leaves one) is read once to find it can get no
// table: noted, neither the next pass nor a page's opening reads it again
// or warns again, and the page is given the length it can play.
TEST(SeekTablesPass, AFileThatCannotGetATableIsReadOnce) {
  auto& log = testing::MemoryLog::install();
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(library_with(dir.path(), "('01J00000000000000000000001', 1000, 'zoom', 'd', 'ready')"));
  const auto mix = dir.path() / "meetings" / "01J00000000000000000000001" / "mix.flac";
  sox_recording(mix, 60);
  fs::resize_file(mix, fs::file_size(mix) * 6 / 10);

  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 0u);
  const auto warned = log.matching("cannot give " + mix.string() + " a seek table");
  ASSERT_THAT(warned, SizeIs(1));
  const std::uint64_t before = qarn_test::bytes_read_by_this_thread();
  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 0u);
  const auto playable = prepare(mix, [] { ADD_FAILURE() << "nothing to wait for"; });
  EXPECT_LT(qarn_test::bytes_read_by_this_thread() - before, fs::file_size(mix) / 4)
      << "neither the pass nor the page read it again";
  EXPECT_THAT(log.matching("cannot give " + mix.string() + " a seek table"), SizeIs(1));
  EXPECT_TRUE(playable.ready);
  ASSERT_TRUE(playable.playable_ms.has_value());
  EXPECT_GT(*playable.playable_ms, 30'000);
  EXPECT_LT(*playable.playable_ms, 40'000) << "what its frames play, not its header's minute";

  // Written again, it is read again.
  sox_recording(mix, 20);
  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 1u);
  EXPECT_TRUE(has_seek_table(mix));
}

std::uint64_t g_free_bytes = 0;
std::optional<std::uint64_t> fake_free_bytes(const fs::path&) { return g_free_bytes; }

// A note written before notes kept the frames' seek points has none for
// the recordings' server to send: the file is read once more, while its
// page waits as for a table, and noted again with them.
TEST(SeekTablesNotes, ANoteWithoutTheFramesPointsIsWrittenAgainWithThem) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(library_with(dir.path(), "('01J00000000000000000000001', 1000, 'zoom', 'd', 'ready')"));
  const auto mix = dir.path() / "meetings" / "01J00000000000000000000001" / "mix.flac";
  sox_recording(mix, 60);
  fs::resize_file(mix, fs::file_size(mix) * 6 / 10);
  write_note(mix, *identity_of(mix), 36'000);

  std::promise<void> told;
  auto when_told = told.get_future();
  EXPECT_FALSE(prepare(mix, [&told] { told.set_value(); }).ready) << "the page waits for the points";
  ASSERT_EQ(when_told.wait_for(kPassLimit), std::future_status::ready);
  const auto note = current_note(mix, identity_of(mix));
  ASSERT_TRUE(note.has_value());
  EXPECT_FALSE(note->points.empty());
  EXPECT_EQ(note->points.front().offset, 0u) << "the first frame's";
  const auto playable = prepare(mix, [] { ADD_FAILURE() << "nothing to wait for"; });
  EXPECT_TRUE(playable.ready);
  EXPECT_EQ(playable.playable_ms, note->playable_ms);
  const std::uint64_t before = qarn_test::bytes_read_by_this_thread();
  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 0u);
  EXPECT_LT(qarn_test::bytes_read_by_this_thread() - before, fs::file_size(mix) / 4) << "not read again";
}

// Where there is no room to read it once more for its points (the reading
// writes a copy beside it), the page still plays it for the length noted.
TEST(SeekTablesNotes, ANoteWithoutThePointsKeepsItsLengthWhenTheFileCannotBeReadAgain) {
  TempDir dir;
  const auto mix = dir.path() / "01J00000000000000000000001" / "mix.flac";
  sox_recording(mix, 60);
  fs::resize_file(mix, fs::file_size(mix) * 6 / 10);
  write_note(mix, *identity_of(mix), 36'000);
  const auto before = replace_free_bytes(fake_free_bytes);
  g_free_bytes = 0;
  std::promise<void> told;
  auto when_told = told.get_future();
  const auto first = prepare(mix, [&told] { told.set_value(); });
  if (!first.ready) EXPECT_EQ(when_told.wait_for(kPassLimit), std::future_status::ready);
  const auto playable = prepare(mix, [] { ADD_FAILURE() << "nothing to wait for"; });
  replace_free_bytes(before);
  EXPECT_TRUE(playable.ready);
  EXPECT_EQ(playable.playable_ms, 36'000);
}

// A page's file the pass is already giving a table is taken from it: the
// pass stops where it is, and the page's thread gives it one at the page's
// priority. (The pass is caught in the file by its part, then held there
// by another page's file; a pass that finished the file first is tried
// again with a fresh one.)
TEST(SeekTablesOpened, APagesFileUnderWayInThePassIsTakenFromIt) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(library_with(dir.path(), "('01J00000000000000000000001', 1000, 'zoom', 'd', 'ready')"));
  const fs::path mix = dir.path() / "meetings" / "01J00000000000000000000001" / "mix.flac";
  const fs::path part = mix.string() + ".seek-table.part";
  const fs::path old = dir.path() / "old.flac";
  ASSERT_NO_FATAL_FAILURE(sox_recording(old, 600));
  const auto hook = qarn_audio::flac::replace_before_placing(note_placing);
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    const fs::path held = dir.path() / fmt::format("held-{}", attempt) / "mix.flac";
    ASSERT_NO_FATAL_FAILURE(sox_recording(held, 5));
    {
      std::lock_guard lock(g_placings.mutex);
      g_placings.hold(held);
    }
    fs::create_directories(mix.parent_path());
    fs::copy_file(old, mix, fs::copy_options::overwrite_existing);
    spawn(dir.path() / "corvane.db", dir.path());
    const auto deadline = std::chrono::steady_clock::now() + kPassLimit;
    while (!fs::exists(part) && !qarn_audio::flac::has_seek_table(mix).value_or(false) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(prepare(held, {}).ready);
    {
      std::unique_lock lock(g_placings.mutex);
      ASSERT_TRUE(g_placings.changed.wait_for(lock, kPassLimit, [] { return g_placings.holding; }));
    }
    std::promise<void> told;
    auto when_told = told.get_future();
    caught = !prepare(mix, [&told] { told.set_value(); }).ready;
    {
      std::lock_guard lock(g_placings.mutex);
      g_placings.let_go = true;
    }
    g_placings.changed.notify_all();
    if (caught) ASSERT_EQ(when_told.wait_for(kPassLimit), std::future_status::ready) << "told once it is given one";
  }
  qarn_audio::flac::replace_before_placing(hook);
  ASSERT_TRUE(caught) << "the pass was never caught in the file";
  std::lock_guard lock(g_placings.mutex);
  std::vector<Told> placings_of_mix;
  for (const auto& [file, priority] : g_placings.placed) {
    if (file == mix) placings_of_mix.push_back(priority);
  }
  EXPECT_THAT(placings_of_mix, ::testing::ElementsAre(priority_of_this_thread()))
      << "placed once, by the page's thread";
  EXPECT_TRUE(has_seek_table(mix));
  EXPECT_FALSE(fs::exists(part));
}

// Every name under `folder`, links listed and not followed, with each
// file's size.
std::map<std::string, std::uintmax_t> listing(const fs::path& folder) {
  std::map<std::string, std::uintmax_t> out;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const bool file = entry.is_regular_file() && !entry.is_symlink();
    out[entry.path().lexically_relative(folder).string()] = file ? entry.file_size() : 0;
  }
  return out;
}

// A recording a person moved to another disk, leaving a link (the file, or
// the meeting's folder) is played where it is: neither written beside what
// the link names nor copied back into the library.
TEST(SeekTablesPass, ALinkedRecordingIsPlayedWhereItIs) {
  TempDir dir;
  ASSERT_NO_FATAL_FAILURE(library_with(dir.path(), kTwoReadyMeetings));
  const auto meetings = dir.path() / "meetings";
  const auto other_disk = dir.path() / "other-disk";
  ASSERT_NO_FATAL_FAILURE(sox_recording(other_disk / "mix.flac", 20));
  ASSERT_NO_FATAL_FAILURE(sox_recording(other_disk / "01J00000000000000000000002" / "mix.flac", 20));
  fs::create_directories(meetings / "01J00000000000000000000001");
  fs::create_symlink(other_disk / "mix.flac", meetings / "01J00000000000000000000001" / "mix.flac");
  fs::create_symlink(other_disk / "01J00000000000000000000002", meetings / "01J00000000000000000000002");
  const auto library_before = listing(meetings);
  const auto elsewhere_before = listing(other_disk);

  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 0u);
  for (const auto& id : {"01J00000000000000000000001", "01J00000000000000000000002"}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(prepare(meetings / id / "mix.flac", [] { ADD_FAILURE() << "nothing to wait for"; }).ready);
    EXPECT_FALSE(has_seek_table(meetings / id / "mix.flac"));
  }
  EXPECT_TRUE(fs::is_symlink(meetings / "01J00000000000000000000001" / "mix.flac"));
  EXPECT_TRUE(fs::is_symlink(meetings / "01J00000000000000000000002"));
  EXPECT_EQ(listing(meetings), library_before);
  EXPECT_EQ(listing(other_disk), elsewhere_before);
}

// The note written for a file matches that file only: the same size is not
// enough, when the file was written again (another time) or replaced
// (another inode).
TEST(SeekTablesNotes, ANoteMatchesOnlyTheFileItWasWrittenFor) {
  TempDir dir;
  const auto mix = dir.path() / "mix.flac";
  struct Case {
    const char* what;
    void (*change)(const fs::path& mix);
    bool matches;
  };
  const Case cases[] = {
      {"the same file", [](const fs::path&) {}, true},
      {"the same size, written again",
       [](const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5)); },
       false},
      {"the same size and time, another file",
       [](const fs::path& file) {
         const auto copy = file.string() + ".copy";
         fs::copy_file(file, copy);
         fs::last_write_time(copy, fs::last_write_time(file));
         fs::rename(copy, file);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(mix, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    const auto written_for = identity_of(mix);
    ASSERT_TRUE(written_for);
    write_note(mix, *written_for, 1234);
    c.change(mix);
    const auto now = identity_of(mix);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->size, written_for->size);
    const auto note = current_note(mix, now);
    EXPECT_EQ(note.has_value(), c.matches);
    if (note) EXPECT_EQ(note->playable_ms, 1234);
  }
}

// A note is read only as a small regular file at its own name: a FIFO there
// never holds up the page's opening, and a link or a file too long to be a
// note is not taken for one. The file then waits for its table as one
// without a note does.
TEST(SeekTablesNotes, OnlyASmallFileAtTheNotesOwnNameIsRead) {
  TempDir dir;
  struct Case {
    const char* what;
    void (*plant)(const fs::path& note, const std::string& text, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"a FIFO",
       [](const fs::path& note, const std::string&, const fs::path&) { ASSERT_EQ(::mkfifo(note.c_str(), 0600), 0); }},
      {"a link to a note",
       [](const fs::path& note, const std::string& text, const fs::path& elsewhere) {
         std::ofstream(elsewhere) << text;
         fs::create_symlink(elsewhere, note);
       }},
      {"a note with a megabyte after it",
       [](const fs::path& note, const std::string& text, const fs::path&) {
         std::ofstream(note) << text << std::string(1 << 20, ' ');
       }},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto mix = dir.path() / std::to_string(++i) / "mix.flac";
    ASSERT_NO_FATAL_FAILURE(sox_recording(mix, 5));
    const auto file = identity_of(mix);
    ASSERT_TRUE(file);
    const auto note = mix.string() + std::string(kNoteSuffix);
    const auto text = fmt::format("{} {} {} 1234\n", file->size, file->inode, file->modified_ns);
    ASSERT_NO_FATAL_FAILURE(c.plant(note, text, dir.path() / fmt::format("elsewhere-{}", i)));

    std::promise<void> told;
    auto when_told = told.get_future();
    auto opened = std::async(std::launch::async, [&] { return prepare(mix, [&told] { told.set_value(); }); });
    if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the page's opening is held up";
      // Let the held open go: a writer at the other end of the FIFO.
      const int writer = ::open(note.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) ::close(writer);
      opened.wait();
      continue;
    }
    const auto playable = opened.get();
    EXPECT_FALSE(playable.ready) << "the file waits for its table";
    EXPECT_FALSE(playable.playable_ms.has_value());
    if (!playable.ready) {
      EXPECT_EQ(when_told.wait_for(kPassLimit), std::future_status::ready);
      EXPECT_TRUE(has_seek_table(mix));
    }
  }
}


// The copy is written beside the recording, so the disk must keep a
// recording's margin once it is there.
TEST(SeekTablesPass, TheCopyLeavesARecordingsMarginFree) {
  TempDir dir;
  const auto mix = dir.path() / "mix.flac";
  sox_recording(mix, 20);
  const auto before = replace_free_bytes(fake_free_bytes);
  g_free_bytes = fs::file_size(mix) + disk::kNoticeLimit - 1;
  EXPECT_FALSE(ensure(mix));
  EXPECT_FALSE(has_seek_table(mix));
  g_free_bytes += 1;
  EXPECT_TRUE(ensure(mix));
  replace_free_bytes(before);
  EXPECT_TRUE(has_seek_table(mix));
}

}  // namespace
}  // namespace corvane::seek_tables
