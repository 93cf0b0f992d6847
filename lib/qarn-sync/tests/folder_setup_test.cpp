#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "file_text.hpp"
#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/folder/setup.hpp"
#include "qarn_sync/pairing.hpp"

namespace qarn_sync::folder_setup_test {
namespace {

namespace fs = std::filesystem;
namespace setup = qarn_sync::folder::setup;
using qarn_core::testing::TempDir;

std::vector<std::string> entries_of(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? "succeeded" : result.error().message();
}

// The recovery code as a user might type it: capitals, commas, extra blanks.
std::string typed_with_commas(std::string_view code) {
  std::string typed;
  for (char c : code) typed += c == ' ' ? std::string(" ,  ") : std::string(1, static_cast<char>(std::toupper(c)));
  return typed;
}

// One group made once for the suite: each derivation costs 64 MiB and a
// good part of a second.
class SyncFolderGroup : public ::testing::Test {
 protected:
  struct Shared {
    TempDir cloud;
    qarn_core::Key key = setup::new_sync_key();
    setup::Created created;
  };
  static void SetUpTestSuite() {
    shared_ = new Shared;
    auto created = setup::create(shared_->cloud.path(), shared_->key);
    ASSERT_TRUE(created) << created.error().message();
    shared_->created = std::move(*created);
  }
  static void TearDownTestSuite() { delete shared_; }
  static const setup::Created& created() { return shared_->created; }
  static const qarn_core::Key& key() { return shared_->key; }
  static const fs::path& root() { return shared_->created.root; }
  static Shared* shared_;

