#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qarn_sync/folder/files.hpp"
#include "temp_dir.hpp"

namespace qarn_sync::folder_batch_test {
namespace {

using namespace qarn_sync::folder;

files::Batch batch_of_five_and_six() {
  return {.v = 1,
          .group = "01JGROUP000000000000000000",
          .device = "01JDEVICE00000000000000000",
          .first = 5,
          .last = 6,
          .ops = {{5, "op-5", "c2VhbGVk"}, {6, "op-6", "bW9yZQ=="}}};
}

// What a listing tells of one file.
struct SeenBatch {
  std::string name;
  std::int64_t first, last;
  bool exact, placeholder;
  friend bool operator==(const SeenBatch&, const SeenBatch&) = default;
};

std::string text_of(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// A whole batch file around any body, its header written to match.
std::string file_with_body(const std::string& body) {
  std::vector<std::uint8_t> digest(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(body.data()), body.size());
  return "ORVEK-OPS 1 " + std::to_string(body.size()) + " " + files::hex(digest) + "\n" + body;
}

TEST(BatchFiles, EncodeThenDecodeGivesTheBatchBack) {
  const auto batch = batch_of_five_and_six();
  const std::string file = text_of(files::encode_batch(batch));
  const std::string body = file.substr(file.find('\n') + 1);
  EXPECT_EQ(body,
            R"({"v":1,"group":"01JGROUP000000000000000000","device":"01JDEVICE00000000000000000","first":5,)"
            R"("last":6,"ops":[{"seq":5,"op_id":"op-5","blob":"c2VhbGVk"},{"seq":6,"op_id":"op-6","blob":"bW9yZQ=="}]})");
  EXPECT_EQ(file.substr(0, file.find('\n') - 64), "ORVEK-OPS 1 " + std::to_string(body.size()) + " ");
  EXPECT_EQ(file.find('\n'), 12 + std::to_string(body.size()).size() + 1 + 64);
  const auto bytes = bytes_of(file);
  EXPECT_EQ(files::decode_batch(bytes, batch.device, 5, 6), batch);
  EXPECT_EQ(files::decode_batch(bytes, "01jdevice00000000000000000", 5, 6), batch);
  EXPECT_EQ(files::decode_batch(bytes, batch.device, 5, 7), std::nullopt);
  EXPECT_EQ(files::decode_batch(bytes, "01JOTHER000000000000000000", 5, 6), std::nullopt);
}

TEST(BatchFiles, AnythingButTheWholeFileReadsAsNone) {
  const std::string file = text_of(files::encode_batch(batch_of_five_and_six()));
  const auto line_end = file.find('\n');
  std::string upper = file;
  std::transform(upper.begin() + static_cast<long>(line_end) - 64, upper.begin() + static_cast<long>(line_end),
                 upper.begin() + static_cast<long>(line_end) - 64, [](char c) { return std::toupper(c); });
  std::string two_spaces = file;
  two_spaces.insert(line_end - 64, " ");
  std::string plus_length = file;
  plus_length.insert(12, "+");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"one extra byte", file + " "},
      {"one byte missing", file.substr(0, file.size() - 1)},
      {"upper-case digest", upper},
      {"two spaces", two_spaces},
      {"trailing space after the digest", file.substr(0, line_end) + " " + file.substr(line_end)},
      {"no header", file.substr(line_end + 1)},
      {"version 2", file_with_body(R"({"v":2,"group":"g","device":"01JDEVICE00000000000000000","first":5,"last":6,)"
                                   R"("ops":[{"seq":5,"op_id":"a","blob":""},{"seq":6,"op_id":"b","blob":""}]})")},
      {"ops 5 and 7", file_with_body(R"({"v":1,"group":"g","device":"01JDEVICE00000000000000000","first":5,)"
                                     R"("last":6,"ops":[{"seq":5,"op_id":"a","blob":""},)"
                                     R"({"seq":7,"op_id":"b","blob":""}]})")},
      {"a key twice", file_with_body(R"({"v":1,"v":1,"group":"g","device":"01JDEVICE00000000000000000",)"
                                     R"("first":5,"last":6,"ops":[{"seq":5,"op_id":"a","blob":""},)"
                                     R"({"seq":6,"op_id":"b","blob":""}]})")},
      {"empty op id", file_with_body(R"({"v":1,"group":"g","device":"01JDEVICE00000000000000000","first":5,)"
                                     R"("last":6,"ops":[{"seq":5,"op_id":"","blob":""},)"
                                     R"({"seq":6,"op_id":"b","blob":""}]})")},
  };
  for (const auto& [what, text] : cases)
    EXPECT_EQ(files::decode_batch(bytes_of(text), "01JDEVICE00000000000000000", 5, 6), std::nullopt) << what;
  EXPECT_NE(files::decode_batch(bytes_of(plus_length), "01JDEVICE00000000000000000", 5, 6), std::nullopt);

  const std::string empty = R"({"v":1,"group":"g","device":"D","first":5,"last":4,"ops":[],"extra":true})";
  EXPECT_NE(files::decode_batch(bytes_of(file_with_body(empty)), "d", 5, 4), std::nullopt);
}

TEST(BatchFiles, TheHeaderLineIsAtMost127Bytes) {
  const std::string body = R"({"v":1,"group":"g","device":"D","first":5,"last":4,"ops":[]})";
  const std::string file = file_with_body(body);
  const auto line_end = file.find('\n');
  // Leading zeros in the length stretch the line without changing it.
  std::string longest = file;
  longest.insert(12, std::string(127 - line_end, '0'));
  ASSERT_EQ(longest.find('\n'), 127U);
  EXPECT_NE(files::decode_batch(bytes_of(longest), "D", 5, 4), std::nullopt);
  std::string too_long = longest;
  too_long.insert(12, "0");
  EXPECT_EQ(files::decode_batch(bytes_of(too_long), "D", 5, 4), std::nullopt);
}

TEST(BatchFiles, ListingFindsBatchFilesCopiesAndPlaceholders) {
  qarn_test::TempDir dir("qarn-sync-batches");
  for (std::string name : {"3-4.ops", "3-4 2.ops", ".5-9.ops.icloud", "7.ops", "0-2.ops", "9-8.ops",
                           "1234567890123456-1234567890123457.ops", "10-12.OPS", "+1-2.ops", "notes.txt"})
    std::ofstream(dir / name) << "12345";
  std::filesystem::create_directory(dir / "20-21.ops");
  std::vector<files::BatchName> listed;
  ASSERT_TRUE(files::list_batches(dir.path(), listed));
  std::sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
  std::vector<SeenBatch> seen;
  for (const auto& name : listed) {
    seen.push_back({name.path.filename().string(), name.first, name.last, name.exact, name.placeholder});
    EXPECT_EQ(name.size, 5U);
    EXPECT_TRUE(name.modified);
  }
  const std::vector<SeenBatch> expected = {{".5-9.ops.icloud", 5, 9, true, true},
                                      {"10-12.OPS", 10, 12, true, false},
                                      {"3-4 2.ops", 3, 4, false, false},
                                      {"3-4.ops", 3, 4, true, false}};
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(files::list_batches(dir / "missing", listed));
}

}  // namespace
}  // namespace qarn_sync::folder_batch_test
