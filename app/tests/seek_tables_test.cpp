#include "corvane/shell/seek_tables.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include <fmt/format.h>

#include "corvane/recording/disk.hpp"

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
};

// The file a page opens is given its table on the pass's thread, which
// yields to the window and a recording; the page is told it is not ready
// at once, and once it is.
TEST(SeekTablesOpened, TheOpenedFileIsGivenItsTableInTheBackgroundAtALowerPriority) {
  TempDir dir;
  const auto mix = dir.path() / "meetings" / "01J00000000000000000000001" / "mix.flac";
  sox_recording(mix, 60);
  std::promise<Told> told;
  auto when = told.get_future();
  const auto playable = prepare(mix, [&told] {
    const auto self = static_cast<id_t>(::gettid());
    told.set_value({.nice = ::getpriority(PRIO_PROCESS, self), .ioprio = ::syscall(SYS_ioprio_get, 1, self)});
  });
  EXPECT_FALSE(playable.ready);
  ASSERT_EQ(when.wait_for(kPassLimit), std::future_status::ready) << "told once the table is there";
  const Told on_the_pass = when.get();
  EXPECT_EQ(on_the_pass.nice, 10);
  EXPECT_EQ(on_the_pass.ioprio, 2 << 13 | 7) << "the shared I/O class, its lowest level";
  EXPECT_TRUE(has_seek_table(mix));
  EXPECT_TRUE(prepare(mix, [] { ADD_FAILURE() << "nothing to wait for"; }).ready);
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
