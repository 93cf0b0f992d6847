// Staging a downloaded update: the archive rules of the unpacking, the
// bundle's signature and its Info.plist, on archives python3's tarfile makes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "corvane/updater/mac.hpp"
#include "temp_dir.hpp"
#include "updater_test_support.hpp"

namespace updater_stage_test {
namespace {

namespace fs = std::filesystem;
namespace mac = corvane::updater::mac;
namespace check = corvane::updater::check;
using nlohmann::json;
using updater_test::TestSigner;

const TestSigner& maker() {
  static const TestSigner signer(7);
  return signer;
}

class Staging : public ::testing::Test {
 protected:
  fs::path version_folder() const { return dir_.path() / "updates" / "0.7.0"; }
  fs::path archive_path() const { return version_folder() / "Orvek-0.7.0.app.tar.gz"; }

  // One archive for each list of entries, made in one run of python3.
  std::vector<fs::path> pack(const std::vector<json>& entry_lists) {
    std::map<fs::path, json> archives;
    for (std::size_t i = 0; i < entry_lists.size(); ++i)
      archives[dir_.path() / "archives" / fmt::format("{}.tar.gz", i)] = entry_lists[i];
    fs::create_directories(dir_.path() / "archives");
    updater_test::make_tars(archives);
    std::vector<fs::path> made;
    for (std::size_t i = 0; i < entry_lists.size(); ++i)
      made.push_back(dir_.path() / "archives" / fmt::format("{}.tar.gz", i));
    return made;
  }

  // A version folder holding the archive, as the web check leaves it.
  check::Feed download(const fs::path& packed) {
    fs::create_directories(version_folder());
    fs::copy_file(packed, archive_path());
    return updater_test::feed_for(archive_path(), "0.7.0");
  }

  // A bundle for `version` made and signed by `signer` (none: unsigned)
  // outside the updates folder; `change` runs after signing.
  json bundle(const std::string& name, const std::string& version, const TestSigner* signer,
              const std::function<void(const fs::path&)>& change = {}) {
    const auto app = updater_test::make_bundle(dir_.path() / "made" / name, version);
    if (signer != nullptr) updater_test::sign_bundle(app, *signer);
    if (change) change(app);
    return json::array({{{"tree", app.string()}, {"as", "Orvek.app"}}});
  }

  check::CheckResult stage(check::Feed feed, std::string_view key) {
    return mac::stage(std::move(feed), archive_path(), version_folder(), key);
  }

