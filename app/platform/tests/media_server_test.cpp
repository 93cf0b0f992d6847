// The media server as the web view's player meets it: over a loopback
// socket, with the requests written out by hand, so that what goes on the
// wire (a Host header of another name, a path with "..") is the test's own.
#include "../src/media_server.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

// A connection to the server; -1 when it could not be made.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string &bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
}

// One request on a connection of its own; the server's whole answer.
MediaReply media_request(int port, const std::string &request) {
  MediaReply reply;
  const int fd = connect_to(port);
  if (fd < 0) return reply;
  send_all(fd, request);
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

// A path as the page writes it into the player's address: each part
// percent-encoded as encodeURIComponent does.
std::string encoded(const fs::path &path) {
  static constexpr std::string_view kKept = "-_.!~*'()/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path.string()) {
    if (std::isalnum(c) != 0 || kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The descriptors this process holds: the server's and the test's own.
std::size_t open_descriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Whether the server closed `fd` (the test's end of a connection) within
// `seconds`: a read that ends or fails rather than waits.
bool closed_by_server(int fd, int seconds) {
  pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::poll(&wait, 1, 100) <= 0) continue;
    char byte = 0;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
    if (n <= 0) return true;
  }
  return false;
}

class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A data folder whose name the address must encode, and decode once.
    meetings_ = fs::canonical(dir_.path()) / "data 100% été" / "meetings";
    fs::create_directories(meetings_ / "01J");
    // Larger than one chunk the server reads, so the answer comes in parts.
    for (int i = 0; i < 300'000; ++i) mix_ += static_cast<char>('a' + i % 26);
    std::ofstream(meetings_ / "01J/mix.flac", std::ios::binary) << mix_;
    std::ofstream(meetings_.parent_path() / "corvane.db") << "secret";
    fs::create_symlink(meetings_.parent_path() / "corvane.db", meetings_ / "01J/link.flac");
    // Small limits, so that the server's letting go is seen within seconds.
    auto started = MediaServer::start([this] { return meetings_; },
                                      {.answering = 4, .waiting = 4, .request = std::chrono::seconds(1)});
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    const std::string &address = server_->address();
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
    const auto slash = address.find('/', 17);
    port_ = std::stoi(address.substr(17, slash - 17));
    host_ = address.substr(7, slash - 7);
    secret_ = address.substr(slash);
  }

  MediaReply get(const std::string &path, const std::string &more = "", const std::string &host = "") {
    return media_request(port_, "GET " + path + " HTTP/1.1\r\nHost: " + (host.empty() ? host_ : host) +
                                    "\r\nConnection: close\r\n" + more + "\r\n");
  }

  std::string mix_path() const { return secret_ + encoded(meetings_) + "/01J/mix.flac"; }

  // The descriptors the server holds beyond `before`, once it has let go
  // of what it no longer needs (it closes a connection a moment after the
  // client does).
  std::size_t held_beyond(std::size_t before) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::size_t now = open_descriptors();
    while (now > before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      now = open_descriptors();
    }
    return now > before ? now - before : 0;
  }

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
  EXPECT_EQ(get(secret_ + encoded(meetings_) + "/01J/m%69x.flac", "Range: bytes=0-3\r\n").body, "abcd");
}

TEST_F(MediaServerTest, DecodesTheAddressOnce) {
  std::ofstream(meetings_ / "01J/a%41.flac") << "percent";
  std::ofstream(meetings_ / "01J/aA.flac") << "letter";
  const MediaReply reply = get(secret_ + encoded(meetings_ / "01J/a%41.flac"));
  EXPECT_EQ(reply.status, 200) << reply.head;
  EXPECT_EQ(reply.body, "percent");
}

TEST_F(MediaServerTest, AnswersOtherMethodsWithTheOneItAllows) {
  for (const std::string method : {"HEAD", "POST", "PUT", "DELETE", "OPTIONS"}) {
    const MediaReply reply = media_request(port_, method + " " + mix_path() + " HTTP/1.1\r\nHost: " + host_ +
                                                      "\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbody");
    EXPECT_EQ(reply.status, 405) << method;
    EXPECT_THAT(reply.head, HasSubstr("Allow: GET")) << method;
    EXPECT_EQ(reply.body, "") << method;
  }
}

