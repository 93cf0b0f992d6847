// One scan at the default limits, which the other scanner tests shrink:
// audio of exactly 50 MiB is hashed whole and one byte more is sampled, a
// folder twelve levels down is walked and its subfolders are not, and the
// 20,001st file stops the scan.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "importer_scan_support.hpp"
#include "qarn_core/importer/scan.hpp"

namespace qarn_core::importer::scan {
namespace scan_defaults_test {

using namespace testing;
namespace fs = std::filesystem;

constexpr std::size_t kFiftyMiB = 52'428'800;
constexpr std::size_t kOneMiB = 1'048'576;

// A large file whose first and last MiB differ from each other and from the
// zeros between them.
std::string large_content(std::size_t size) {
  std::string content(size, '\0');
  content.replace(0, kOneMiB, pattern(kOneMiB, 1));
  content.replace(size - kOneMiB, kOneMiB, pattern(kOneMiB, 2));
  return content;
}

TEST(ImporterScanDefaults, HashesWalksAndStopsAtTheDefaultLimits) {
  TempDir dir("qarn-import-defaults");
  const fs::path root = resolved(dir);

  const std::string exact = large_content(kFiftyMiB), over = large_content(kFiftyMiB + 1);
  put(root / "audio/exact.m4a", exact);
  put(root / "audio/over.m4a", over);
  const std::int64_t mtime = 1'714'557'000'987'654'321;
  set_mtime_ns(root / "audio/over.m4a", mtime);

  fs::path level = root / "deep";
  for (int i = 1; i <= 12; ++i) level /= std::to_string(i);
  put(level / "level12.txt", "Ana: twelve levels down\n");
  put(level / "13/level13.txt", "Ana: too deep\n");

  // 3 files above, so the 19,998th here is the 20,001st of the scan.
  for (int i = 1; i <= 19'998; ++i) put(root / "many" / fmt::format("f{:05}.txt", i), "Ana: hello\n");

  auto result = scan({root / "audio", root / "deep", root / "many"});

  const Item* whole = item_at(result, root / "audio/exact.m4a");
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->hash, sha256sum_file(root / "audio/exact.m4a"));
  const Item* sampled = item_at(result, root / "audio/over.m4a");
  ASSERT_NE(sampled, nullptr);
  EXPECT_EQ(sampled->hash, sha256sum(std::string("sampled\0", 8) + little_endian(over.size(), 8) +
                                     little_endian(mtime, 16) + over.substr(0, kOneMiB) +
                                     over.substr(over.size() - kOneMiB)));

  EXPECT_NE(item_at(result, level / "level12.txt"), nullptr);
  EXPECT_EQ(item_at(result, level / "13/level13.txt"), nullptr);
  EXPECT_EQ(result.warnings, (std::vector<ScanWarning>{{level / "13", "too deep to walk"},
                                                        {root / "many/f19998.txt", "stopped after 20000 files"}}));
  ASSERT_EQ(result.items.size(), 20'000u);
  EXPECT_EQ(result.items.back().path, root / "many/f19997.txt");
}

}  // namespace scan_defaults_test
}  // namespace qarn_core::importer::scan