  qarn_test::TempDir dir_;
};

std::string text_of(const check::CheckResult& result) {
  if (auto* bad = std::get_if<check::BadArchive>(&result)) return "BadArchive: " + bad->text;
  if (auto* trouble = std::get_if<check::Trouble>(&result)) return "Trouble: " + trouble->text;
  if (std::holds_alternative<check::Ready>(result)) return "Ready";
  return "another result";
}

json file(const std::string& name, const std::string& data = "x") {
  return {{"name", name}, {"type", "file"}, {"data", data}};
}
json entry(const std::string& name, const std::string& type, const std::string& target = "") {
  return {{"name", name}, {"type", type}, {"target", target}};
}

TEST_F(Staging, RefusesArchivesThatBreakTheRulesAndLeavesNoVersionFolder) {
  const std::string outside = "The update archive holds a link that points outside the app.";
  const std::string collides = "The update could not be unpacked: File exists";
  struct Case {
    std::string name;
    json entries;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"dot first", json::array({file("./Orvek.app/x")}),
       "The update archive holds a path outside the app (absolute, or with "
       "..)."},
      {"climbs", json::array({file("Orvek.app/../x")}),
       "The update archive holds a path outside the app (absolute, or with "
       "..)."},
      {"another top", json::array({file("Other.app/x")}), "The update archive holds something other than Orvek.app."},
      {"file as the bundle", json::array({file("Orvek.app")}),
       "The update archive holds a file in place of Orvek.app."},
      {"hard link", json::array({file("Orvek.app/a"), entry("Orvek.app/b", "hardlink", "Orvek.app/a")}),
       "The update archive holds a hard link."},
      {"fifo", json::array({entry("Orvek.app/pipe", "fifo")}), "The update archive holds a device or a pipe."},
      // Skipped companions count too.
      {"too many", json::array({{{"name", "Orvek.app/._"}, {"type", "files"}, {"count", 10001}}}),
       "The update archive has too many files."},
      {"only companions", json::array({file("._Orvek.app"), file("Orvek.app/._Info.plist")}),
       "The update archive has no Orvek.app in it."},
      {"same file twice", json::array({file("Orvek.app/a"), file("Orvek.app/a")}), collides},
      {"four levels up",
       json::array({entry("Orvek.app/Contents/Frameworks/A.framework/Current", "symlink", "../../../../x")}), outside},
      {"up after a name", json::array({entry("Orvek.app/Contents/Link", "symlink", "Versions/../../x")}), outside},
      {"absolute target", json::array({entry("Orvek.app/Contents/Link", "symlink", "/Applications")}), outside},
      {"the bundle as a link", json::array({entry("Orvek.app", "symlink", "Contents")}), outside},
      // Links are made after the last entry, so the file lands in a real
      // folder and the link then collides with it.
      {"file below a link",
       json::array({entry("Orvek.app/Contents/Link", "symlink", "/tmp"), file("Orvek.app/Contents/Link/file")}),
       outside},
      {"file below a link inside",
       json::array({entry("Orvek.app/Contents/Link", "symlink", "Other"), file("Orvek.app/Contents/Link/file")}),
       collides},
  };
  std::vector<json> entry_lists;
  for (const auto& c : cases) entry_lists.push_back(c.entries);
  const auto archives = pack(entry_lists);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    auto result = stage(download(archives[i]), maker().public_hex());
    EXPECT_EQ(text_of(result), "BadArchive: " + c.expected);
    EXPECT_FALSE(fs::exists(version_folder()));
  }
  EXPECT_FALSE(fs::exists("/tmp/file"));
}

TEST_F(Staging, MakesLinksThatStayInsideTheApp) {
  (void)download(pack({json::array({
      entry("Orvek.app/Contents/Frameworks/A.framework/Current", "symlink", "Versions/A"),
      entry("Orvek.app/Contents/Frameworks/A.framework/Top", "symlink", "../../../Info.plist"),
      file("Orvek.app/Contents/Frameworks/A.framework/Versions/A/lib"),
  })})[0]);
  const int fd = ::open(archive_path().c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto unpacked = mac::unpack(fd, version_folder());
  ::close(fd);
  ASSERT_TRUE(unpacked) << unpacked.error().text;
  const auto framework = version_folder() / "Orvek.app/Contents/Frameworks/A.framework";
  EXPECT_EQ(fs::read_symlink(framework / "Current"), "Versions/A");
  EXPECT_EQ(fs::read_symlink(framework / "Top"), "../../../Info.plist");
  EXPECT_TRUE(fs::is_regular_file(framework / "Current/lib"));
}

TEST_F(Staging, KeepsOnlyABundleSignedByTheMakerForTheFeedsVersion) {
  const TestSigner stranger(9);
  struct Case {
    std::string name;
    std::string version;
    const TestSigner* signer;  // none: unsigned
    std::function<void(const fs::path&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"unsigned", "0.7.0", nullptr, {}, "BadArchive: it is not signed"},
      {"another key", "0.7.0", &stranger, {}, "BadArchive: it is not signed by Brannick as Orvek"},
      {"one flipped byte", "0.7.0", &maker(),
       [](const fs::path& app) {
         updater_test::write_text(app / "Contents/MacOS/corvane-engine", "The engine program", fs::perms(0755));
       },
       "BadArchive: it was changed after it was signed"},
      {"an added file", "0.7.0", &maker(),
       [](const fs::path& app) { updater_test::write_text(app / "Contents/MacOS/extra", "x"); },
       "BadArchive: it was changed after it was signed"},
      {"another version", "0.7.1", &maker(), {}, "BadArchive: it says it is version 0.7.1, not 0.7.0"},
  };
  std::vector<json> bundles;
  for (const auto& c : cases) bundles.push_back(bundle(c.name, c.version, c.signer, c.change));
  const auto archives = pack(bundles);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(text_of(stage(download(archives[i]), maker().public_hex())), cases[i].expected);
    EXPECT_FALSE(fs::exists(version_folder()));
  }
}

