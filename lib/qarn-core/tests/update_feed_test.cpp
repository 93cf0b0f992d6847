#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>

#include "qarn_core/update/archive_check.hpp"
#include "qarn_core/update/feed.hpp"

namespace update_feed_test {
namespace {

using namespace qarn_core::update;

const std::string kDigest(64, 'a');

std::string feed_json(const std::string& fields) {
  return "{\"version\": \"0.7.0\", \"file\": \"Orvek-0.7.0.app.tar.gz\", \"sha256\": \"" + kDigest +
         "\", \"size\": 1" + fields + "}";
}

std::string feed_with(const std::string& key, const std::string& value) {
  std::string text = feed_json("");
  auto at = text.find("\"" + key + "\"");
  if (at == std::string::npos) return feed_json(", \"" + key + "\": " + value);
  auto colon = text.find(':', at);
  auto end = text.find_first_of(",}", colon);
  return text.substr(0, colon + 2) + value + text.substr(end);
}

std::optional<UpdateError> refusal(const std::string& text) {
  auto feed = parse_mac_web_feed(text);
  if (feed) return std::nullopt;
  return feed.error();
}

TEST(UpdateFeed, ReadsAPlainFeedAndLowersTheDigest) {
  std::string upper(64, 'A');
  auto feed = parse_mac_web_feed(feed_with("sha256", "\"" + upper + "\""));
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->sha256, std::string(64, 'a'));
  EXPECT_EQ(to_text(feed->version), "0.7.0");
  EXPECT_EQ(feed->size, 1u);
  EXPECT_FALSE(feed->dmg_url);
}

TEST(UpdateFeed, ReadsUpToSixteenKibibytes) {
  std::string base = feed_json("");
  std::string padded = base + std::string(kFeedLimit - base.size(), ' ');
  EXPECT_TRUE(parse_mac_web_feed(padded));
  EXPECT_EQ(refusal(padded + " "), UpdateError::invalid());
  EXPECT_EQ(refusal("[1]"), UpdateError::invalid());
  EXPECT_EQ(refusal("<html>portal</html>"), UpdateError::invalid());
}

TEST(UpdateFeed, RefusesUnusableFields) {
  struct Case {
    std::string key, value;
    UpdateError expected;
  };
  std::string long_name = std::string(129 - kArchiveSuffix.size(), 'a') + std::string(kArchiveSuffix);
  const Case cases[] = {
      {"version", "\"v0.7.0\"", UpdateError::unusable("version")},
      {"version", "\"0.7.0-beta\"", UpdateError::unusable("version")},
      {"version", "\"0.7.0+7\"", UpdateError::unusable("version")},
      {"file", "7", UpdateError::unusable("file")},
      {"file", "\".app.tar.gz\"", UpdateError::not_a_file_name()},
      {"file", "\".x.app.tar.gz\"", UpdateError::not_a_file_name()},
      {"file", "\"a..b.app.tar.gz\"", UpdateError::not_a_file_name()},
      {"file", "\"a/b.app.tar.gz\"", UpdateError::not_a_file_name()},
      {"file", "\"a b.app.tar.gz\"", UpdateError::not_a_file_name()},
      {"file", "\"" + long_name + "\"", UpdateError::not_a_file_name()},
      {"file", "\"Orvek.APP.TAR.GZ\"", UpdateError::not_a_file_name()},
      {"file", "\"Orvek.tar.gz\"", UpdateError::not_a_file_name()},
      {"url", "\"/orvek/download/Other.app.tar.gz\"", UpdateError::unusable("url")},
      {"url", "\"https://updates.tallowby.com/orvek/download/Orvek-0.7.0.app.tar.gz\"", UpdateError::unusable("url")},
      {"url", "3", UpdateError::unusable("url")},
      {"sha256", "\"" + std::string(63, 'a') + "\"", UpdateError::unusable("sha256")},
      {"sha256", "\"" + std::string(63, 'a') + "g\"", UpdateError::unusable("sha256")},
      {"size", "0", UpdateError::unusable("size")},
      {"size", "-5", UpdateError::unusable("size")},
      {"size", "536870913", UpdateError::unusable("size")},
      {"size", "1.5", UpdateError::unusable("size")},
      {"size", "123.0", UpdateError::unusable("size")},
      {"size", "\"5\"", UpdateError::unusable("size")},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(feed_with(c.key, c.value)), c.expected) << c.key << "=" << c.value;
  // The version is checked first, before a bad file.
  EXPECT_EQ(refusal("{\"file\": \"x\"}"), UpdateError::unusable("version"));
  EXPECT_EQ(UpdateError::unusable("sha256").text(), "latest.json has no usable sha256.");
}

TEST(UpdateFeed, AcceptsTheEdgesOfEachField) {
  std::string longest = std::string(128 - kArchiveSuffix.size(), 'a') + std::string(kArchiveSuffix);
  EXPECT_TRUE(parse_mac_web_feed(feed_with("file", "\"" + longest + "\"")));
  EXPECT_TRUE(parse_mac_web_feed(feed_with("url", "null")));
  EXPECT_TRUE(parse_mac_web_feed(feed_with("url", "\"/orvek/download/Orvek-0.7.0.app.tar.gz\"")));
  auto largest = parse_mac_web_feed(feed_with("size", "536870912"));
  ASSERT_TRUE(largest);
  EXPECT_EQ(largest->size, kArchiveLimit);
}

TEST(UpdateFeed, KeepsOnlyAcceptableDiskImageAddresses) {
  auto with_dmg = [](const std::string& value) {
    auto feed = parse_mac_web_feed(feed_with("dmg_url", value));
    EXPECT_TRUE(feed) << value;
    return feed ? feed->dmg_url : std::nullopt;
  };
  EXPECT_EQ(with_dmg("\"/orvek/download/Orvek-0.7.0.dmg\""),
            "https://updates.tallowby.com/orvek/download/Orvek-0.7.0.dmg");
  EXPECT_EQ(with_dmg("\"/orvek/download/a..b.dmg\""), std::nullopt);
  EXPECT_EQ(with_dmg("\"/orvek/download/Orvek.DMG\""), std::nullopt);
  EXPECT_EQ(with_dmg("\"https://updates.tallowby.com/orvek/download/Orvek.dmg\""), std::nullopt);
  EXPECT_EQ(with_dmg("{}"), std::nullopt);
}

TEST(UpdateFeed, AllowsOnlyPlainPathsOnTheUpdateHost) {
  EXPECT_TRUE(is_allowed_web_url(feed_url()));
  EXPECT_TRUE(is_allowed_web_url(web_installer_url("Orvek-0.7.0.app.tar.gz")));
  for (const char* refused : {
           "https://updates.tallowby.com/orvek/linux/latest.json?x=1",
           "https://updates.tallowby.com//orvek/linux/latest.json",
           "https://updates.tallowby.com/orvek/../latest.json",
           "https://updates.tallowby.com:8443/orvek/linux/latest.json",
           "https://updates.tallowby.com.evil.example/orvek/x",
           "https://user@updates.tallowby.com/orvek/x",
           "https://updates.tallowby.com",
           "http://updates.tallowby.com/orvek/x",
       })
    EXPECT_FALSE(is_allowed_web_url(refused)) << refused;
}

TEST(UpdateFeed, ComparesVersionsByPrecedence) {
  auto v = [](const char* text) { return *parse_version(text); };
  EXPECT_TRUE(is_newer(v("1.10.0"), v("1.9.3")));
  EXPECT_FALSE(is_newer(v("1.9.3"), v("1.9.3")));
  EXPECT_TRUE(is_newer(v("1.0.0"), v("1.0.0-rc.1")));
  EXPECT_TRUE(is_newer(v("1.0.0-rc.10"), v("1.0.0-rc.9")));
  EXPECT_TRUE(is_newer(v("1.0.0-rc.1"), v("1.0.0-1")));
  EXPECT_FALSE(parse_version("01.0.0"));
  EXPECT_EQ(notify_web_text(v("0.7.0")),
            "Version 0.7.0 is available. Restricted mode is on, so download and install it yourself from "
            "https://updates.tallowby.com/orvek/download/");
}

TEST(UpdateFeed, DecidesWhenToInstall) {
  struct Case {
    InstallInputs inputs;
    bool asked, restricted;
    Decision expected;
  };
  const Case cases[] = {
      {{.recording = true}, false, true, {Decision::Kind::NotByApp}},
      {{.recording = true}, true, false, {Decision::Kind::Wait, Wait::Recording}},
      {{.busy = true}, true, false, {Decision::Kind::Wait, Wait::Processing}},
      {{.idle_secs = 0}, true, false, {Decision::Kind::Install}},
      {{.idle_secs = 119}, false, false, {Decision::Kind::Wait, Wait::UserActive}},
      {{.idle_secs = 120}, false, false, {Decision::Kind::Install}},
  };
  for (const auto& c : cases) EXPECT_EQ(install_decision(c.inputs, c.asked, c.restricted), c.expected);
  EXPECT_EQ(debug_name(Wait::UserActive), "UserActive");
}


// SHA-256 of the three bytes "abc".
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(UpdateArchiveCheck, ChecksSizeBeforeDigest) {
  auto check = [](const std::string& bytes, std::string digest, std::uint64_t size) {
    std::istringstream reader(bytes);
    Feed feed{.file = "Orvek.app.tar.gz", .sha256 = std::move(digest), .size = size};
    auto checked = verify_reader(reader, feed);
    return checked ? std::optional<UpdateError>() : checked.error();
  };
  EXPECT_EQ(check("abc", kAbcDigest, 3), std::nullopt);
  EXPECT_EQ(check("abcd", kAbcDigest, 3), UpdateError::wrong_size(3, 4));
  EXPECT_EQ(check("abc", kAbcDigest, 4), UpdateError::wrong_size(4, 3));
  EXPECT_EQ(check("abd", kAbcDigest, 3), UpdateError::wrong_digest());
  std::string upper = kAbcDigest;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_EQ(check("abc", upper, 3), UpdateError::wrong_digest());
  // A large archive stops at the first piece past the size.
  auto cut = check(std::string(200000, 'x'), kAbcDigest, 70000);
  EXPECT_EQ(cut, UpdateError::wrong_size(70000, 131072));
  EXPECT_EQ(UpdateError::wrong_size(3, 4).text(), "The installer is 4 bytes, not the 3 bytes latest.json states.");
}

}  // namespace
}  // namespace update_feed_test
