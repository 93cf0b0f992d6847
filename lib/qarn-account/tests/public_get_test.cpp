// The plain GET client against a loopback TLS server with a certificate the
// test makes, reached through the test-only mapping of a host's port 443.
#include <gtest/gtest.h>

#include <fmt/core.h>

#include "loopback_https.hpp"
#include "qarn_account/transport/public_get.hpp"
#include "temp_dir.hpp"

namespace public_get_test {
namespace {

using qarn_account::transport::GetError;
using qarn_account::transport::PublicGet;
using qarn_account::transport::TestRoute;

class PublicGetServer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto certified = qarn_test::make_loopback_cert(dir_.path());
    ASSERT_TRUE(certified) << certified.error();
    cert_ = certified->cert;
    server_ = std::make_unique<qarn_test::LoopbackHttps>(*certified);
    server_->routes().Get("/ten", [this](const httplib::Request& req, httplib::Response& res) {
      agent_ = req.get_header_value("User-Agent");
      res.set_content("0123456789", "application/octet-stream");
    });
    server_->routes().Get("/streamed", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
        if (offset >= 30) {
          sink.done();
          return true;
        }
        return sink.write("0123456789", 10);
      });
    });
    server_->routes().Get("/moved",
                          [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ten", 301); });
    ASSERT_GT(server_->start(), 0);
  }
  // Before the members its routes use go.
  void TearDown() override {
    if (server_) server_->stop();
  }

  PublicGet client() const {
    auto made =
        PublicGet::create("Orvek/0.6.2", TestRoute{cert_, fmt::format("localhost:443:127.0.0.1:{}", server_->port())});
    EXPECT_TRUE(made);
    return *made;
  }

  qarn_support::Result<std::uint64_t, GetError> fetch(const std::string& path, std::uint64_t limit,
                                                      std::string& body) const {
    return client().get("https://localhost" + path, 20, limit, [&](std::string_view piece) {
      body += piece;
      return std::optional<std::string>();
    });
  }

  qarn_test::TempDir dir_;
  std::filesystem::path cert_;
  std::unique_ptr<qarn_test::LoopbackHttps> server_;
  std::string agent_;
};

TEST_F(PublicGetServer, ReadsAWholeAnswerUpToTheLimit) {
  std::string body;
  auto got = fetch("/ten", 10, body);
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(*got, 10u);
  EXPECT_EQ(body, "0123456789");
  EXPECT_EQ(agent_, "Orvek/0.6.2");
}

TEST_F(PublicGetServer, StopsAnswersOverTheLimit) {
  std::string stated, streamed;
  auto by_length = fetch("/ten", 9, stated);
  ASSERT_FALSE(by_length);
  EXPECT_EQ(by_length.error().kind, GetError::Kind::TooBig);
  EXPECT_EQ(stated, "");  // refused before any byte
  auto by_body = fetch("/streamed", 25, streamed);
  ASSERT_FALSE(by_body);
  EXPECT_EQ(by_body.error().kind, GetError::Kind::TooBig);
  EXPECT_EQ(streamed, "01234567890123456789");  // the piece past the limit is not written
}

TEST_F(PublicGetServer, RefusesRedirectsWriterFailuresAndUntrustedPeers) {
  std::string body;
  auto moved = fetch("/moved", 100, body);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().kind, GetError::Kind::UnexpectedStatus);
  EXPECT_EQ(moved.error().status, 301);
  EXPECT_EQ(body, "");

  auto refused = client().get("https://localhost/ten", 20, 100,
                              [](std::string_view) { return std::optional<std::string>("disk full"); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, GetError::Kind::WriterFailed);
  EXPECT_EQ(refused.error().text, "disk full");

  auto untrusting = PublicGet::create(
      "Orvek/0.6.2",
      TestRoute{dir_.path() / "missing.pem", fmt::format("localhost:443:127.0.0.1:{}", server_->port())});
  ASSERT_TRUE(untrusting);
  auto failed = untrusting->get("https://localhost/ten", 20, 100, [](std::string_view) { return std::nullopt; });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, GetError::Kind::RequestFailed);
  EXPECT_EQ(failed.error().text.find("https://localhost/ten"), std::string::npos);
}

}  // namespace
}  // namespace public_get_test
