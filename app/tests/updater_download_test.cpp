// The web check through the real HTTPS client, against a loopback TLS server
// that stands in for the update site: the test maps the site's port 443 to
// the server and trusts the certificate it made for the site's name.
#include <gtest/gtest.h>

#include <mutex>

#include "app_test_support.hpp"
#include "corvane/updater/check.hpp"
#include "corvane/updater/mac.hpp"
#include "loopback_https.hpp"
#include "temp_dir.hpp"
#include "updater_test_support.hpp"

namespace updater_download_test {
namespace {

namespace fs = std::filesystem;
namespace check = corvane::updater::check;
namespace update = qarn_core::update;
using nlohmann::json;

constexpr std::string_view kArchiveName = "Orvek-0.7.0.app.tar.gz";

class UpdateSiteOverHttps : public ::testing::Test {
 protected:
  void SetUp() override {
    auto certified = qarn_test::make_loopback_cert(dir_.path(), update::kUpdateHost);
    ASSERT_TRUE(certified) << certified.error();
    cert_ = certified->cert;
    server_ = std::make_unique<qarn_test::LoopbackHttps>(*certified);
    server_->routes().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      asked_.push_back(request.path);
      if (request.path == "/orvek/moved/latest.json") return response.set_redirect("/orvek/linux/latest.json", 301);
      if (request.path == "/orvek/streamed/latest.json") {
        // No stated length: the body itself runs over the feed's limit.
        return response.set_chunked_content_provider("application/json", [](size_t offset, httplib::DataSink& sink) {
          if (offset >= update::kFeedLimit + 1) {
            sink.done();
            return true;
          }
          return sink.write(" ", 1);
        });
      }
      auto found = bodies_.find(request.path);
      if (found == bodies_.end()) {
        response.status = 404;
        return;
      }
      response.set_content(found->second, "application/octet-stream");
    });
    ASSERT_GT(server_->start(), 0);
  }
  // Before the members its routes use go.
  void TearDown() override {
    if (server_) server_->stop();
  }

  void serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return std::exchange(asked_, {});
  }

  corvane::updater::web::Https https() const {
    auto client = qarn_account::transport::PublicGet::create(
        "Orvek/0.6.2", qarn_account::transport::TestRoute{
                           cert_, fmt::format("{}:443:127.0.0.1:{}", update::kUpdateHost, server_->port())});
    EXPECT_TRUE(client) << client.error();
    return corvane::updater::web::Https(std::move(*client));
  }

  check::CheckResult run(const std::string& feed_url = update::feed_url()) {
    auto fetch = https();
    check::WebSource source{feed_url, update::parse_mac_web_feed, [] { return std::optional<std::string>(); },
                            [this](check::Feed feed, const fs::path& archive, const fs::path& folder) {
                              return corvane::updater::mac::stage(std::move(feed), archive, folder,
                                                                  signer_.public_hex());
                            }};
    return check::check_web_as(source, fetch, *update::parse_plain_version("0.6.2"), {}, std::nullopt,
                               {.setup_done = true}, updates());
  }

  fs::path updates() const { return dir_.path() / "updates"; }

  // A signed 0.7.0 bundle packed as the site serves it; gives its bytes.
  std::string signed_archive() {
    const auto app = updater_test::make_bundle(dir_.path() / "made", "0.7.0");
    updater_test::sign_bundle(app, signer_);
    const auto archive = dir_.path() / std::string(kArchiveName);
    updater_test::make_tar(archive, json::array({{{"tree", app.string()}, {"as", "Orvek.app"}}}));
    return updater_test::read_text(archive);
  }
  std::string feed_for(const std::string& archive, std::uint64_t size) const {
    return fmt::format(R"({{"version": "0.7.0", "file": "{}", "sha256": "{}", "size": {}}})", kArchiveName,
                       qarn_core::importer::sha_hex(archive), size);
  }

  qarn_test::TempDir dir_;
  updater_test::TestSigner signer_{7};
  fs::path cert_;
  std::unique_ptr<qarn_test::LoopbackHttps> server_;
  std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::vector<std::string> asked_;
};

