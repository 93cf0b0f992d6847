// The self-update road through the real program: the test build of the
// program, installed by `cmake --install` as a 0.6.2 Orvek.app, finds a 0.7.0
// signed with the road's test key on a loopback HTTPS server standing in for
// the update site; Check now in the page makes it ready, Install now swaps it
// in and quits, the after-update helper starts 0.7.0 hidden, and 0.7.0 says
// "Updated to 0.7.0" and removes the old version kept beside it.
#include <gtest/gtest.h>

#include <mutex>

#include "desktop_sandbox.hpp"
#include "loopback_https.hpp"
#include "qarn_core/update/feed.hpp"
#include "qarn_core/update/update_state.hpp"
#include "updater_test_support.hpp"

namespace corvane::testing {
namespace update_roads_test {

constexpr std::string_view kRoadArchive = "Orvek-0.7.0.app.tar.gz";

// The update site on loopback: the feed and the one archive it names.
class RoadSite {
 public:
  RoadSite(const fs::path& dir, std::string feed, std::string archive)
      : feed_(std::move(feed)), archive_(std::move(archive)) {
    auto certified = qarn_test::make_loopback_cert(dir, qarn_core::update::kUpdateHost);
    if (!certified) {
      ADD_FAILURE() << certified.error();
      return;
    }
    cert_ = certified->cert;
    server_ = std::make_unique<qarn_test::LoopbackHttps>(*certified);
    server_->routes().Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      asked_.push_back(request.path);
      if (request.path == qarn_core::update::kLinuxFeedPath) return response.set_content(feed_, "application/json");
      if (request.path == std::string(qarn_core::update::kDownloadPath) + std::string(kRoadArchive))
        return response.set_content(archive_, "application/gzip");
      response.status = 404;
    });
    port_ = server_->start();
  }
  ~RoadSite() {
    if (server_) server_->stop();
  }

  // The environment that points the test build at this server.
  std::string environment() const {
    return fmt::format("CORVANE_ROAD_UPDATE_ROUTE={}:443:127.0.0.1:{} CORVANE_ROAD_UPDATE_CA={}",
                       qarn_core::update::kUpdateHost, port_, cert_.string());
  }
  bool serving() const { return port_ > 0; }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::string feed_, archive_;
  fs::path cert_;
  std::unique_ptr<qarn_test::LoopbackHttps> server_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

// `installed` in the file made to say `version` in its place.
void restate(const fs::path& file, const std::string& installed, const std::string& version) {
  std::string text = file_text(file);
  const auto at = text.find(installed);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, installed.size(), version);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The installed bundle made to say `version`: its Info.plist, and the
// metainfo that software centres read through the link beside the bundle.
void restate_version(const fs::path& app, const std::string& version) {
  restate(app / "Contents" / "Info.plist", "<string>0.6.2</string>", "<string>" + version + "</string>");
  restate(app / "Contents" / "Resources" / "com.tallowby.corvane.metainfo.xml", "<release version=\"0.6.2\"",
          "<release version=\"" + version + "\"");
}

TEST(UpdateRoads, CheckNowAndInstallNowPutTheNewVersionInPlaceAndItSaysSo) {
  Sandbox box;
  const auto apps = box.root() / "apps";
  ASSERT_EQ(box.run("cmake --install '" + qarn_test::binary_dir().string() +
                    "' --component update-road --strip --prefix '" + apps.string() + "'"),
            0)
      << file_text(box.out() / "run.log");
  const auto bundle = apps / "lib" / "Orvek.app";
  const auto program = bundle / "Contents" / "MacOS" / "corvane";
  ASSERT_TRUE(fs::is_regular_file(program));
  EXPECT_NE(file_text(bundle / "Contents" / "Info.plist").find("<string>0.6.2</string>"), std::string::npos);

  // 0.7.0: the same test build, its Info.plist saying 0.7.0, signed with the
  // key the test build trusts.
  const updater_test::TestSigner signer(101);
  ASSERT_EQ(signer.public_hex(), CORVANE_ROAD_SIGNING_KEY);
  const auto made = box.root() / "made" / "Orvek.app";
  fs::create_directories(made.parent_path());
  fs::copy(bundle, made, fs::copy_options::recursive);
  restate_version(made, "0.7.0");
  updater_test::sign_bundle(made, signer);
  const auto archive = box.root() / std::string(kRoadArchive);
  updater_test::make_tar(archive, nlohmann::json::array({{{"tree", made.string()}, {"as", "Orvek.app"}}}));
  const std::string archive_bytes = updater_test::read_text(archive);
  const std::string feed = fmt::format(R"({{"version": "0.7.0", "file": "{}", "sha256": "{}", "size": {}}})",
                                       kRoadArchive, qarn_core::importer::sha_hex(archive_bytes),
                                       archive_bytes.size());
  RoadSite site(box.root(), feed, archive_bytes);
  ASSERT_TRUE(site.serving());

  static const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / "update_session.sh";
  EXPECT_EQ(box.run_in_session("env " + site.environment() + " " + script.string() + " " + program.string() + " " +
                                   box.out().string(),
                               280),
            0)
      << file_text(box.out() / "run.log");
  const std::string log = file_text(box.data() / "logs" / "app.log");
  EXPECT_EQ(file_text(box.out() / "problems"), "") << log << file_text(box.out() / "page.txt");
  EXPECT_EQ(file_text(box.out() / "exit.rc"), "0\n");

  EXPECT_EQ(site.asked(), (std::vector<std::string>{std::string(qarn_core::update::kLinuxFeedPath),
                                                    std::string(qarn_core::update::kDownloadPath) +
                                                        std::string(kRoadArchive)}));
  // The old version was kept beside the app until 0.7.0 started.
  const auto backup = apps / "lib" / ".Orvek.app.update-backup";
  EXPECT_NE(log.find(fmt::format("update: 0.7.0 is in place at {}; the old app is at {} until the next start",
                                 bundle.string(), backup.string())),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("update: removed " + backup.string()), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(fs::symlink_status(backup)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(apps / "lib" / ".Orvek.app.update-new")));
  EXPECT_NE(file_text(bundle / "Contents" / "Info.plist").find("<string>0.7.0</string>"), std::string::npos);
  // The desktop's files beside the bundle are still true: the launcher entry
  // starts bin/corvane, the link into the new bundle, and the metainfo tells
  // of the new version.
  const auto entry = file_text(apps / "share" / "applications" / "com.tallowby.corvane.desktop");
  EXPECT_NE(entry.find("\nExec=" + (apps / "bin" / "corvane").string() + "\n"), std::string::npos) << entry;
  EXPECT_EQ(fs::canonical(apps / "bin" / "corvane"), fs::canonical(program));
  EXPECT_NE(file_text(apps / "share" / "metainfo" / "com.tallowby.corvane.metainfo.xml")
                .find("<release version=\"0.7.0\""),
            std::string::npos);
  EXPECT_EQ(qarn_core::update::UpdateState::load(box.data() / "update-state.json"), qarn_core::update::UpdateState{});
  EXPECT_FALSE(fs::exists(box.data() / "updates"));
  EXPECT_NE(file_text(box.out() / "notifications.log").find(R"("Orvek" "Updated to 0.7.0")"), std::string::npos)
      << file_text(box.out() / "notifications.log");
}

}  // namespace update_roads_test
}  // namespace corvane::testing
