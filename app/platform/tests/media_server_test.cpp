// The media server as the web view's player meets it: over a loopback
// socket, with the requests written out by hand, so that what goes on the
// wire (a Host header of another name, a path with "..") is the test's own.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "../src/media_server.hpp"
#include "temp_dir.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

struct MediaReply {
  int status = 0;
  std::string head;
  std::string body;
};

// One request on a connection of its own; the server's whole answer.
MediaReply media_request(int port, const std::string& request) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MediaReply reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return reply;
  }
  for (std::size_t sent = 0; sent < request.size();) {
    const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string all;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  const auto end = all.find("\r\n\r\n");
  if (end == std::string::npos || all.size() < 12) return reply;
  reply.head = all.substr(0, end);
  reply.body = all.substr(end + 4);
  reply.status = std::stoi(all.substr(9, 3));
  return reply;
}

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    meetings_ = fs::canonical(dir_.path()) / "meetings";
    fs::create_directories(meetings_ / "01J");
    // Larger than one chunk the server reads, so the answer comes in parts.
    for (int i = 0; i < 300'000; ++i) mix_ += static_cast<char>('a' + i % 26);
    std::ofstream(meetings_ / "01J/mix.flac", std::ios::binary) << mix_;
    std::ofstream(meetings_.parent_path() / "corvane.db") << "secret";
    fs::create_symlink(meetings_.parent_path() / "corvane.db", meetings_ / "01J/link.flac");
    auto started = MediaServer::start([this] { return meetings_; });
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    const std::string& address = server_->address();
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
    const auto slash = address.find('/', 17);
    port_ = std::stoi(address.substr(17, slash - 17));
    host_ = address.substr(7, slash - 7);
    secret_ = address.substr(slash);
  }

  MediaReply get(const std::string& path, const std::string& more = "", const std::string& host = "") {
    return media_request(port_, "GET " + path + " HTTP/1.1\r\nHost: " + (host.empty() ? host_ : host) +
                               "\r\nConnection: close\r\n" + more + "\r\n");
  }

  std::string mix_path() const { return secret_ + meetings_.string() + "/01J/mix.flac"; }

  qarn_test::TempDir dir_;
  fs::path meetings_;
  std::string mix_;
  std::unique_ptr<MediaServer> server_;
  int port_ = 0;
  std::string host_;
  std::string secret_;
};

TEST_F(MediaServerTest, ServesAMeetingFileWholeAndInTheRangesThePlayerAsksFor) {
  const MediaReply whole = get(mix_path());
  EXPECT_EQ(whole.status, 200) << whole.head;
  EXPECT_EQ(whole.body, mix_);
  EXPECT_THAT(whole.head, HasSubstr("Accept-Ranges: bytes"));
  EXPECT_THAT(whole.head, HasSubstr("Content-Type: audio/flac"));
  EXPECT_THAT(whole.head, HasSubstr("Cache-Control: no-store"));

  const MediaReply middle = get(mix_path(), "Range: bytes=150000-\r\n");
  EXPECT_EQ(middle.status, 206) << middle.head;
  EXPECT_THAT(middle.head, HasSubstr("Content-Range: bytes 150000-299999/300000"));
  EXPECT_EQ(middle.body, mix_.substr(150000));

  const MediaReply tail = get(mix_path(), "Range: bytes=-4\r\n");
  EXPECT_EQ(tail.status, 206);
  EXPECT_EQ(tail.body, mix_.substr(299996));

  const MediaReply past = get(mix_path(), "Range: bytes=300000-\r\n");
  EXPECT_EQ(past.status, 416);
  EXPECT_THAT(past.head, HasSubstr("Content-Range: bytes */300000"));
  EXPECT_EQ(past.body, "");

  // A path written with an escape names the same file.
  EXPECT_EQ(get(secret_ + meetings_.string() + "/01J/m%69x.flac", "Range: bytes=0-3\r\n").body, "abcd");
}

TEST_F(MediaServerTest, RefusesAnythingOutsideTheMeetingsFolderOrWithoutTheAddressSecret) {
  const std::string base = secret_ + meetings_.string();
  for (const std::string& path : {base + "/../corvane.db", base + "/01J/%2e%2e/%2e%2e/corvane.db",
                                  base + "/01J/link.flac", base + "/01J/none.flac", base + "/01J",
                                  meetings_.string() + "/01J/mix.flac", "/wrong" + meetings_.string() + "/01J/mix.flac",
                                  secret_ + "x" + meetings_.string() + "/01J/mix.flac"}) {
    const MediaReply reply = get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_THAT(reply.body, ::testing::Not(HasSubstr("secret"))) << path;
  }
  // A page elsewhere whose name resolves to the loopback address.
  EXPECT_EQ(get(mix_path(), "", "rebound.example:" + std::to_string(port_)).status, 404);
  EXPECT_EQ(get(mix_path(), "", "localhost:" + std::to_string(port_)).status, 404);
  EXPECT_EQ(media_request(port_, "POST " + mix_path() + " HTTP/1.1\r\nHost: " + host_ +
                                "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")
                .status,
            405);
}

TEST(MediaServer, ServesNothingBeforeTheFolderIsKnown) {
  auto started = MediaServer::start([] { return fs::path(); });
  ASSERT_TRUE(started.has_value()) << started.error();
  const std::string& address = (*started)->address();
  const auto slash = address.find('/', 17);
  const MediaReply reply = media_request(std::stoi(address.substr(17, slash - 17)),
                               "GET " + address.substr(slash) + "/tmp/x.flac HTTP/1.1\r\nHost: " +
                                   address.substr(7, slash - 7) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.status, 404);
}

}  // namespace
}  // namespace corvane::platform
