// The web check against a stand-in update site: what it decides from the
// feed before anything is downloaded, and how a download that fails ends.
#include <gtest/gtest.h>

#include <map>

#include "app_test_support.hpp"
#include "corvane/updater/check.hpp"
#include "temp_dir.hpp"
#include "updater_test_support.hpp"

namespace updater_check_test {
namespace {

namespace fs = std::filesystem;
namespace check = corvane::updater::check;
namespace update = qarn_core::update;
using corvane::updater::web::FetchError;

// Answers from a table of address → body (or failure), and records what was
// asked of it.
class SiteStandIn final : public corvane::updater::web::WebFetch {
 public:
  std::map<std::string, qarn_support::Result<std::string, FetchError>> answers;
  std::vector<std::string> asked;

  qarn_support::Result<std::string, FetchError> get(const std::string& url, std::uint64_t limit) override {
    asked.push_back(url);
    auto answer = answer_for(url);
    if (answer && answer->size() > limit) return std::unexpected(FetchError::too_big());
    return answer;
  }
  qarn_support::Result<std::uint64_t, FetchError> download(const std::string& url, const fs::path& file,
                                                           std::uint64_t limit) override {
    asked.push_back(url);
    auto answer = answer_for(url);
    if (!answer) return std::unexpected(answer.error());
    if (answer->size() > limit) return std::unexpected(FetchError::too_big());
    std::ofstream(file, std::ios::binary) << *answer;
    return answer->size();
  }

 private:
  qarn_support::Result<std::string, FetchError> answer_for(const std::string& url) const {
    auto found = answers.find(url);
    if (found == answers.end()) return std::unexpected(FetchError::unreachable("the website answered 404"));
    return found->second;
  }
};

const std::string kFeedAddress = update::feed_url();
const std::string kDigest(64, 'a');

std::string feed_text(const std::string& version, std::uint64_t size = 4) {
  return fmt::format(R"({{"version": "{}", "file": "Orvek-{}.app.tar.gz", "sha256": "{}", "size": {}}})", version,
                     version, kDigest, size);
}

template <class Alternative>
std::size_t variant_index() {
  return check::CheckResult(std::in_place_type<Alternative>).index();
}

update::Version version(const std::string& text) { return *update::parse_plain_version(text); }

class WebCheck : public ::testing::Test {
 protected:
  check::CheckResult run(const check::CheckFlags& flags, const std::optional<update::Version>& waiting = {}) {
    return check::check_web_as(source_, site_, version("0.6.2"), state_, waiting, flags, updates());
  }
  fs::path updates() const { return dir_.path() / "updates"; }

