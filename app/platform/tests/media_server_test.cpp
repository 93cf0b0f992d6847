// The media server as the web view's player meets it: over a loopback
// socket, with the requests written out by hand, so that what goes on the
// wire (a Host header of another name, a path with "..") is the test's own.
#include "../src/media_server.hpp"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "app_test_support.hpp"
#include "corvane/shell/seek_table_notes.hpp"
#include "corvane/shell/seek_tables.hpp"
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

// A connection to the server; -1 when it could not be made. A receive
// buffer of `receive_bytes` (0: the kernel's) keeps an answer the test does
// not read under way.
int connect_to(int port, int receive_bytes = 0) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // A server that never answers fails the test rather than holding it.
  const timeval patience{.tv_sec = 20, .tv_usec = 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  if (receive_bytes > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_bytes, sizeof receive_bytes);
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

// Where a server's address says it is: the port, the Host it wants and the
// secret path ("/<secret>").
struct Where {
  int port = 0;
  std::string host;
  std::string secret;
};

Where where(const std::string &address) {
  const auto slash = address.find('/', 17);
  return {.port = std::stoi(address.substr(17, slash - 17)),
          .host = address.substr(7, slash - 7),
          .secret = address.substr(slash)};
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

// The process's sockets whose own end is the loopback `port`: the server's
// listening socket (`connected` false) or its ends of connections.
std::vector<int> server_sockets(int port, bool connected) {
  std::vector<int> found;
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::stoi(entry.path().filename().string());
    sockaddr_in own{};
    socklen_t size = sizeof own;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &size) != 0 || own.sin_family != AF_INET ||
        ntohs(own.sin_port) != port)
      continue;
    sockaddr_in peer{};
    size = sizeof peer;
    if ((::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) == 0) == connected) found.push_back(fd);
  }
  return found;
}

// The port of a socket's own end (`own`) or of its far end.
int port_of(int fd, bool own) {
  sockaddr_in end{};
  socklen_t size = sizeof end;
  const int got = own ? ::getsockname(fd, reinterpret_cast<sockaddr *>(&end), &size)
                      : ::getpeername(fd, reinterpret_cast<sockaddr *>(&end), &size);
  return got == 0 ? ntohs(end.sin_port) : -1;
}

// The clients' ports of the connections the server on `port` holds.
std::vector<int> held_clients(int port) {
  std::vector<int> clients;
  for (const int fd : server_sockets(port, true))
    if (const int client = port_of(fd, false); client >= 0) clients.push_back(client);
  return clients;
}

// Every answer the server writes on `fd` until it closes the connection or
// `seconds` pass, as one text.
std::string read_until_closed(int fd, int seconds) {
  std::string all;
  pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (::poll(&wait, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n <= 0) return all;
    all.append(buffer, static_cast<std::size_t>(n));
  }
  return all + "(still open)";
}

// Whether the server closed `fd` (the test's end of a connection) within
// `seconds`: a read that ends or fails rather than waits.
bool closed_by_server(int fd, int seconds) { return !read_until_closed(fd, seconds).ends_with("(still open)"); }

// What the server sent on `fd` up to the end of an answer's head; shorter
// when the connection ended first.
std::string read_head(int fd) {
  std::string head;
  char byte = 0;
  while (!head.ends_with("\r\n\r\n") && ::recv(fd, &byte, 1, 0) == 1) head += byte;
  return head;
}