// Any program of the machine may connect: whatever it sends, or leaves
// unsent, the server lets go of each connection, and never holds more than
// a few at once.
TEST_F(MediaServerTest, LetsGoOfEveryConnectionWhateverTheClientSends) {
  ASSERT_EQ(get(mix_path(), "Range: bytes=0-3\r\n").body, "abcd");
  const std::size_t before = open_descriptors();
  struct Kind {
    const char *what;
    std::string sent;
    bool reads_answer;
  };
  const std::string keep_alive = "\r\nConnection: keep-alive\r\n\r\n";
  for (const Kind &kind : std::vector<Kind>{
           {"a keep-alive request the client closes", "GET /anything HTTP/1.1\r\nHost: " + host_ + keep_alive, true},
           {"a file on a keep-alive connection",
            "GET " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\nRange: bytes=0-3" + keep_alive, true},
           {"another host", "GET " + mix_path() + " HTTP/1.1\r\nHost: rebound.example" + keep_alive, true},
           {"no secret", "GET " + encoded(meetings_) + "/01J/mix.flac HTTP/1.1\r\nHost: " + host_ + keep_alive, true},
           {"half a request", "GET " + mix_path() + " HTTP/1.1\r\nHo", false},
           {"nothing", "", false},
       }) {
    for (int i = 0; i < 50; ++i) {
      const int fd = connect_to(port_);
      ASSERT_GE(fd, 0) << kind.what;
      send_all(fd, kind.sent);
      if (kind.reads_answer) {
        char answer[4096];
        EXPECT_GT(::recv(fd, answer, sizeof answer, 0), 0) << kind.what;
      }
      ::close(fd);
    }
    EXPECT_LE(held_beyond(before), 2u) << kind.what;
  }

  // Connections that stay silent, or stop half-way through a request, are
  // closed within seconds, and only a few are held at once.
  // Beyond the connections answered and waiting, the kernel's backlog holds
  // the rest, which the server takes on as it lets go of the first.
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) {
    const int fd = connect_to(port_);
    ASSERT_GE(fd, 0);
    if (i % 2 == 1) send_all(fd, "GET " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\n");
    silent.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(open_descriptors(), before + silent.size() + 4 + 4 + 1);
  for (const int fd : silent) {
    EXPECT_TRUE(closed_by_server(fd, 20));
    ::close(fd);
  }
  EXPECT_LE(held_beyond(before), 2u);
  EXPECT_EQ(get(mix_path(), "Range: bytes=0-3\r\n").body, "abcd");
}

TEST_F(MediaServerTest, RefusesAnythingOutsideTheMeetingsFolderOrWithoutTheAddressSecret) {
  const std::string base = secret_ + encoded(meetings_);
  for (const std::string &path :
       {base + "/../corvane.db", base + "/01J/%2e%2e/%2e%2e/corvane.db", base + "/01J/link.flac",
        base + "/01J/none.flac", base + "/01J", encoded(meetings_) + "/01J/mix.flac",
        "/wrong" + encoded(meetings_) + "/01J/mix.flac", secret_ + "x" + encoded(meetings_) + "/01J/mix.flac"}) {
    const MediaReply reply = get(path);
    EXPECT_EQ(reply.status, 404) << path;
    EXPECT_THAT(reply.body, ::testing::Not(HasSubstr("secret"))) << path;
  }
  // A page elsewhere whose name resolves to the loopback address.
  EXPECT_EQ(get(mix_path(), "", "rebound.example:" + std::to_string(port_)).status, 404);
  EXPECT_EQ(get(mix_path(), "", "localhost:" + std::to_string(port_)).status, 404);
}

TEST(MediaServer, ServesNothingBeforeTheFolderIsKnown) {
  auto started = MediaServer::start([] { return fs::path(); });
  ASSERT_TRUE(started.has_value()) << started.error();
  const std::string &address = (*started)->address();
  const auto slash = address.find('/', 17);
  const MediaReply reply =
      media_request(std::stoi(address.substr(17, slash - 17)),
                    "GET " + address.substr(slash) + "/tmp/x.flac HTTP/1.1\r\nHost: " + address.substr(7, slash - 7) +
                        "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.status, 404);
}

}  // namespace
}  // namespace corvane::platform
