#include "../src/media_answer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "temp_dir.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

// The answer in one line: the status, "refused" for a head not the
// player's, each header field, and the file's bytes that follow.
std::string answer_line(const media_answer::Answer& answer) {
  std::string line = std::to_string(answer.status);
  if (answer.refused) line += " refused";
  for (const auto& [name, value] : answer.fields) line += fmt::format("; {}: {}", name, value);
  if (answer.length > 0) {
    std::string bytes(answer.length, '\0');
    const auto got = ::pread(answer.file->fd, bytes.data(), bytes.size(), static_cast<off_t>(answer.first));
    line += "; " + bytes.substr(0, got < 0 ? 0 : static_cast<std::size_t>(got));
  }
  return line;
}

TEST(MediaAnswer, AnswersOnlyThePlayersHeadsAndEachRangeOfAFile) {
  const qarn_test::TempDir dir("media-answer");
  const fs::path data = fs::canonical(dir.path());
  const fs::path meetings = data / "meetings";
  fs::create_directories(meetings / "01J");
  std::ofstream(meetings / "01J/mix.flac") << "abcdefghijklmnopqrstuvwxyz";
  std::ofstream(meetings / "01J/empty.flac");
  std::ofstream(data / "corvane.db") << "private";
  fs::create_symlink(data / "corvane.db", meetings / "01J/link.flac");
  const std::string host = "127.0.0.1:4000";
  const std::string secret = "0123456789abcdef0123456789abcdef";
  const media_answer::Served served{.host = host, .secret = secret, .folder = [&] { return meetings; }};
  const std::string base = "/" + secret + meetings.string();
  const std::string mix = base + "/01J/mix.flac";
  const std::string file = "Accept-Ranges: bytes; Cache-Control: no-store";
  const std::string flac = "Content-Type: audio/flac";
  const std::string none = "404 refused";

  const struct {
    std::string what;
    std::string target;
    std::string expected;
    std::vector<std::string> ranges = {};
    std::string method = "GET";
    std::vector<std::string> hosts = {"127.0.0.1:4000"};
  } cases[] = {
      {"the whole file", mix, "200; " + file + "; " + flac + "; abcdefghijklmnopqrstuvwxyz"},
      {"a part", mix, "206; " + file + "; Content-Range: bytes 2-5/26; " + flac + "; cdef", {"bytes=2-5"}},
      {"from a byte on", mix, "206; " + file + "; Content-Range: bytes 20-25/26; " + flac + "; uvwxyz", {"bytes=20-"}},
      {"the last bytes", mix, "206; " + file + "; Content-Range: bytes 23-25/26; " + flac + "; xyz", {"bytes=-3"}},
      {"past the end", mix, "416; " + file + "; Content-Range: bytes */26", {"bytes=26-"}},
      {"a range it does not read", mix, "200; " + file + "; " + flac + "; abcdefghijklmnopqrstuvwxyz", {"items=0-3"}},
      {"two ranges", mix, "200; " + file + "; " + flac + "; abcdefghijklmnopqrstuvwxyz", {"bytes=0-1", "bytes=4-5"}},
      {"an empty file", base + "/01J/empty.flac", "200; " + file + "; " + flac},
      {"an empty file's part", base + "/01J/empty.flac", "416; " + file + "; Content-Range: bytes */0", {"bytes=0-"}},
      {"an escape in the path", base + "/01J/m%69x.flac",
       "206; " + file + "; Content-Range: bytes 0-1/26; " + flac + "; ab", {"bytes=0-1"}},
      {"a query after the path", mix + "?t=3", "206; " + file + "; Content-Range: bytes 0-1/26; " + flac + "; ab",
       {"bytes=0-1"}},
      // Methods are case-sensitive.
      {"another method", mix, "405 refused; Allow: GET", {}, "HEAD"},
      {"a lower-case get", mix, "405 refused; Allow: GET", {}, "get"},
      {"another host", mix, none, {}, "GET", {"localhost:4000"}},
      {"no host", mix, none, {}, "GET", {}},
      {"two hosts", mix, none, {}, "GET", {host, host}},
      {"no secret", meetings.string() + "/01J/mix.flac", none},
      {"another secret", "/" + std::string(secret.size(), '0') + meetings.string() + "/01J/mix.flac", none},
      {"the secret run into the path", "/" + secret + "x" + meetings.string() + "/01J/mix.flac", none},
      {"the secret alone", "/" + secret, none},
      {"out of the folder", base + "/../corvane.db", none},
      {"out of the folder, escaped", base + "/01J/%2e%2e/%2e%2e/corvane.db", none},
      {"a link out of the folder", base + "/01J/link.flac", none},
      {"a folder", base + "/01J", none},
      {"no such file", base + "/01J/none.flac", none},
  };
  for (const auto& c : cases) {
    media_answer::Head head{.method = c.method, .target = c.target};
    for (const auto& value : c.hosts) head.hosts.emplace_back(value);
    for (const auto& value : c.ranges) head.ranges.emplace_back(value);
    EXPECT_EQ(answer_line(media_answer::answer(head, served)), c.expected) << c.what;
  }

  // Before the folder is known, nothing is served.
  const media_answer::Served early{.host = host, .secret = secret, .folder = [] { return fs::path(); }};
  EXPECT_EQ(answer_line(media_answer::answer({.method = "GET", .target = mix, .hosts = {host}}, early)), none);
}