// How many body bytes of an answer come on `fd`, up to `wanted`: fewer when
// the connection ends first.
std::uint64_t body_bytes(int fd, std::uint64_t wanted) {
  std::uint64_t got = 0;
  std::vector<char> buffer(1 << 16);
  for (ssize_t n; got < wanted && (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;)
    got += static_cast<std::uint64_t>(n);
  return got;
}

// The refused requests the log's lines count ("a request", "3 requests").
std::size_t refused_requests(const std::vector<std::string> &lines) {
  std::size_t count = 0;
  for (const std::string &line : lines) {
    const auto at = line.find("media: refused ");
    if (at == std::string::npos) continue;
    const std::string said = line.substr(at + 15);
    count += said.starts_with("a request") ? 1 : std::stoul(said);
  }
  return count;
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
    auto started = MediaServer::start([this] { return meetings_; }, {.connections = 8, .request = std::chrono::seconds(1)});
    ASSERT_TRUE(started.has_value()) << started.error();
    server_ = std::move(*started);
    const std::string &address = server_->address();
    ASSERT_TRUE(address.starts_with("http://127.0.0.1:")) << address;
    const Where at = where(address);
    port_ = at.port;
    host_ = at.host;
    secret_ = at.secret;
  }

  MediaReply get(const std::string &path, const std::string &more = "", const std::string &host = "") {
    return media_request(port_, "GET " + path + " HTTP/1.1\r\nHost: " + (host.empty() ? host_ : host) +
                                    "\r\nConnection: close\r\n" + more + "\r\n");
  }

  std::string mix_path() const { return secret_ + encoded(meetings_) + "/01J/mix.flac"; }

  // A server of two places, whose connections may wait a minute for a
  // request, beside "long.flac": more than the sockets' buffers hold, so an
  // answer the test does not read stays under way.
  static constexpr std::uint64_t kLong = 32 << 20;
  std::unique_ptr<MediaServer> two_places_and_a_long_file() {
    std::ofstream(meetings_ / "01J/long.flac").close();
    fs::resize_file(meetings_ / "01J/long.flac", kLong);
    auto started = MediaServer::start([this] { return meetings_; },
                                      {.connections = 2, .request = std::chrono::seconds(60), .bytes_per_second = 0});
    EXPECT_TRUE(started.has_value()) << started.error();
    return started ? std::move(*started) : nullptr;
  }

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
  // Methods are case-sensitive: "get" is another method, not GET.
  for (const std::string method : {"HEAD", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "TRACE", "get", "BREW"}) {
    const MediaReply reply = media_request(port_, method + " " + mix_path() + " HTTP/1.1\r\nHost: " + host_ +
                                                      "\r\nConnection: close\r\nContent-Length: 4\r\n\r\nbody");
    EXPECT_EQ(reply.status, 405) << method;
    EXPECT_THAT(reply.head, HasSubstr("Allow: GET")) << method;
    EXPECT_EQ(reply.body, "") << method;
  }
}

// The server reads Range itself, once: a header it cannot read is no Range
// (the whole file), and a last byte past the end is the end.
TEST_F(MediaServerTest, ReadsEveryRangeHeaderOneWay) {
  const std::string whole = "200 bytes 0-299999";
  const struct {
    std::string header;
    std::string expected;  // status, then Content-Range
  } cases[] = {
      {"garbage", whole},
      {"items=0-9", whole},
      {"bytes=99-0", whole},
      {"bytes=", whole},
      {"bytes=0-1,5-6", whole},
      {"bytes=0-18446744073709551616", whole},
      {"BYTES=0-9", "206 bytes 0-9/300000"},
      {"bytes= 0 - 9 ", "206 bytes 0-9/300000"},
      {"bytes=0-18446744073709551615", "206 bytes 0-299999/300000"},
      {"bytes=299990-999999", "206 bytes 299990-299999/300000"},
      {"bytes=300000-", "416 bytes */300000"},
  };
  for (const auto &c : cases) {
    const MediaReply reply = get(mix_path(), "Range: " + c.header + "\r\n");
    const auto range = reply.head.find("Content-Range: ");
    const std::string seen =
        std::to_string(reply.status) + " " +
        (range == std::string::npos ? "bytes 0-" + std::to_string(reply.body.size() - 1)
                                    : reply.head.substr(range + 15, reply.head.find("\r\n", range) - range - 15));
    EXPECT_EQ(seen, c.expected) << c.header;
    if (reply.status == 200) {
      EXPECT_EQ(reply.body, mix_) << c.header;
    }
  }
  // Two Range headers are not one range either.
  const MediaReply twice = get(mix_path(), "Range: bytes=0-9\r\nRange: bytes=20-29\r\n");
  EXPECT_EQ(twice.status, 200);
  EXPECT_EQ(twice.body, mix_);
}

