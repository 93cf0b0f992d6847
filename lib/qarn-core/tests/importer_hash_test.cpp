// Content hashes and short ids of imported files, checked against the
// system's sha256sum of the bytes each test assembles.
#include <gtest/gtest.h>

#include "importer_scan_support.hpp"
#include "qarn_core/importer/hash.hpp"

namespace qarn_core::importer {
namespace hash_test {

using namespace testing;
namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1'048'576;

// "sampled", a zero byte, size and time little-endian, both windows.
std::string sampled_bytes(const std::string& content, unsigned __int128 mtime_ns) {
  const std::size_t n = std::min<std::size_t>(content.size(), kMiB);
  return std::string("sampled\0", 8) + little_endian(content.size(), 8) + little_endian(mtime_ns, 16) +
         content.substr(0, n) + content.substr(content.size() - n);
}

TEST(ImporterHash, ShaHexIsSha256InLowerCaseHex) {
  EXPECT_EQ(sha_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  const std::string long_bytes = pattern(200'000);
  EXPECT_EQ(sha_hex(long_bytes), sha256sum(long_bytes));

  std::array<std::uint8_t, 32> digest{};
  digest[0] = 0x0a;
  digest[31] = 0xff;
  EXPECT_EQ(hex(digest), "0a" + std::string(60, '0') + "ff");
}

TEST(ImporterHash, ShortIdIsTheStartOfThePathsHash) {
  EXPECT_EQ(short_id("/home/ana/Call.m4a"), sha256sum("/home/ana/Call.m4a").substr(0, 16));
  // A name that is not UTF-8 is hashed as the text the user sees.
  EXPECT_EQ(short_id(fs::path("/x/a\xff.md")), sha256sum("/x/a\xEF\xBF\xBD.md").substr(0, 16));
  EXPECT_NE(short_id("/x/link"), short_id("/x/target"));
}

TEST(ImporterHash, SampledHashTakesSizeTimeAndBothEnds) {
  TempDir dir("qarn-import-hash");
  const std::int64_t mtime = 1'714'557'000'123'456'789;
  // Empty, whole twice, exactly one window, overlapping windows, far apart.
  for (std::size_t size : {std::size_t{0}, std::size_t{1000}, std::size_t{kMiB}, std::size_t{kMiB * 3 / 2},
                           std::size_t{3 * kMiB + 17}}) {
    const std::string content = pattern(size, static_cast<unsigned>(size % 97));
    put(dir / "f.bin", content);
    auto hash = sample_hash(dir / "f.bin", FileStamp{size, mtime});
    ASSERT_TRUE(hash) << size;
    EXPECT_EQ(*hash, sha256sum(sampled_bytes(content, mtime))) << size;
  }
  // The same bytes touched later hash differently.
  EXPECT_NE(sample_hash(dir / "f.bin", FileStamp{3 * kMiB + 17, mtime}),
            sample_hash(dir / "f.bin", FileStamp{3 * kMiB + 17, mtime + 1}));
}

TEST(ImporterHash, FailsOnFilesThatShrankOrVanished) {
  TempDir dir("qarn-import-hash");
  put(dir / "short.m4a", "0123456789");
  EXPECT_FALSE(sample_hash(dir / "short.m4a", FileStamp{11, 0}));
  EXPECT_FALSE(sample_hash(dir / "gone.m4a", FileStamp{10, 0}));
  EXPECT_FALSE(audio_hash(dir / "gone.m4a", FileStamp{10, 0}, 100));
}

TEST(ImporterHash, AudioIsHashedWholeUpToTheLimitThenSampled) {
  TempDir dir("qarn-import-hash");
  const std::string content = pattern(200'000, 3);
  put(dir / "talk.m4a", content);
  const FileStamp stamp{content.size(), 42};
  EXPECT_EQ(audio_hash(dir / "talk.m4a", stamp, content.size()), sha256sum(content));
  EXPECT_EQ(audio_hash(dir / "talk.m4a", stamp, content.size() - 1), sha256sum(sampled_bytes(content, 42)));
}

// What the scanner hashes for each kind of file, at small limits.
TEST(ImporterHash, ScanHashesEachKindOfItem) {
  TempDir dir("qarn-import-hash");
  const fs::path root = resolved(dir);
  const std::int64_t mtime = 1'700'000'000'000'000'001;
  const std::string small_text = "Ana: hello\nBo: hi\n", big_text = "Ana: " + pattern(300, 5);
  const std::string small_audio = pattern(100, 1), big_audio = pattern(101, 2), picture = pattern(50, 4);
  const std::string vtt = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHello\n";
  put(root / "docs/small.txt", small_text);
  put(root / "docs/blank.txt", "   \n");
  put(root / "docs/big.txt", big_text);
  put(root / "audio/small.m4a", small_audio);
  put(root / "audio/big.m4a", big_audio);
  put(root / "pair/call.wav", small_audio);
  put(root / "pair/call.vtt", vtt);
  put(root / "photo.png", picture);
  for (const char* name : {"docs/big.txt", "audio/big.m4a", "photo.png"}) set_mtime_ns(root / name, mtime);

  scan::ScanLimits limits{.max_text_bytes = 100, .max_hash_bytes = 100};
  auto result = scan::scan_with({root / "docs", root / "audio", root / "pair", root / "photo.png"}, limits);
  struct Case {
    const char* path;
    std::string hash;
  };
  const Case cases[] = {
      {"docs/small.txt", sha256sum(small_text)},
      // Hashed whatever the readers make of it.
      {"docs/blank.txt", sha256sum("   \n")},
      {"docs/big.txt", sha256sum(sampled_bytes(big_text, mtime))},
      {"audio/small.m4a", sha256sum(small_audio)},
      {"audio/big.m4a", sha256sum(sampled_bytes(big_audio, mtime))},
      {"pair/call.wav", sha256sum(vtt)},
      {"photo.png", sha256sum(sampled_bytes(picture, mtime))},
  };
  ASSERT_EQ(result.items.size(), std::size(cases));
  for (const auto& c : cases) {
    const auto* item = item_at(result, root / c.path);
    ASSERT_NE(item, nullptr) << c.path;
    EXPECT_EQ(item->hash, c.hash) << c.path;
    EXPECT_EQ(item->id, sha256sum((root / c.path).string()).substr(0, 16)) << c.path;
  }
  EXPECT_EQ(std::get<scan::Failed>(item_at(result, root / "docs/big.txt")->parsed).message,
            "the file is too large to import");
  EXPECT_EQ(std::get<scan::Audio>(item_at(result, root / "audio/big.m4a")->parsed).extension, "m4a");
}

TEST(ImporterHash, TimesBefore1970SampleAsZero) {
  TempDir dir("qarn-import-hash");
  const fs::path root = resolved(dir);
  put(root / "old.png", "pixels");
  set_mtime_ns(root / "old.png", -5'000'000'000);
  auto result = scan::scan({root / "old.png"});
  ASSERT_EQ(result.items.size(), 1u);
  EXPECT_EQ(result.items[0].hash, sha256sum(sampled_bytes("pixels", 0)));
}

}  // namespace hash_test
}  // namespace qarn_core::importer
