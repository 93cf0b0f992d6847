#include "corvane/shell/seek_tables.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app_test_support.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::seek_tables {
namespace {

using corvane::testing::TempDir;

bool has_seek_table(const std::filesystem::path& flac) {
  return std::system(("metaflac --list --block-type=SEEKTABLE '" + flac.string() + "' | grep -q 'seek point'").c_str()) == 0;
}

// What a finished or failed meeting's page plays is given a table: its mix,
// or its tracks when it has none; a meeting still being processed has its
// files written by the writer of now, and is left to it.
TEST(SeekTablesPass, GivesTheRecordingsThePagesPlayATableOnce) {
  TempDir dir;
  auto db = qarn_core::Db::open(dir.path() / "corvane.db");
  ASSERT_TRUE(db) << db.error().debug();
  ASSERT_TRUE(db->with_conn([](qarn_core::Conn& conn) {
    return conn.exec_script(R"sql(
      INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES
        ('01J00000000000000000000001', 1000, 'zoom', 'd', 'ready'),
        ('01J00000000000000000000002', 2000, 'zoom', 'd', 'failed'),
        ('01J00000000000000000000003', 3000, 'zoom', 'd', 'processing');
    )sql");
  }));
  const auto meetings = dir.path() / "meetings";
  const std::filesystem::path files[] = {meetings / "01J00000000000000000000001" / "mix.flac",
                                         meetings / "01J00000000000000000000002" / "mic.flac",
                                         meetings / "01J00000000000000000000002" / "system.flac",
                                         meetings / "01J00000000000000000000003" / "mix.flac",
                                         meetings / "01J00000000000000000000001" / "mic.flac"};
  for (const auto& file : files) {
    std::filesystem::create_directories(file.parent_path());
    ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 '" + file.string() + "' synth 20 pinknoise").c_str()), 0);
  }

  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 3u);
  EXPECT_TRUE(has_seek_table(files[0]));
  EXPECT_TRUE(has_seek_table(files[1]));
  EXPECT_TRUE(has_seek_table(files[2]));
  EXPECT_FALSE(has_seek_table(files[3]));
  EXPECT_FALSE(has_seek_table(files[4])) << "a track beside a mix";
  EXPECT_EQ(run_pass(dir.path() / "corvane.db", dir.path()), 0u) << "once given, a table is not given again";
}

}  // namespace
}  // namespace corvane::seek_tables