// The listening socket is the server's alone: no other program of the user
// shares its port, and neither it nor a connection is handed to a child.
TEST_F(MediaServerTest, KeepsItsPortAndItsSocketsToItself) {
  for (const int reuse_port : {0, 1}) {
    const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(other, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (reuse_port) ::setsockopt(other, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
    sockaddr_in same{};
    same.sin_family = AF_INET;
    same.sin_port = htons(static_cast<uint16_t>(port_));
    same.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(other, reinterpret_cast<sockaddr *>(&same), sizeof same), 0) << "SO_REUSEPORT " << reuse_port;
    ::close(other);
  }

  const int client = connect_to(port_);
  ASSERT_GE(client, 0);
  send_all(client, "GET " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\nRange: bytes=0-3\r\n\r\n");
  char answer[4096];
  ASSERT_GT(::recv(client, answer, sizeof answer, 0), 0);
  const auto listening = server_sockets(port_, false);
  const auto accepted = server_sockets(port_, true);
  ASSERT_EQ(listening.size(), 1u);
  ASSERT_EQ(accepted.size(), 1u);
  for (const int fd : {listening[0], accepted[0]}) EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
  ::close(client);
}

// A refused request ends its connection: what else the client sent on it
// is not answered.
TEST_F(MediaServerTest, ClosesTheConnectionOfARefusedRequest) {
  for (const std::string &refused :
       {"GET /no-secret HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n",
        "GET " + mix_path() + " HTTP/1.1\r\nHost: rebound.example\r\n\r\n",
        "PUT " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n", std::string("GET / HTTP/9\r\n\r\n")}) {
    const int fd = connect_to(port_);
    ASSERT_GE(fd, 0);
    send_all(fd, refused + "GET " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\nRange: bytes=0-3\r\n\r\n");
    const std::string answers = read_until_closed(fd, 5);
    ::close(fd);
    EXPECT_THAT(answers, HasSubstr("Connection: close")) << refused;
    EXPECT_THAT(answers, ::testing::Not(HasSubstr("abcd"))) << refused;
    EXPECT_THAT(answers, ::testing::Not(HasSubstr("still open"))) << refused;
  }
  // The player's own requests share one connection.
  const int fd = connect_to(port_);
  const std::string two = "GET " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\nRange: bytes=0-3\r\n\r\n";
  send_all(fd, two + two);
  std::string answers;
  while (answers.find("abcd", answers.find("abcd") + 1) == std::string::npos) {
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0) << answers;
    answers.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
}

// However slowly the bytes of a head come, the whole of it is due within
// the limit: the first head of a connection, and each after an answer.
TEST_F(MediaServerTest, ClosesAConnectionThatDripsItsRequest) {
  for (const bool after_an_answer : {false, true}) {
    const int fd = connect_to(port_);
    ASSERT_GE(fd, 0);
    const std::string head = "GET " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\n";
    if (after_an_answer) {
      send_all(fd, head + "Range: bytes=0-3\r\n\r\n");
      ASSERT_THAT(read_head(fd), HasSubstr("206"));
      ASSERT_EQ(body_bytes(fd, 4), 4u);
    }
    send_all(fd, head + "X-a: ");
    // A byte every tenth of a second, against a limit of a second.
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {
      pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
      char byte = 0;
      closed = (::poll(&ready, 1, 0) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0) ||
               ::send(fd, "a", 1, MSG_NOSIGNAL) < 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::close(fd);
    EXPECT_TRUE(closed) << "ten seconds of a byte every tenth of a second"
                        << (after_an_answer ? ", after an answer" : "");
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
  // closed within seconds, and only a few are held at once: looked at until
  // the server has taken the last, however its turns fall on a busy
  // machine, it holds no more than its bound and the one it makes room for.
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) {
    const int fd = connect_to(port_);
    ASSERT_GE(fd, 0);
    if (i % 2 == 1) send_all(fd, "GET " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\n");
    silent.push_back(fd);
  }
  std::size_t most_held = 0;
  const int last = port_of(silent.back(), true);
  for (const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       std::chrono::steady_clock::now() < give_up;) {
    const std::vector<int> held = held_clients(port_);
    most_held = std::max(most_held, held.size());
    if (std::ranges::find(held, last) != held.end()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_LE(most_held, 8u + 1);
  for (const int fd : silent) {
    EXPECT_TRUE(closed_by_server(fd, 20));
    ::close(fd);
  }
  EXPECT_LE(held_beyond(before), 2u);
  EXPECT_EQ(get(mix_path(), "Range: bytes=0-3\r\n").body, "abcd");
}

// However many connections the program's own user holds open, silent or
// half-way through a head, the player's request is answered at once, and
// the server holds no more of them than its bound.
TEST_F(MediaServerTest, AnswersThePlayerWhateverElseIsHeld) {
  // A long limit, so that no held connection goes by its clock.
  auto started = MediaServer::start([this] { return meetings_; },
                                    {.connections = 16, .request = std::chrono::seconds(60)});
  ASSERT_TRUE(started.has_value()) << started.error();
  const Where at = where((*started)->address());
  const std::string asked = "GET " + at.secret + encoded(meetings_) + "/01J/mix.flac HTTP/1.1\r\nHost: " + at.host;
  const std::size_t before = open_descriptors();
  std::vector<int> held;
  for (int i = 0; i < 100; ++i) {
    const int fd = connect_to(at.port);
    ASSERT_GE(fd, 0);
    if (i % 2 == 1) send_all(fd, asked + "\r\nX-a: ");
    held.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (int i = 0; i < 3; ++i) {
    const auto asked_at = std::chrono::steady_clock::now();
    EXPECT_EQ(media_request(at.port, asked + "\r\nConnection: close\r\nRange: bytes=0-3\r\n\r\n").body, "abcd");
    EXPECT_LT(std::chrono::steady_clock::now() - asked_at, std::chrono::seconds(10));
  }
  EXPECT_LE(open_descriptors(), before + held.size() + 16 + 2);
  for (const int fd : held) ::close(fd);
}

// A connection the player reads an answer on, or will once it plays on
// after a pause, is never closed to make room: the oldest one waiting for a
// request goes instead, and when every one held is being answered, the new
// connection is refused, and counted.
TEST_F(MediaServerTest, NeverClosesAConnectionBeingAnsweredToMakeRoom) {
  auto &log = testing::MemoryLog::install();
  const auto server = two_places_and_a_long_file();
  ASSERT_TRUE(server);
  const Where at = where(server->address());
  const std::string asked =
      "GET " + at.secret + encoded(meetings_) + "/01J/long.flac HTTP/1.1\r\nHost: " + at.host + "\r\n\r\n";
  const auto start_answer = [&](int fd) {
    send_all(fd, asked);
    return read_head(fd).starts_with("HTTP/1.1 200");
  };

  const int playing = connect_to(at.port, 4096);
  ASSERT_TRUE(start_answer(playing));
  const int waiting = connect_to(at.port);
  const int newer = connect_to(at.port, 4096);
  EXPECT_TRUE(closed_by_server(waiting, 20)) << "the waiting connection was kept";
  ASSERT_TRUE(start_answer(newer));
  const int crowded = connect_to(at.port);
  EXPECT_TRUE(closed_by_server(crowded, 20)) << "a connection beyond the bound was taken";
  EXPECT_THAT(log.matching("media: refused"), ::testing::Contains(HasSubstr("a connection beyond the limit")));

  for (const int fd : {playing, newer}) {
    const int roomy = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &roomy, sizeof roomy);
    EXPECT_EQ(body_bytes(fd, kLong), kLong) << (fd == playing ? "the first answer" : "the newer answer");
  }
  for (const int fd : {playing, waiting, newer, crowded}) ::close(fd);
}

// An answer whose client has gone (on a busy machine the answer waits for
// the disk after its head, and the client, having read that, closes) holds
// no place: a new connection takes it, while an answer to a client that is
// still there goes on.
TEST_F(MediaServerTest, GivesThePlaceOfAConnectionWhoseClientHasGoneToANewOne) {
  const auto server = two_places_and_a_long_file();
  ASSERT_TRUE(server);
  const Where at = where(server->address());
  const std::string head = "GET " + at.secret + encoded(meetings_) + "/01J/";
  const std::string host = " HTTP/1.1\r\nHost: " + at.host + "\r\n";

  // Two answers under way, neither read: the client of the first goes.
  const int gone = connect_to(at.port, 4096);
  const int there = connect_to(at.port, 4096);
  for (const int fd : {gone, there}) {
    send_all(fd, head + "long.flac" + host + "\r\n");
    ASSERT_THAT(read_head(fd), HasSubstr("200"));
  }
  ::shutdown(gone, SHUT_WR);

  const int newer = connect_to(at.port);
  send_all(newer, head + "mix.flac" + host + "Range: bytes=0-3\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(read_head(newer), HasSubstr("206")) << "the new connection was refused";
  EXPECT_EQ(body_bytes(newer, 4), 4u);
  const int roomy = 1 << 20;
  ::setsockopt(there, SOL_SOCKET, SO_RCVBUF, &roomy, sizeof roomy);
  EXPECT_EQ(body_bytes(there, kLong), kLong) << "the answer to a client still there was cut";
  for (const int fd : {gone, there, newer}) ::close(fd);
}

// The engine's network side reads an answer as fast as it comes until the
// player lets go of it, far past what the player keeps: past its first part,
// an answer comes at the pace the limits set, from where a range starts.
TEST_F(MediaServerTest, SendsAnAnswerPastItsFirstPartAtItsPace) {
  constexpr std::uint64_t kBurst = 256 << 10;
  constexpr std::uint64_t kRate = 1 << 20;
  std::ofstream(meetings_ / "01J/long.flac").close();
  fs::resize_file(meetings_ / "01J/long.flac", 4 << 20);
  auto started = MediaServer::start([this] { return meetings_; }, {.burst_bytes = kBurst, .bytes_per_second = kRate});
  ASSERT_TRUE(started.has_value()) << started.error();
  const Where at = where((*started)->address());
  const int fd = connect_to(at.port);
  const auto asked_at = std::chrono::steady_clock::now();
  send_all(fd, "GET " + at.secret + encoded(meetings_) + "/01J/long.flac HTTP/1.1\r\nHost: " + at.host +
                   "\r\nRange: bytes=1048576-\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(read_head(fd).starts_with("HTTP/1.1 206"));
  // Two seconds' worth past the first part, its last chunk due after 1.75 s:
  // a slower machine only takes longer.
  EXPECT_EQ(body_bytes(fd, kBurst + 2 * kRate), kBurst + 2 * kRate);
  EXPECT_GE(std::chrono::steady_clock::now() - asked_at, std::chrono::milliseconds(1500));
  ::close(fd);
}

// The program's own pace keeps a recording fed at double speed (32 kB a
// second at most), and no more: the player opens an answer at every seek
// and reads ahead on each as far as it is sent, so a page that opened and
// played a few seconds read megabytes it never played.
TEST_F(MediaServerTest, PacesAnAnswerByDefaultAFewTimesFasterThanItPlays) {
  std::ofstream(meetings_ / "01J/long.flac").close();
  fs::resize_file(meetings_ / "01J/long.flac", 8 << 20);
  const int fd = connect_to(port_);
  const auto asked_at = std::chrono::steady_clock::now();
  send_all(fd, "GET " + secret_ + encoded(meetings_) + "/01J/long.flac HTTP/1.1\r\nHost: " + host_ +
                   "\r\nConnection: close\r\n\r\n");
  ASSERT_TRUE(read_head(fd).starts_with("HTTP/1.1 200"));
  const auto sent_within = [fd](int seconds) {
    const std::string got = read_until_closed(fd, seconds);
    return got.size() - std::string_view("(still open)").size();
  };
  // The first part, a seek's first frames in it, comes at once and the pace
  // starts after it: paced from the first byte, an answer's first second
  // brings one chunk (the size of that part) and the next waits two.
  const MediaServerLimits limits;
  const std::uint64_t first_second = sent_within(1);
  EXPECT_GT(first_second, limits.burst_bytes) << "the first part waited for the pace";
  // Then at most the first part and the pace's bytes since the request, with
  // a chunk's slack: a test held up before it reads finds all that came
  // meanwhile at once, which is no fault of the pace.
  const std::uint64_t next_two_seconds = sent_within(2);
  const std::chrono::duration<double> since_asked = std::chrono::steady_clock::now() - asked_at;
  EXPECT_LE(first_second + next_two_seconds,
            limits.burst_bytes + static_cast<std::uint64_t>(limits.bytes_per_second * since_asked.count()) +
                (128u << 10))
      << "the answer runs far ahead of what the player plays";
  EXPECT_GE(sent_within(2), 2 * 2 * 32'000u) << "a Play at double speed would wait for its bytes";
  ::close(fd);
}

// A moment of a FLAC file without a seek table is found by reading on from
// a guess, as far as it takes: its answers come at once, and a file's with
// a table at the pace.
TEST_F(MediaServerTest, SendsAFlacFileWithoutASeekTableAtOnce) {
  const auto flac = [](bool table) {
    // "fLaC", STREAMINFO (last without a table), then a SEEKTABLE of one point.
    std::string head = "fLaC";
    head += static_cast<char>(table ? 0x00 : 0x80);
    head += std::string("\0\0\x22", 3) + std::string(34, '\0');
    if (table) head += std::string("\x83\0\0\x12", 4) + std::string(18, '\0');
    return head;
  };
  for (const bool table : {false, true}) {
    const fs::path file = meetings_ / "01J" / (table ? "table.flac" : "bare.flac");
    std::ofstream(file, std::ios::binary) << flac(table);
    fs::resize_file(file, 8 << 20);
    const int fd = connect_to(port_);
    send_all(fd, "GET " + secret_ + encoded(meetings_) + "/01J/" + file.filename().string() + " HTTP/1.1\r\nHost: " +
                     host_ + "\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(read_head(fd).starts_with("HTTP/1.1 200"));
    const std::size_t sent = read_until_closed(fd, 2).size();
    if (table) {
      EXPECT_LE(sent, 640u << 10) << "a file with a seek table is paced";
    } else {
      EXPECT_GE(sent, 8u << 20) << "a seek in a file without a seek table would wait for its bytes";
    }
    ::close(fd);
  }
}

// Where a FLAC stream's frames start: past its metadata blocks.
std::size_t frames_start(const std::string &flac) {
  std::size_t at = 4;
  for (bool last = false; !last && at + 4 <= flac.size();) {
    last = (static_cast<unsigned char>(flac[at]) & 0x80) != 0;
    const std::size_t length = static_cast<unsigned char>(flac[at + 1]) << 16 |
                               static_cast<unsigned char>(flac[at + 2]) << 8 | static_cast<unsigned char>(flac[at + 3]);
    at += 4 + length;
  }
  return at;
}

// The total samples a FLAC stream's STREAMINFO claims.
std::uint64_t claimed_samples(const std::string &flac) {
  std::uint64_t v = static_cast<unsigned char>(flac.at(21)) & 0x0F;
  for (int i = 22; i < 26; ++i) v = v << 8 | static_cast<unsigned char>(flac.at(i));
  return v;
}

// A recording cut short, noted as such beside it, is sent as the whole
// recording of its frames would be: the header's length theirs, the table
// the writer would have given them right after STREAMINFO, then its own
// bytes from there on, each range where that longer stream puts it. Any
// other file, this one changed since its note too, is sent as stored.
TEST_F(MediaServerTest, SendsARecordingCutShortWithTheTableItsFramesWouldHave) {
  const fs::path cut = meetings_ / "01J" / "cut.flac";
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 '" + cut.string() + "' synth 60 pinknoise").c_str()), 0);
  fs::resize_file(cut, fs::file_size(cut) * 6 / 10);
  EXPECT_FALSE(seek_tables::ensure(cut));
  const auto note = seek_tables::current_note(cut, seek_tables::identity_of(cut));
  ASSERT_TRUE(note.has_value());
  ASSERT_FALSE(note->points.empty());
  std::string stored(fs::file_size(cut), '\0');
  std::ifstream(cut, std::ios::binary).read(stored.data(), static_cast<std::streamsize>(stored.size()));
  const std::string path = secret_ + encoded(meetings_) + "/01J/cut.flac";

  const MediaReply whole = get(path);
  ASSERT_EQ(whole.status, 200) << whole.head;
  const std::size_t table = 4 + 18 * note->points.size();
  const std::size_t sent = stored.size() + table;
  ASSERT_EQ(whole.body.size(), sent);
  EXPECT_EQ(whole.body.substr(42 + table), stored.substr(42)) << "its own bytes after STREAMINFO";
  EXPECT_EQ(static_cast<unsigned char>(whole.body[42]) & 0x7F, 3) << "a SEEKTABLE after STREAMINFO";
  EXPECT_EQ(claimed_samples(whole.body), static_cast<std::uint64_t>(note->playable_ms) * 16);
  EXPECT_GT(claimed_samples(stored), claimed_samples(whole.body));
  const std::size_t frames = frames_start(whole.body);
  for (const auto &point : note->points) {
    SCOPED_TRACE(point.sample);
    ASSERT_LT(frames + point.offset + 1, whole.body.size());
    EXPECT_EQ(static_cast<unsigned char>(whole.body[frames + point.offset]), 0xFF) << "a frame starts at each point";
    EXPECT_EQ(static_cast<unsigned char>(whole.body[frames + point.offset + 1]) & 0xFE, 0xF8);
  }

  const MediaReply across = get(path, "Range: bytes=100-299\r\n");
  EXPECT_EQ(across.status, 206);
  EXPECT_THAT(across.head, HasSubstr(fmt::format("Content-Range: bytes 100-299/{}", sent)));
  EXPECT_EQ(across.body, whole.body.substr(100, 200)) << "a range across the table and the file's own bytes";
  const MediaReply tail = get(path, "Range: bytes=-1000\r\n");
  EXPECT_EQ(tail.body, stored.substr(stored.size() - 1000));

  fs::copy_file(cut, meetings_ / "01J" / "copy.flac");
  EXPECT_EQ(get(secret_ + encoded(meetings_) + "/01J/copy.flac").body, stored) << "no note";
  fs::last_write_time(cut, fs::last_write_time(cut) + std::chrono::seconds(5));
  EXPECT_EQ(get(path).body, stored) << "changed since its note";
}

// A seek's answer starts at the seek point before its moment, and the
// moment plays once the stretch of frames to it has come: the widest
// stretch between two points comes at once, however dense the file, with
// enough sound past it that the engine's own queue ahead of its decoder
// does not take it all (left empty, the engine halts the sound to fill it
// until the pace's next chunk); the pace holds after it.
TEST_F(MediaServerTest, SendsTheStretchASeekReadsToItsMomentAtOnce) {
  constexpr std::uint64_t kRate = 16000;
  constexpr std::uint64_t kStretch = 1 << 20;
  constexpr std::uint64_t kStretchBytesPerSecond = kStretch / 10;
  const auto big_endian = [](std::uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  // 40 s of sound in four stretches of 1 MiB each, a point every 10 s, and
  // a placeholder.
  std::string head = "fLaC";
  head += std::string("\0\0\0\x22", 4) + std::string(10, '\0') + big_endian(kRate << 44 | 40 * kRate, 8) +
          std::string(16, '\0');
  head += std::string("\x83\0\0\x5a", 4);
  for (std::uint64_t point = 0; point < 4; ++point)
    head += big_endian(point * 10 * kRate, 8) + big_endian(point * kStretch, 8) + big_endian(4096, 2);
  head += big_endian(~std::uint64_t{0}, 8) + big_endian(0, 8) + big_endian(0, 2);
  const fs::path file = meetings_ / "01J" / "dense.flac";
  std::ofstream(file, std::ios::binary) << head;
  fs::resize_file(file, head.size() + 4 * kStretch);
  const int fd = connect_to(port_);
  send_all(fd, "GET " + secret_ + encoded(meetings_) + "/01J/dense.flac HTTP/1.1\r\nHost: " + host_ +
                   "\r\nConnection: close\r\nRange: bytes=0-\r\n\r\n");
  ASSERT_TRUE(read_head(fd).starts_with("HTTP/1.1 206"));
  const std::size_t sent = read_until_closed(fd, 1).size();
  EXPECT_GE(sent, kStretch + 12 * kStretchBytesPerSecond)
      << "the stretch to a moment and twelve seconds past it at once";
  EXPECT_LT(sent, 3 * kStretch + kStretch / 2) << "the rest at the pace";
  ::close(fd);
}

// Who opened a connection decides whether it is answered: the program's own
// user is, another user is refused, one gone already is closed, and one the
// kernel cannot name is let in, with one warning however many come.
TEST_F(MediaServerTest, AnswersOnlyConnectionsOfTheProgramsOwnUser) {
  auto &log = testing::MemoryLog::install();
  using Owner = std::expected<uid_t, std::error_code>;
  const struct {
    std::string what;
    Owner owner;
    bool answered;
    std::vector<std::string> lines;
  } cases[] = {
      {"the program's user", ::geteuid(), true, {}},
      {"another user", ::geteuid() + 1, false, {"media: refused a connection from another user"}},
      {"a peer gone already", std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)), false, {}},
      {"a kernel that cannot say",
       std::unexpected(std::make_error_code(std::errc::permission_denied)),
       true,
       {"media: cannot tell which user opened a connection"}},
  };
  for (const auto &c : cases) {
    auto started = MediaServer::start([this] { return meetings_; }, {}, [&](int) { return c.owner; });
    ASSERT_TRUE(started.has_value()) << started.error();
    const Where at = where((*started)->address());
    const std::size_t before = log.matching("media: ").size();
    for (int i = 0; i < 2; ++i) {
      const MediaReply reply = media_request(at.port, "GET " + at.secret + encoded(meetings_) +
                                                          "/01J/mix.flac HTTP/1.1\r\nHost: " + at.host +
                                                          "\r\nConnection: close\r\nRange: bytes=0-3\r\n\r\n");
      EXPECT_EQ(reply.body == "abcd", c.answered) << c.what;
    }
    const auto lines = log.matching("media: ");
    ASSERT_EQ(lines.size(), before + c.lines.size()) << c.what;
    for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_THAT(lines[before + i], HasSubstr(c.lines[i])) << c.what;
  }
}

// Another user of the computer reaches the port, not the server: its
// connection is closed before a byte of it is read, secret and all.
TEST_F(MediaServerTest, ClosesAConnectionFromAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user takes root";
  auto &log = testing::MemoryLog::install();
  const std::string request =
      "GET " + mix_path() + " HTTP/1.1\r\nHost: " + host_ + "\r\nConnection: close\r\nRange: bytes=0-3\r\n\r\n";
  int told[2];
  ASSERT_EQ(::pipe(told), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here: the parent's other threads may hold
    // the allocator's lock.
    constexpr uid_t kNobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(2);
    const int fd = connect_to(port_);
    send_all(fd, request);
    char answer[256];
    const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
    const char verdict = got > 0 ? 'a' : 'c';
    (void)!::write(told[1], &verdict, 1);
    ::_exit(0);
  }
  ::close(told[1]);
  char verdict = 0;
  EXPECT_EQ(::read(told[0], &verdict, 1), 1);
  ::close(told[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(verdict, 'c') << "the other user's request was answered";
  EXPECT_THAT(log.matching("media: refused"), ::testing::ElementsAre(HasSubstr("a connection from another user")));
  // The program's own user is answered as before.
  EXPECT_EQ(get(mix_path(), "Range: bytes=0-3\r\n").body, "abcd");
}

// Any program of the machine can send refused requests by the thousand:
// the log hears of them in one line a minute at most, not one each.
TEST_F(MediaServerTest, CountsRefusalsRatherThanLoggingEach) {
  auto &log = testing::MemoryLog::install();
  for (int i = 0; i < 200; ++i) ASSERT_EQ(get("/no-secret").status, 404);
  EXPECT_THAT(log.matching("media: refused"), ::testing::ElementsAre(HasSubstr("media: refused a request")));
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

// What is held back after a line is written once the quiet time is over,
// though no refusal comes after it.
TEST(MediaServer, WritesTheRefusalsHeldBackOnceTheQuietTimeIsOver) {
  auto &log = testing::MemoryLog::install();
  auto started = MediaServer::start([] { return fs::path(); }, {.refusal_lines = std::chrono::seconds(1)});
  ASSERT_TRUE(started.has_value()) << started.error();
  const Where at = where((*started)->address());
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(media_request(at.port, "GET /no-secret HTTP/1.1\r\nHost: " + at.host + "\r\nConnection: close\r\n\r\n")
                  .status,
              404);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (refused_requests(log.matching("media: refused")) < 3 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto lines = log.matching("media: refused");
  EXPECT_EQ(refused_requests(lines), 3u) << ::testing::PrintToString(lines);
  EXPECT_GE(lines.size(), 2u);
}

TEST(MediaServer, ServesNothingBeforeTheFolderIsKnown) {
  auto started = MediaServer::start([] { return fs::path(); });
  ASSERT_TRUE(started.has_value()) << started.error();
  const Where at = where((*started)->address());
  const MediaReply reply = media_request(
      at.port, "GET " + at.secret + "/tmp/x.flac HTTP/1.1\r\nHost: " + at.host + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(reply.status, 404);
}

}  // namespace
}  // namespace corvane::platform
