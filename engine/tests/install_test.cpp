#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/core.h>

#include <fstream>
#include <sstream>

#include "corvane_engine/models/install.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"
#include "qarn_engine_proto/model_files.hpp"
#include "qarn_engine_proto/model_pins.hpp"

namespace corvane_engine::models {
namespace {

using testing::file_text;
using testing::sha256_hex;



// A fetcher that serves fixed bytes in small pieces and records progress
// values seen between pieces.
struct ServeBytes {
  std::string bytes;
  std::filesystem::path models_dir;
  std::string id;
  std::vector<std::string> seen_progress;
  int calls = 0;

  Fetcher fetcher() {
    return [this](const std::string&, ByteSink& sink) -> Outcome<> {
      ++calls;
      for (std::size_t i = 0; i < bytes.size(); i += 7) {
        auto piece = std::string_view(bytes).substr(i, 7);
        QARN_CHECK(sink.write({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()}));
        auto p = qarn_engine_proto::model_files::read_progress(models_dir, id);
        if (p) seen_progress.push_back(fmt::format("{}/{}", p->first, p->second));
        if (sink.full()) break;
      }
      return {};
    };
  }
};

class Install : public ::testing::Test {
 protected:
  Manifest file_manifest(const std::string& bytes, const std::string& file = "weights.onnx") {
    Manifest m;
    m.models["m"] = Entry{"https://example.invalid/m", sha256_hex(bytes), bytes.size(), Format::File, std::nullopt,
                          file, std::nullopt};
    return m;
  }

  // Builds a tar.bz2 with the system tar from a folder laid out by `make`.
  std::string tar_bz2(const std::function<void(const std::filesystem::path&)>& make,
                      const std::string& extra_args = "top") {
    auto src = root_ / "src";
    std::filesystem::remove_all(src);
    std::filesystem::create_directories(src);
    make(src);
    auto out = root_ / "a.tar.bz2";
    std::string cmd = fmt::format("tar -cjf {} -C {} {}", out.string(), src.string(), extra_args);
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return file_text(out);
  }

  Manifest tar_manifest(const std::string& bytes) {
    Manifest m;
    m.models["m"] = Entry{"https://example.invalid/m.tar.bz2", sha256_hex(bytes), bytes.size(), Format::TarBz2, "top",
                          std::nullopt, std::nullopt};
    return m;
  }

  void expect_no_leftovers() {
    for (const char* name : {"m.download", "m.staging", "m.progress", "m.progress.tmp"})
      EXPECT_FALSE(std::filesystem::exists(models_ / name)) << name;
  }

  qarn_test::TempDir dir_;
  const std::filesystem::path root_ = dir_.path();
  const std::filesystem::path models_ = root_ / "models";
};

TEST_F(Install, FileEntryInstallsVerifiedWithProgressFromZeroToTotal) {
  const std::string bytes(250, 'x');
  ServeBytes serve{bytes, models_, "m"};
  auto m = file_manifest(bytes);
  auto dir = ensure_from(m, "m", models_, serve.fetcher());
  ASSERT_TRUE(dir) << dir.error().chain();
  EXPECT_EQ(*dir, models_ / "m");
  EXPECT_EQ(file_text(*dir / "weights.onnx"), bytes);
  EXPECT_EQ(file_text(*dir / ".ok"), m.models["m"].sha256);
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(*dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".ok", "weights.onnx"}));
  ASSERT_FALSE(serve.seen_progress.empty());
  EXPECT_EQ(serve.seen_progress.front().substr(0, 2), "7/") << "a step of 1% of 250 bytes is 2 bytes";
  expect_no_leftovers();
  EXPECT_TRUE(std::filesystem::exists(models_ / "m.lock"));

  // Installed: a second call fetches nothing.
  EXPECT_TRUE(ensure_from(m, "m", models_, serve.fetcher()));
  EXPECT_EQ(serve.calls, 1);
}

TEST_F(Install, MarkerIsComparedTrimmedAndWithoutCase) {
  const std::string bytes = "model";
  auto m = file_manifest(bytes);
  std::filesystem::create_directories(models_ / "m");
  std::ofstream(models_ / "m" / ".ok") << fmt::format("{}\n", m.models["m"].sha256);
  EXPECT_TRUE(is_complete(models_ / "m", m.models["m"].sha256));
  std::string upper = m.models["m"].sha256;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(is_complete(models_ / "m", upper));
  EXPECT_FALSE(is_complete(models_ / "m", sha256_hex("other")));
  EXPECT_FALSE(is_complete(models_ / "absent", upper));
}