// A FLAC file's head: "fLaC", STREAMINFO, and with `table` a SEEKTABLE of
// one point after it; the same size either way.
std::string flac_head(bool table) {
  std::string head = "fLaC";
  head += static_cast<char>(table ? 0x00 : 0x80);
  head += std::string("\0\0\x22", 3) + std::string(34, '\0');
  head += table ? std::string("\x83\0\0\x12", 4) + std::string(18, '\0') : std::string(22, 'x');
  return head;
}

// Whether a file's answer is paced follows its metadata, read once for each
// version of the file: a head changed in place under the same size and
// time is not read again, and a new time or a file renamed over it is.
TEST(MediaAnswer, ReadsTheMetadataOfEachVersionOfAFileOnce) {
  const qarn_test::TempDir dir("media-answer-tables");
  const fs::path meetings = fs::canonical(dir.path());
  const fs::path mix = meetings / "mix.flac";
  const std::string host = "127.0.0.1:4000";
  const std::string secret = "0123456789abcdef0123456789abcdef";
  media_answer::FilePaces paces;
  const media_answer::Served served{
      .host = host, .secret = secret, .folder = [&] { return meetings; }, .paces = &paces};
  const auto write = [](const fs::path& file, bool table) {
    std::fstream(file, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc) << flac_head(table);
  };
  const auto paced = [&] {
    return media_answer::answer({.method = "GET", .target = "/" + secret + mix.string(), .hosts = {host}}, served)
        .paced;
  };
  const auto overwrite_keeping_time = [&](bool table) {
    const auto time = fs::last_write_time(mix);
    std::fstream(mix, std::ios::in | std::ios::out | std::ios::binary) << flac_head(table);
    fs::last_write_time(mix, time);
  };

  write(mix, false);
  EXPECT_FALSE(paced()) << "a file without a seek table";
  overwrite_keeping_time(true);
  EXPECT_FALSE(paced()) << "the same version is not read again";
  fs::last_write_time(mix, fs::last_write_time(mix) + std::chrono::seconds(1));
  EXPECT_TRUE(paced()) << "written to: read again";
  write(meetings / "next.flac", false);
  fs::last_write_time(meetings / "next.flac", fs::last_write_time(mix));
  fs::rename(meetings / "next.flac", mix);
  EXPECT_FALSE(paced()) << "another file at the name: read again";
}

// The secret is all that keeps another program of the user, or a page of
// the web view, from the recordings: 16 bytes, each of them random.
TEST(MediaAnswer, MakesEachAddressSecretOfSixteenRandomBytes) {
  std::vector<std::string> secrets;
  for (int i = 0; i < 8; ++i) secrets.push_back(media_answer::new_secret());
  for (const auto& secret : secrets) {
    ASSERT_EQ(secret.size(), 32u) << secret;
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos) << secret;
  }
  // Eight secrets that agree on a byte would be chance once in 2^56.
  for (std::size_t at = 0; at + 2 <= 32; at += 2) {
    std::set<std::string> bytes;
    for (const auto& secret : secrets) bytes.insert(secret.substr(at, 2));
    EXPECT_GT(bytes.size(), 1u) << "byte " << at / 2;
  }
}

}  // namespace
}  // namespace corvane::platform
