// The real HTTPS fetcher against a loopback server with a certificate the
// test makes, serving an archive of a synthetic model under a test manifest.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sodium.h>

#include <fmt/core.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "corvane_engine/models/install.hpp"
#include "loopback_cert.hpp"
#include "synth_speech.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

namespace corvane_engine::models {
namespace {

using testing::file_text;
using testing::sha256_hex;

class LoopbackModelHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto certified = qarn_test::make_loopback_cert(root_);
    ASSERT_TRUE(certified) << certified.error();
    cert_ = certified->cert;
    key_ = certified->key;
    // A synthetic segmentation model packed the way the release host packs it.
    const auto src = root_ / "src";
    const auto top = src / "sherpa-onnx-pyannote-segmentation-3-0";
    std::filesystem::create_directories(top);
    const auto generated = qarn_test::generate_synth_models(root_ / "gen", "--only seg");
    ASSERT_TRUE(generated) << generated.error();
    std::filesystem::copy_file(root_ / "gen" / "pyannote-segmentation" / "model.onnx", top / "model.onnx");
    const auto packed = qarn_test::run_shell(fmt::format("tar -cjf {} -C {} sherpa-onnx-pyannote-segmentation-3-0",
                                                         qarn_test::shell_quoted(root_ / "seg.tar.bz2"),
                                                         qarn_test::shell_quoted(src)));
    ASSERT_TRUE(packed) << packed.error();
    archive_ = file_text(root_ / "seg.tar.bz2");
    changed_ = archive_;
    changed_[changed_.size() / 2] = static_cast<char>(changed_[changed_.size() / 2] ^ 0x01);

    server_ = std::make_unique<httplib::SSLServer>(cert_.c_str(), key_.c_str());
    server_->Get("/models/seg.tar.bz2", [this](const httplib::Request&, httplib::Response& res) {
      ++hits_;
      res.set_content(archive_, "application/octet-stream");
    });
    server_->Get("/models/short.tar.bz2", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(archive_.substr(0, archive_.size() - 1), "application/octet-stream");
    });
    server_->Get("/models/changed.tar.bz2", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(changed_, "application/octet-stream");
    });
    server_->Get("/models/endless", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        static const std::string block(65536, 'e');
        return sink.write(block.data(), block.size());  // never ends by itself
      });
    });
    server_->Get("/models/to-http", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://127.0.0.1:9/models/seg.tar.bz2");
    });
    server_->Get("/models/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // SetUp may have stopped before the server existed.
  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
  }

  std::string url(const std::string& path) const { return fmt::format("https://127.0.0.1:{}{}", port_, path); }

  Manifest manifest_for(const std::string& path, std::uint64_t size) const {
    Manifest m;
    m.models["pyannote-seg-3.0"] = Entry{url(path), sha256_hex(archive_), size, Format::TarBz2,
                                         "sherpa-onnx-pyannote-segmentation-3-0", std::nullopt, std::nullopt};
    return m;
  }

  Fetcher fetcher() const {
    return [this](const std::string& u, ByteSink& sink) { return download_with_ca(u, sink, cert_); };
  }

  qarn_test::TempDir dir_;
  const std::filesystem::path root_ = dir_.path();
  std::filesystem::path cert_, key_;
  std::string archive_;
  std::string changed_;  // the archive with one byte changed
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<int> hits_{0};
};

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
  std::ranges::sort(names);
  return names;
}

TEST_F(LoopbackModelHost, FullDownloadVerifiesUnpacksAndInstallsOnce) {
  const auto models = root_ / "models";
  auto m = manifest_for("/models/seg.tar.bz2", archive_.size());
  auto dir = ensure_from(m, "pyannote-seg-3.0", models, fetcher());
  ASSERT_TRUE(dir) << dir.error().chain();
  EXPECT_EQ(file_text(*dir / "model.onnx"), file_text(root_ / "gen" / "pyannote-segmentation" / "model.onnx"));
  EXPECT_EQ(file_text(*dir / ".ok"), sha256_hex(archive_)) << "the marker holds the verified digest";
  EXPECT_EQ(names_in(models), (std::vector<std::string>{"pyannote-seg-3.0", "pyannote-seg-3.0.lock"}))
      << "no download, staging or progress file is left";
  EXPECT_TRUE(ensure_from(m, "pyannote-seg-3.0", models, fetcher()));
  EXPECT_EQ(hits_.load(), 1) << "an installed model is not downloaded again";
}

// A download that is not exactly the pinned file, one byte short or with one
// byte changed, is refused with the digest of what arrived; nothing of it is
// installed and the partial file is gone.
TEST_F(LoopbackModelHost, ADownloadThatIsNotThePinnedFileIsRefusedLeavingNothing) {
  const struct {
    std::string name;
    std::string path;
    std::string served;
  } cases[] = {
      {"short", "/models/short.tar.bz2", archive_.substr(0, archive_.size() - 1)},
      {"changed", "/models/changed.tar.bz2", changed_},
  };
  for (const auto& c : cases) {
    const auto models = root_ / c.name;
    auto dir = ensure_from(manifest_for(c.path, archive_.size()), "pyannote-seg-3.0", models, fetcher());
    ASSERT_FALSE(dir) << c.name;
    EXPECT_EQ(dir.error().chain(),
              fmt::format("cannot install model pyannote-seg-3.0: checksum mismatch for pyannote-seg-3.0: expected "
                          "sha256 {} ({} bytes), got {} ({} bytes)",
                          sha256_hex(archive_), archive_.size(), sha256_hex(c.served), c.served.size()));
    EXPECT_EQ(names_in(models), std::vector<std::string>{"pyannote-seg-3.0.lock"}) << c.name;
  }
}

TEST_F(LoopbackModelHost, EndlessBodyIsCutOffPastTheExpectedSize) {
  auto dir = ensure_from(manifest_for("/models/endless", 1000), "pyannote-seg-3.0", root_ / "models", fetcher());
  ASSERT_FALSE(dir);
  EXPECT_TRUE(dir.error().chain().ends_with("(1001 bytes)")) << dir.error().chain();
}

TEST_F(LoopbackModelHost, RefusesPlainHttpRedirectsAndErrorStatuses) {
  struct Case {
    std::string url;
    std::string prefix;
  };
  const Case cases[] = {
      {fmt::format("http://127.0.0.1:{}/models/seg.tar.bz2", port_), "download of "},
      {url("/models/to-http"), "download of "},
      {url("/models/missing"), "download of "},
  };
  for (const auto& c : cases) {
    Manifest m = manifest_for("/", archive_.size());
    m.models.begin()->second.url = c.url;
    auto dir = ensure_from(m, "pyannote-seg-3.0", root_ / "models", fetcher());
    ASSERT_FALSE(dir) << c.url;
    EXPECT_EQ(dir.error().chain().rfind(fmt::format("cannot install model pyannote-seg-3.0: download of {} failed", c.url), 0),
              0u)
        << dir.error().chain();
    EXPECT_FALSE(std::filesystem::exists(root_ / "models" / "pyannote-seg-3.0.download"));
  }
}

TEST_F(LoopbackModelHost, UntrustedCertificateFails) {
  Fetcher system_trust = [](const std::string& u, ByteSink& sink) { return download(u, sink); };
  auto dir = ensure_from(manifest_for("/models/seg.tar.bz2", archive_.size()), "pyannote-seg-3.0", root_ / "models",
                         system_trust);
  ASSERT_FALSE(dir);
  EXPECT_NE(dir.error().chain().find("failed"), std::string::npos) << dir.error().chain();
}

}  // namespace
}  // namespace corvane_engine::models