  qarn_test::TempDir dir_;
  SiteStandIn site_;
  update::UpdateState state_;
  std::optional<std::string> why_not_here_;
  std::vector<std::string> staged_;
  check::WebSource source_{kFeedAddress, update::parse_mac_web_feed, [this] { return why_not_here_; },
                           [this](check::Feed feed, const fs::path& archive, const fs::path&) -> check::CheckResult {
                             staged_.push_back(updater_test::read_text(archive));
                             return check::Ready{std::move(feed), archive.parent_path() / "Orvek.app", {}, false};
                           }};
};

TEST_F(WebCheck, DecidesFromTheFeedBeforeDownloading) {
  const check::CheckFlags automatic{.asked = false, .restricted = false, .setup_done = true};
  struct Case {
    std::string name;
    std::string feed;
    check::CheckFlags flags;
    std::optional<update::Version> waiting;
    std::function<void(update::UpdateState&, std::optional<std::string>&)> arrange;
    std::size_t result;  // index of the expected alternative
  };
  const std::vector<Case> cases = {
      {"same version, restricted",
       feed_text("0.6.2"),
       {.restricted = true, .setup_done = true},
       {},
       {},
       variant_index<check::UpToDate>()},
      {"restricted",
       feed_text("0.7.0"),
       {.restricted = true, .setup_done = true},
       {},
       {},
       variant_index<check::NotifyOnly>()},
      {"before setup", feed_text("0.7.0"), {}, {}, {}, variant_index<check::AfterSetup>()},
      {"waiting already", feed_text("0.7.0"), automatic, version("0.7.0"), {}, variant_index<check::AlreadyReady>()},
      {"failed before",
       feed_text("0.7.0"),
       automatic,
       {},
       [](auto& state, auto&) { state.failed = "0.7.0"; },
       variant_index<check::FailedBefore>()},
      {"rejected before",
       feed_text("0.7.0"),
       automatic,
       {},
       [](auto& state, auto&) {
         state.rejected = update::Rejected{"0.7.0", std::string(64, 'A'), "it is bad"};
       },
       variant_index<check::RejectedBefore>()},
      {"cannot install here",
       feed_text("0.7.0"),
       automatic,
       {},
       [](auto&, auto& why) { why = "the app folder is read-only"; },
       variant_index<check::CannotInstallHere>()},
      {"bad feed", R"({"version": "0.7.0"})", automatic, {}, {}, variant_index<check::BadFeed>()},
      {"a portal's page", "<html>log in first</html>", automatic, {}, {}, variant_index<check::Quiet>()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state_ = {};
    why_not_here_.reset();
    if (c.arrange) c.arrange(state_, why_not_here_);
    site_.answers = {{kFeedAddress, c.feed}};
    site_.asked.clear();
    auto result = run(c.flags, c.waiting);
    EXPECT_EQ(result.index(), c.result);
    EXPECT_EQ(site_.asked, std::vector<std::string>{kFeedAddress});  // nothing downloaded
  }
  site_.answers = {{kFeedAddress, std::string(R"({"version": "0.7.0"})")}};
  EXPECT_EQ(std::get<check::BadFeed>(run(automatic)).text, "latest.json has no usable file.");
  auto& log = corvane::testing::MemoryLog::install();
  site_.answers = {{kFeedAddress, std::string("<html>log in first</html>")}};
  (void)run(automatic);
  EXPECT_FALSE(log.matching("update: the website's latest.json is not a feed "
                            "(25 bytes, not JSON); a portal or proxy "
                            "may have answered")
                   .empty());
}

TEST_F(WebCheck, TriesAFailedVersionAgainWhenAsked) {
  state_.failed = "0.7.0";
  site_.answers = {{kFeedAddress, feed_text("0.7.0")},
                   {update::web_installer_url("Orvek-0.7.0.app.tar.gz"), std::string("abcd")}};
  auto result = run({.asked = true, .setup_done = true});
  auto* ready = std::get_if<check::Ready>(&result);
  ASSERT_NE(ready, nullptr);
  EXPECT_TRUE(ready->from_web);
  EXPECT_EQ(staged_, std::vector<std::string>{"abcd"});
}

TEST_F(WebCheck, EndsAFailedDownloadWithoutAVersionFolder) {
  auto& log = corvane::testing::MemoryLog::install();
  const auto archive = update::web_installer_url("Orvek-0.7.0.app.tar.gz");
  const check::CheckFlags automatic{.setup_done = true};

  site_.answers = {{kFeedAddress, feed_text("0.7.0")}, {archive, std::string("abcde")}};
  auto too_big = run(automatic);
  ASSERT_TRUE(std::holds_alternative<check::Trouble>(too_big));
  EXPECT_EQ(std::get<check::Trouble>(too_big).text, "The download is larger than latest.json states.");
  EXPECT_FALSE(fs::exists(updates() / "0.7.0"));

  site_.answers[archive] = std::string("abc");
  EXPECT_TRUE(std::holds_alternative<check::Quiet>(run(automatic)));
  EXPECT_FALSE(log.matching("update: the download stopped at 3 of 4 bytes").empty());
  EXPECT_FALSE(fs::exists(updates() / "0.7.0"));

  site_.answers[archive] = std::unexpected(FetchError::unreachable("the connection was reset"));
  EXPECT_TRUE(std::holds_alternative<check::Quiet>(run(automatic)));
  EXPECT_FALSE(log.matching("update: the download did not finish: the connection was reset").empty());
  EXPECT_FALSE(fs::exists(updates() / "0.7.0"));
  EXPECT_TRUE(staged_.empty());
}

}  // namespace
}  // namespace updater_check_test