TEST_F(Install, ShortDownloadFailsTheChecksumAndKeepsTheOldModel) {
  const std::string bytes(100, 'y');
  auto m = file_manifest(bytes);
  std::filesystem::create_directories(models_ / "m");
  std::ofstream(models_ / "m" / "weights.onnx") << "old";
  std::ofstream(models_ / "m" / ".ok") << "stale-digest";

  ServeBytes serve{bytes.substr(0, 99), models_, "m"};
  auto dir = ensure_from(m, "m", models_, serve.fetcher());
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().chain(),
            fmt::format("cannot install model m: checksum mismatch for m: expected sha256 {} (100 bytes), got {} (99 bytes)",
                        m.models["m"].sha256, sha256_hex(bytes.substr(0, 99))));
  EXPECT_EQ(file_text(models_ / "m" / "weights.onnx"), "old");
  expect_no_leftovers();
}

TEST_F(Install, OversizedDownloadStopsOneBytePastTheSize) {
  const std::string bytes(50, 'z');
  auto m = file_manifest(bytes);
  ServeBytes serve{std::string(5000, 'z'), models_, "m"};
  auto dir = ensure_from(m, "m", models_, serve.fetcher());
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().chain().ends_with(fmt::format("got {} (51 bytes)", sha256_hex(std::string(51, 'z')))))
      << dir.error().chain();
  EXPECT_EQ(serve.seen_progress.back(), "50/50");
  expect_no_leftovers();
}

TEST_F(Install, TarArchiveIsUnpackedWithoutItsTopDirectory) {
  auto bytes = tar_bz2([](const std::filesystem::path& src) {
    std::filesystem::create_directories(src / "top" / "sub");
    std::ofstream(src / "top" / "tokens.txt") << "a 0\n";
    std::ofstream(src / "top" / "sub" / "one") << "1";  // a 1-byte member is written normally
  });
  auto dir = ensure_from(tar_manifest(bytes), "m", models_, ServeBytes{bytes, models_, "m"}.fetcher());
  ASSERT_TRUE(dir) << dir.error().chain();
  EXPECT_EQ(file_text(*dir / "tokens.txt"), "a 0\n");
  EXPECT_EQ(file_text(*dir / "sub" / "one"), "1");
  expect_no_leftovers();
}

TEST_F(Install, UnsafeArchiveMembersAreRefused) {
  struct Case {
    std::function<void(const std::filesystem::path&)> make;
    std::string tar_args;
    std::string message;
  };
  const Case cases[] = {
      {[](const std::filesystem::path& s) {
         std::filesystem::create_directories(s / "top");
         std::filesystem::create_symlink("/etc/passwd", s / "top" / "link");
       },
       "top", "archive member top/link is a Symlink, not a file"},
      {[](const std::filesystem::path& s) {
         std::filesystem::create_directories(s / "top");
         std::ofstream(s / "top" / "Tool.EXE") << "x";
       },
       "top", "archive member top/Tool.EXE is an executable; refusing the model"},
      {[](const std::filesystem::path& s) {
         std::filesystem::create_directories(s / "top");
         std::ofstream(s / "top" / "weights.bin") << "MZ\x90";
       },
       "top", "archive member top/weights.bin is a PE image; refusing the model"},
      {[](const std::filesystem::path& s) {
         std::filesystem::create_directories(s / "top-extra");
         std::ofstream(s / "top-extra" / "x") << "x";
       },
       "top-extra", "archive member top-extra/ is outside top/"},
      {[](const std::filesystem::path& s) {
         std::filesystem::create_directories(s / "top");
         std::ofstream(s / "top" / "x") << "x";
       },
       "--transform=s,^top/x,top/../x, top", "archive member top/../x escapes the model directory"},
  };
  for (const auto& c : cases) {
    auto bytes = tar_bz2(c.make, c.tar_args);
    auto dir = ensure_from(tar_manifest(bytes), "m", models_, ServeBytes{bytes, models_, "m"}.fetcher());
    ASSERT_FALSE(dir) << c.message;
    EXPECT_EQ(dir.error().chain(), "cannot install model m: " + c.message);
    expect_no_leftovers();
    EXPECT_FALSE(std::filesystem::exists(models_ / "m"));
  }
}

