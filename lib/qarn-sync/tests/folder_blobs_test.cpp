// Recordings in a sync folder: parts stored as files, completion checked
// against what is stored, parts handed out only when they match the record.
#include <gtest/gtest.h>

#include <sodium.h>

#include "file_text.hpp"
#include "folder_relay_fixture.hpp"
#include "qarn_support/text.hpp"

namespace qarn_sync::folder_blobs_test {
namespace {

using namespace folder_relay_fixture;
using Json = nlohmann::json;

std::string sha256_hex_of(const std::string& bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return folder::files::hex(digest);
}

std::string upper_hex(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

class FolderBlobs : public ::testing::Test {
 protected:
  std::string call(Method method, const std::string& path, std::optional<std::string> body = std::nullopt) {
    return answer(send(relay_, method, "/v1/blobs/" + path, std::move(body)));
  }
  std::string put(int n, const std::string& bytes) {
    return call(Method::Put, id_ + "/parts/" + std::to_string(n), bytes);
  }
  std::string complete(std::uint64_t parts, std::uint64_t bytes, const std::string& sha256) {
    return call(Method::Post, id_ + "/complete", Json{{"parts", parts}, {"bytes", bytes}, {"sha256", sha256}}.dump());
  }
  fs::path blob_dir() const { return group_.root / "blobs" / id_; }

  FolderGroup group_;
  folder::FolderRelay relay_ = group_.relay(0);
  std::string id_ = qarn_core::new_id();
};

TEST_F(FolderBlobs, PartsAreStoredWithinTheirLimits) {
  EXPECT_EQ(put(0, std::string(8'389'632, 'a')), R"(200 {"blob_id":")" + id_ + R"(","bytes":8389632,"part":0})");
  EXPECT_EQ(put(1, std::string(8'389'633, 'a')), R"(413 {"error":"the part is too large"})");
  EXPECT_EQ(call(Method::Put, id_ + "/parts/1"), R"(400 {"error":"empty part"})");
  EXPECT_EQ(call(Method::Put, id_ + "/parts/65536", "x"), R"(400 {"error":"bad part number"})");
  EXPECT_EQ(call(Method::Put, id_ + "/parts/007", "seven"), R"(200 {"blob_id":")" + id_ + R"(","bytes":5,"part":7})");
  EXPECT_TRUE(fs::exists(blob_dir() / "7.part"));
  std::string lower = qarn_support::ascii_lower(id_);
  EXPECT_EQ(call(Method::Put, lower + "/parts/7", "again"), R"(200 {"blob_id":")" + id_ + R"(","bytes":5,"part":7})");
  EXPECT_EQ(qarn_test::file_text(blob_dir() / "7.part"), "again");

  const std::pair<std::string, std::string> refusals[] = {
      {"", R"(400 {"error":"bad blob id"})"},
      {"8" + id_.substr(1), R"(400 {"error":"bad blob id"})"},
      {id_ + "/parts", R"(404 {"error":"no such route"})"},
      {id_ + "/parts/1/more", R"(404 {"error":"no such route"})"},
  };
  for (const auto& [path, expected] : refusals) EXPECT_EQ(call(Method::Put, path, "x"), expected) << path;
  EXPECT_EQ(call(Method::Patch, id_), R"(404 {"error":"no such route"})");
  EXPECT_EQ(call(Method::Post, id_ + "/finish", "{}"), R"(404 {"error":"no such route"})");
  EXPECT_EQ(call(Method::Get, id_ + "/parts/x1"), R"(400 {"error":"bad part number"})");
}

TEST_F(FolderBlobs, CompletionChecksWhatIsStored) {
  const std::string a = "first part", b = "second", c = "third part";
  EXPECT_EQ(complete(1, 1, "00"), R"(404 {"error":"no such blob"})");
  put(0, a);
  put(2, c);
  EXPECT_EQ(complete(3, 26, sha256_hex_of(a + b + c)),
            R"(409 {"error":"some parts have not been uploaded","missing":[1]})");
  EXPECT_EQ(complete(2, 20, sha256_hex_of(a + b)),
            R"(409 {"error":"some parts have not been uploaded","missing":[1]})");
  put(1, b);
  EXPECT_EQ(complete(2, 16, sha256_hex_of(a + b)),
            R"(409 {"error":"parts are stored beyond the count; delete the blob and upload it again"})");
  for (std::uint64_t count : {0ULL, 65'537ULL})
    EXPECT_EQ(complete(count, 26, "00"), R"(400 {"error":"bad part count"})");
  const std::string needed = R"(400 {"error":"parts, bytes and sha256 are needed"})";
  for (const char* body : {R"({"parts":-1,"bytes":1,"sha256":"a"})", R"({"parts":1.5,"bytes":1,"sha256":"a"})",
                           R"({"parts":3,"bytes":26,"sha256":7})", "not json"})
    EXPECT_EQ(call(Method::Post, id_ + "/complete", body), needed) << body;
  EXPECT_EQ(complete(3, 27, sha256_hex_of(a + b + c)),
            R"(422 {"error":"bytes or sha256 do not match what is stored"})");
  EXPECT_EQ(call(Method::Get, id_ + "/parts/0"), R"(409 {"error":"the blob is not complete yet"})");

  const std::string digest = sha256_hex_of(a + b + c);
  const std::string done =
      R"(200 {"blob_id":")" + id_ + R"(","bytes":26,"parts":3,"sha256":")" + digest + R"(","state":"complete"})";
  EXPECT_EQ(complete(3, 26, upper_hex(digest)), done);
  const auto record = Json::parse(qarn_test::file_text(blob_dir() / "complete.json"));
  EXPECT_EQ(record.at("sha256"), digest);
  EXPECT_EQ(record.at("part_bytes"), Json::array({10, 6, 10}));
  EXPECT_EQ(record.at("part_sha256").at(1), sha256_hex_of(b));
  EXPECT_EQ(complete(3, 26, digest), done);
  EXPECT_EQ(complete(3, 25, digest), R"(409 {"error":"the blob is already complete with other numbers"})");
  EXPECT_EQ(put(0, a), R"(409 {"error":"the blob is already complete"})");

  EXPECT_EQ(call(Method::Get, id_ + "/parts/1"), "200 " + b);
  EXPECT_EQ(call(Method::Get, id_ + "/parts/3"), R"(404 {"error":"no such part"})");
  // A copy the drive has not finished bringing is not handed out.
  std::ofstream(blob_dir() / "1.part", std::ios::binary | std::ios::trunc) << "seco";
  EXPECT_EQ(call(Method::Get, id_ + "/parts/1"),
            R"(409 {"error":"this part has not finished arriving in the sync folder"})");
  fs::remove(blob_dir() / "2.part");
  EXPECT_EQ(call(Method::Get, id_ + "/parts/2"),
            R"(409 {"error":"this part has not finished arriving in the sync folder"})");
}

TEST_F(FolderBlobs, FactsCountOnlyPartFilesAndWholeRecords) {
  EXPECT_EQ(call(Method::Get, id_), R"(404 {"error":"no such blob"})");
  put(0, "abc");
  put(1, "de");
  fs::create_directory(blob_dir() / "2.part");
  std::ofstream(blob_dir() / "notes.txt") << "not a part";
  const std::string uploading =
      R"(200 {"blob_id":")" + id_ +
      R"(","bytes":5,"completed_ms":null,"created_ms":null,"parts":null,"sha256":null,"state":"uploading","stored":[{"bytes":3,"n":0},{"bytes":2,"n":1}]})";
  EXPECT_EQ(call(Method::Get, id_), uploading);
  EXPECT_EQ(call(Method::Head, id_), uploading);
  fs::remove(blob_dir() / "2.part");

  ASSERT_EQ(complete(2, 5, sha256_hex_of("abcde")).substr(0, 4), "200 ");
  auto facts = Json::parse(call(Method::Get, id_).substr(4));
  EXPECT_EQ(facts.at("state"), "complete");
  EXPECT_EQ(facts.at("parts"), 2);
  EXPECT_LE(facts.at("created_ms").get<std::int64_t>(), facts.at("completed_ms").get<std::int64_t>());

  // A record of another version, or with a list one short, is no record.
  auto record = Json::parse(qarn_test::file_text(blob_dir() / "complete.json"));
  Json other_version = record;
  other_version["v"] = 2;
  Json one_short = record;
  one_short["part_sha256"].erase(1);
  for (const auto& broken : {other_version, one_short}) {
    std::ofstream(blob_dir() / "complete.json", std::ios::trunc) << broken.dump();
    EXPECT_EQ(Json::parse(call(Method::Get, id_).substr(4)).at("state"), "uploading");
  }

  EXPECT_EQ(call(Method::Delete, id_), R"(200 {"deleted":true})");
  EXPECT_EQ(call(Method::Delete, id_), R"(200 {"deleted":false})");
}

}  // namespace
}  // namespace qarn_sync::folder_blobs_test