  // A second root holding copies of some of the group's files.
  fs::path other_root_with(std::vector<std::pair<std::string_view, std::string>> files) {
    const fs::path other = other_.path() / "Orvek Sync";
    fs::create_directories(other);
    for (const auto& [from, to] : files) fs::copy_file(root() / from, other / to);
    return other;
  }
  TempDir other_;
};
SyncFolderGroup::Shared* SyncFolderGroup::shared_ = nullptr;

TEST_F(SyncFolderGroup, CreateWritesTheRootFilesAndFolders) {
  EXPECT_EQ(root(), shared_->cloud.path() / "Orvek Sync");
  EXPECT_EQ(entries_of(root()), (std::vector<std::string>{"blobs", "devices", "key.sealed", "ops", "orvek-sync.json",
                                                          "recovery.sealed"}));
  EXPECT_TRUE(qarn_core::is_ulid(created().group_id));
  EXPECT_EQ(qarn_test::file_text(root() / "orvek-sync.json"),
            fmt::format(R"({{"created_ms":{},"format":1,"group_id":"{}"}})",
                        setup::read_group(root()).value()->created_ms.value(), created().group_id));
  const std::regex key_file(R"(\{"v":1,"kdf":\{"m_kib":65536,"t":3,"p":1\},"salt":"[A-Za-z0-9+/]{22}==",)"
                            R"("sealed":"[A-Za-z0-9+/]{96}"\})");
  EXPECT_TRUE(std::regex_match(qarn_test::file_text(root() / "key.sealed"), key_file));
  const auto words = pairing::split_code(created().recovery_code.text());
  EXPECT_EQ(words.size(), 8U);
  EXPECT_EQ(error_of(setup::create(shared_->cloud.path(), key())), setup::kAlreadyHolds);
  EXPECT_EQ(error_of(setup::create(root(), key())), setup::kAlreadyHolds);
}

TEST_F(SyncFolderGroup, ASecondDataFolderJoinsWithTheWordsAndHoldsTheSameKey) {
  EXPECT_EQ(error_of(setup::join(root(), "acid acorn acre acts aged aide aim")), setup::kEightWords);
  EXPECT_EQ(error_of(setup::join(root(), "acid acorn acre acts aged aide aim qwzx")), setup::kEightWords);

  auto joined = setup::join(root(), typed_with_commas(created().recovery_code.text()));
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_EQ(joined->root, root());
  EXPECT_EQ(joined->group_id, created().group_id);
  EXPECT_TRUE(joined->sync_key == key());

  TempDir first_data, second_data;
  auto first_db = qarn_core::testing::open_fresh(first_data);
  auto second_db = qarn_core::testing::open_fresh(second_data);
  const auto first = setup::config(created().root, created().group_id, key());
  const auto second = setup::config(joined->root, joined->group_id, joined->sync_key);
  EXPECT_NE(first.device_id, second.device_id);
  ASSERT_TRUE(first.save(first_data.path(), first_db)) << error_of(first.save(first_data.path(), first_db));
  ASSERT_TRUE(second.save(second_data.path(), second_db));
  const auto first_loaded = SyncConfig::load(first_data.path(), first_db).value().value();
  const auto second_loaded = SyncConfig::load(second_data.path(), second_db).value().value();
  EXPECT_EQ(second_loaded.method, SyncMethod::folder);
  EXPECT_EQ(second_loaded.relay_url, root().string());
  EXPECT_EQ(second_loaded.domain, created().group_id);
  EXPECT_TRUE(first_loaded.key == second_loaded.key);

  auto code = setup::recovery_code(root(), created().group_id, joined->sync_key);
  ASSERT_TRUE(code) << code.error().message();
  EXPECT_EQ(code->text(), created().recovery_code.text());
}

TEST_F(SyncFolderGroup, AConflictCopyOfTheKeyFileIsStillArrivingForCreateAndOpensForJoin) {
  const fs::path other = other_root_with({{"key.sealed", "key 2.sealed"}});
  EXPECT_EQ(error_of(setup::create(other_.path(), key())), setup::kStillArriving);
  EXPECT_EQ(error_of(setup::join(other, created().recovery_code.text())), setup::kNoGroupYet);
  fs::copy_file(root() / "orvek-sync.json", other / "orvek-sync.json");
  auto joined = setup::join(other, created().recovery_code.text());
  ASSERT_TRUE(joined) << joined.error().message();
  EXPECT_TRUE(joined->sync_key == key());
}

TEST_F(SyncFolderGroup, KeyFilesThatDoNotOpenSayWhy) {
  const fs::path other = other_root_with({{"orvek-sync.json", "orvek-sync.json"}});
  const std::string key_file = qarn_test::file_text(root() / "key.sealed");
  const auto with_key_file = [&](const std::string& text) {
    std::ofstream(other / "key.sealed", std::ios::trunc) << text;
    return error_of(setup::join(other, created().recovery_code.text()));
  };
  std::string four_passes = key_file;
  four_passes.replace(four_passes.find("\"t\":3"), 5, "\"t\":4");
  EXPECT_EQ(with_key_file(four_passes), setup::kNewerVersion);
  EXPECT_EQ(with_key_file(key_file.substr(0, key_file.size() / 2)), setup::kNotFinishedArriving);
  // The same key file read as another group's: its associated data differs.
  std::ofstream(other / "orvek-sync.json", std::ios::trunc)
      << R"({"format":1,"group_id":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})";
  EXPECT_EQ(with_key_file(key_file), setup::kCodeDoesNotOpen);
  fs::remove(other / "key.sealed");
  EXPECT_EQ(error_of(setup::join(other, created().recovery_code.text())), setup::kNotFinishedArriving);
  std::ofstream(other / "orvek-sync.json", std::ios::trunc) << R"({"format":2,"group_id":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})";
  EXPECT_EQ(error_of(setup::join(other, created().recovery_code.text())), folder::files::kCouldNotRead);
  EXPECT_EQ(error_of(setup::join(other_.path() / "missing", created().recovery_code.text())), setup::kFolderNotFound);
}

TEST(SyncFolderCreate, HiddenFilesDoNotStopItAndUnmakeTakesBackOnlyItsOwn) {
  TempDir cloud;
  const fs::path root = cloud.path() / "Orvek Sync";
  fs::create_directories(root / "ops");
  for (auto name : {".DS_Store", "Thumbs.DB", "desktop.ini"}) std::ofstream(root / "ops" / name) << "x";
  const auto key = setup::new_sync_key();
  auto created = setup::create(root, key);
  ASSERT_TRUE(created) << created.error().message();

  // Another device's group replaced this one meanwhile: nothing is touched.
  const std::string ours = qarn_test::file_text(root / "orvek-sync.json");
  std::ofstream(root / "orvek-sync.json", std::ios::trunc) << R"({"format":1,"group_id":"01ARZ3NDEKTSV4RRFFQ69G5FAV"})";
  ASSERT_TRUE(setup::unmake(*created, key));
  EXPECT_EQ(entries_of(root), (std::vector<std::string>{"blobs", "devices", "key.sealed", "ops", "orvek-sync.json",
                                                        "recovery.sealed"}));

  std::ofstream(root / "orvek-sync.json", std::ios::trunc) << ours;
  ASSERT_TRUE(setup::unmake(*created, key));
  EXPECT_EQ(entries_of(root), std::vector<std::string>{"ops"});
}

// Tests run as root, where a read-only folder does not refuse a write.
class RefusingThirdFile : public folder::FileSystem {
 public:
  int creates = 0;
  std::error_code create_new(const fs::path& path, std::span<const std::uint8_t> bytes) override {
    if (++creates == 3) return {EROFS, std::generic_category()};
    return FileSystem::create_new(path, bytes);
  }
};

TEST(SyncFolderCreate, AFailedWriteLeavesNoneOfItsFilesBehind) {
  TempDir cloud;
  RefusingThirdFile calls;
  folder::FileSystemOverride in_use(calls);
  EXPECT_EQ(error_of(setup::create(cloud.path(), setup::new_sync_key())), folder::files::kCannotWrite);
  EXPECT_EQ(entries_of(cloud.path() / "Orvek Sync"), (std::vector<std::string>{"blobs", "devices", "ops"}));
}

TEST(SyncFolderRoot, ThePickedFolderOrItsOrvekSync) {
  EXPECT_EQ(setup::root_of("/drive/ORVEK sync"), fs::path("/drive/ORVEK sync"));
  EXPECT_EQ(setup::root_of("/drive"), fs::path("/drive/Orvek Sync"));
  EXPECT_EQ(setup::root_of("/drive/Orvek Sync2"), fs::path("/drive/Orvek Sync2/Orvek Sync"));
  EXPECT_EQ(setup::ms_since_1970(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0);
  EXPECT_EQ(setup::ms_since_1970(std::chrono::system_clock::time_point(std::chrono::seconds(5))), 5000);
}

TEST(SyncFolderRoot, ConflictCopiesOfSealedFilesComeAfterTheFileInPathOrder) {
  TempDir cloud;
  for (auto name : {"key.sealed", "key 2.sealed", "Key (1).sealed", "key.sealed.tmp", "notes.txt", ".key 3.sealed"})
    std::ofstream(cloud / name) << "x";
  const auto candidates = setup::sealed_candidates(cloud.path(), "key.sealed").value();
  EXPECT_EQ(candidates, (std::vector<fs::path>{cloud / "key.sealed", cloud / "Key (1).sealed", cloud / "key 2.sealed"}));
  EXPECT_EQ(setup::sealed_candidates(cloud / "missing", "key.sealed").value(),
            std::vector<fs::path>{cloud / "missing" / "key.sealed"});
}

TEST(SyncFolderRecords, ReadByTheSetUpRecordRules) {
  const auto group = setup::read_group_file(R"({"group_id":"G","format":1,"created_ms":null,"other":[1]})" "\n");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->created_ms, std::nullopt);
  EXPECT_EQ(setup::read_group_file(R"([1,"G",-5])").value().created_ms, -5);
  EXPECT_EQ(setup::read_recovery_file(R"([1,"c2VhbGVk"])").value().sealed, "c2VhbGVk");
  const auto kdf = setup::read_kdf(R"({"p":1,"t":3,"m_kib":65536})").value();
  EXPECT_EQ(std::tie(kdf.m_kib, kdf.t, kdf.p), std::make_tuple(65536U, 3U, 1U));
  EXPECT_FALSE(setup::read_group_file(R"({"format":1})"));
  EXPECT_FALSE(setup::read_group_file(R"({"format":1,"group_id":"G"} {})"));
  EXPECT_FALSE(setup::read_group_file(R"({"format":1,"format":1,"group_id":"G"})"));
  EXPECT_FALSE(setup::read_key_file(R"({"v":1,"kdf":{"m_kib":65536,"t":3},"salt":"","sealed":""})"));
  EXPECT_FALSE(setup::read_kdf(R"({"m_kib":4294967296,"t":3,"p":1})"));
  EXPECT_FALSE(setup::read_recovery_file(R"([1])"));
  EXPECT_EQ(setup::write_group_file({1, "G", 12}), R"({"created_ms":12,"format":1,"group_id":"G"})");
}

}  // namespace
}  // namespace qarn_sync::folder_setup_test