TEST_F(Install, DamagedArchiveIsReportedAsCorrupt) {
  const std::string bytes = "BZh9 this is not really bzip2 data at all";
  auto dir = ensure_from(tar_manifest(bytes), "m", models_, ServeBytes{bytes, models_, "m"}.fetcher());
  ASSERT_FALSE(dir);
  auto text = dir.error().chain();
  EXPECT_TRUE(text.starts_with("cannot install model m: not a tar.bz2 archive") ||
              text.starts_with("cannot install model m: corrupt archive"))
      << text;
}

TEST(SafeRelative, KeepsOnlyPlainRelativePaths) {
  EXPECT_EQ(safe_relative("./top/a").value(), std::filesystem::path("top/a"));
  EXPECT_EQ(safe_relative("").value(), std::filesystem::path());
  for (const char* bad : {"/etc/passwd", "top/../../x", "..", "C:/x"})
    EXPECT_EQ(safe_relative(bad).error().message, fmt::format("archive member {} escapes the model directory", bad));
}

TEST_F(Install, TwoProcessesInstallingOneModelDownloadOnce) {
  const std::string bytes(4000, 'q');
  auto m = file_manifest(bytes);
  auto count_file = root_ / "fetches";
  auto child = [&]() {
    Fetcher slow = [&](const std::string&, ByteSink& sink) -> Outcome<> {
      std::ofstream(count_file, std::ios::app) << "x";
      for (std::size_t i = 0; i < bytes.size(); i += 100) {
        usleep(2000);  // keeps the lock held while the other process arrives
        QARN_CHECK(sink.write({reinterpret_cast<const std::uint8_t*>(bytes.data() + i), 100}));
      }
      return {};
    };
    _exit(ensure_from(m, "m", models_, slow) ? 0 : 1);
  };
  pid_t a = fork();
  if (a == 0) child();
  pid_t b = fork();
  if (b == 0) child();
  int sa = 0, sb = 0;
  waitpid(a, &sa, 0);
  waitpid(b, &sb, 0);
  EXPECT_EQ(WEXITSTATUS(sa), 0);
  EXPECT_EQ(WEXITSTATUS(sb), 0);
  EXPECT_EQ(file_text(count_file), "x");
  EXPECT_EQ(file_text(models_ / "m" / "weights.onnx"), bytes);
}

// A download could never verify against the placeholder digest, so it is
// refused before anything is fetched; a marker holding it still counts, as
// test fixtures mark their synthetic models.
TEST_F(Install, PlaceholderDigestIsRefusedBeforeFetching) {
  const std::string bytes = "abc";
  ServeBytes serve{bytes, models_, "m"};
  auto m = file_manifest(bytes);
  m.models["m"].sha256 = std::string(qarn_engine_proto::model_pins::kPlaceholderDigest);
  auto refused = ensure_from(m, "m", models_, serve.fetcher());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(), "model m cannot be downloaded: its checksum is not recorded yet");
  EXPECT_EQ(serve.calls, 0);
  EXPECT_FALSE(std::filesystem::exists(models_ / "m.lock"));

  std::filesystem::create_directories(models_ / "m");
  std::ofstream(models_ / "m" / ".ok") << qarn_engine_proto::model_pins::kPlaceholderDigest;
  EXPECT_TRUE(ensure_from(m, "m", models_, serve.fetcher()));
  EXPECT_EQ(serve.calls, 0);
}

TEST_F(Install, UnknownModelAndMissingFileField) {
  Manifest m;
  EXPECT_EQ(ensure_from(m, "nope", models_, ServeBytes{}.fetcher()).error().chain(), "unknown model nope");
  const std::string bytes = "abc";
  auto fm = file_manifest(bytes);
  fm.models["m"].file.reset();
  EXPECT_EQ(ensure_from(fm, "m", models_, ServeBytes{bytes, models_, "m"}.fetcher()).error().chain(),
            "cannot install model m: manifest entry of format file has no `file`");
}

}  // namespace
}  // namespace corvane_engine::models