TEST_F(UpdateSiteOverHttps, DownloadsExactlyTheStatedSizeAndStagesIt) {
  auto& log = corvane::testing::MemoryLog::install();
  const std::string archive = signed_archive();
  const std::string archive_path = "/orvek/download/" + std::string(kArchiveName);
  const std::string feed_path = "/orvek/linux/latest.json";

  serve(feed_path, feed_for(archive, archive.size() - 1));
  serve(archive_path, archive);
  auto over = run();
  ASSERT_TRUE(std::holds_alternative<check::Trouble>(over));
  EXPECT_EQ(std::get<check::Trouble>(over).text, "The download is larger than latest.json states.");
  EXPECT_FALSE(fs::exists(updates() / "0.7.0"));

  serve(feed_path, feed_for(archive + "x", archive.size() + 1));
  EXPECT_TRUE(std::holds_alternative<check::Quiet>(run()));
  EXPECT_FALSE(
      log.matching(fmt::format("update: the download stopped at {} of {} bytes", archive.size(), archive.size() + 1))
          .empty());
  EXPECT_FALSE(fs::exists(updates() / "0.7.0"));

  serve(feed_path, feed_for(archive, archive.size()));
  (void)asked();
  auto staged = run();
  auto* ready = std::get_if<check::Ready>(&staged);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(asked(), (std::vector<std::string>{feed_path, archive_path}));
  EXPECT_EQ(ready->app, updates() / "0.7.0" / "Orvek.app");
  EXPECT_TRUE(fs::is_regular_file(ready->app / "Contents/MacOS/corvane-engine"));

  serve(feed_path, R"({"version": "0.6.2", "file": "Orvek-0.6.2.app.tar.gz", "sha256": ")" + std::string(64, 'a') +
                       R"(", "size": 4})");
  EXPECT_TRUE(std::holds_alternative<check::UpToDate>(run()));
  EXPECT_EQ(asked(), std::vector<std::string>{feed_path});  // the feed only
}

TEST_F(UpdateSiteOverHttps, ReadsAFeedUpToItsLimitAndNothingElse) {
  auto& log = corvane::testing::MemoryLog::install();
  const std::string feed = R"({"version": "0.6.2", "file": "Orvek-0.6.2.app.tar.gz", "sha256": ")" +
                           std::string(64, 'a') + R"(", "size": 4})";
  const std::string padded = feed + std::string(update::kFeedLimit - feed.size(), ' ');
  serve("/orvek/linux/latest.json", padded);
  EXPECT_TRUE(std::holds_alternative<check::UpToDate>(run()));

  serve("/orvek/linux/latest.json", padded + " ");
  EXPECT_TRUE(std::holds_alternative<check::Quiet>(run()));
  EXPECT_TRUE(std::holds_alternative<check::Quiet>(
      run(fmt::format("https://{}/orvek/streamed/latest.json", update::kUpdateHost))));
  EXPECT_EQ(log.matching("update: the website's latest.json is larger than a feed can be").size(), 2u);

  EXPECT_TRUE(std::holds_alternative<check::Quiet>(
      run(fmt::format("https://{}/orvek/moved/latest.json", update::kUpdateHost))));
  EXPECT_FALSE(log.matching("update: the website was not reached: the website answered 301").empty());

  (void)asked();
  const auto with_port = fmt::format("https://{}:443/orvek/linux/latest.json", update::kUpdateHost);
  EXPECT_TRUE(std::holds_alternative<check::Quiet>(run(with_port)));
  EXPECT_FALSE(log.matching(fmt::format("update: the website was not reached: "
                                        "{} is not an update address",
                                        with_port))
                   .empty());
  EXPECT_TRUE(asked().empty());
}

}  // namespace
}  // namespace updater_download_test