TEST_F(Staging, HoldsAGoodBundleOpenWithTheArchiveGone) {
  auto feed = download(pack({bundle("good", "0.7.0", &maker())})[0]);
  auto result = stage(feed, maker().public_hex());
  auto* ready = std::get_if<check::Ready>(&result);
  ASSERT_NE(ready, nullptr) << text_of(result);
  EXPECT_EQ(ready->app, version_folder() / "Orvek.app");
  EXPECT_TRUE(ready->folder.is_open());
  EXPECT_TRUE(ready->from_web);
  EXPECT_EQ(ready->feed.sha256, feed.sha256);
  std::vector<fs::path> left;
  for (const auto& item : fs::directory_iterator(version_folder())) left.push_back(item.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"Orvek.app"});
  EXPECT_EQ((fs::status(ready->app / "Contents/MacOS/corvane").permissions() & fs::perms::all), fs::perms(0755));
  auto program = mac::bundle_program(ready->app);
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(*program, ready->app / "Contents/MacOS/corvane");
}

TEST_F(Staging, TreatsAMismatchedDownloadOrAMissingKeyAsTrouble) {
  const auto archive = pack({bundle("good", "0.7.0", &maker())})[0];
  auto feed = download(archive);
  auto wrong_digest = feed;
  wrong_digest.sha256[0] = wrong_digest.sha256[0] == '0' ? '1' : '0';
  EXPECT_EQ(text_of(stage(wrong_digest, maker().public_hex())),
            "Trouble: The installer does not match the SHA-256 in latest.json.");
  EXPECT_FALSE(fs::exists(version_folder()));

  feed = download(archive);
  EXPECT_EQ(text_of(stage(feed, "")),
            "Trouble: the signature rule could not be read (no signing key is built into this program)");
  EXPECT_FALSE(fs::exists(version_folder()));
}

// Entries that collide are the archive's fault; a full disk is this
// computer's, and the next check downloads again.
TEST(UnpackFaults, RejectCollisionsAndRetryDiskTrouble) {
  for (auto collision : {std::errc::file_exists, std::errc::not_a_directory, std::errc::is_a_directory})
    EXPECT_EQ(mac::Fault::write(std::make_error_code(collision)).kind, mac::Fault::Kind::Reject);
  auto full = mac::Fault::write(std::make_error_code(std::errc::no_space_on_device));
  EXPECT_EQ(full.kind, mac::Fault::Kind::Trouble);
  EXPECT_EQ(full.text, "The update could not be unpacked: No space left on device");
}

TEST(BundleDescription, ReadsTextValuesOfADictionaryPropertyList) {
  auto values = mac::plist_strings(updater_test::info_plist("0.7.0"),
                                   {"CFBundleShortVersionString", "CFBundleIdentifier", "Missing"});
  ASSERT_TRUE(values);
  EXPECT_EQ(*values, (std::vector<std::optional<std::string>>{"0.7.0", "com.tallowby.corvane", std::nullopt}));
  EXPECT_FALSE(mac::plist_strings("not a property list", {"CFBundleIdentifier"}));
  EXPECT_FALSE(mac::plist_strings(
      R"(<?xml version="1.0"?><plist version="1.0"><array><string>a</string></array></plist>)", {"a"}));
}

}  // namespace
}  // namespace updater_stage_test
