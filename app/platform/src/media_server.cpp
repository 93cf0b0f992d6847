#include "media_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "asset_scope.hpp"
#include "byte_range.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"

namespace corvane::platform {
namespace {

constexpr std::string_view kTarget = "corvane::shell";
// What is read from the file for each write to the player: small enough
// that a seek's abandoned read costs nothing, large enough for few wakeups.
constexpr std::size_t kChunkBytes = 256 * 1024;
// How long one write to the player may wait. A paused player stops reading
// until it plays on, and a cut connection would fail it, so this is long;
// the server still ends every connection when it stops.
constexpr time_t kSendSeconds = 24 * 60 * 60;
// A GET carries no body; anything larger than this is refused unread.
constexpr std::size_t kBodyBytes = 16 * 1024;
constexpr std::string_view kAllowed = "GET";

std::string random_secret() {
  std::array<unsigned char, 16> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char byte : bytes) {
    secret += kHex[byte >> 4];
    secret += kHex[byte & 15];
  }
  return secret;
}

// The server's connections: a thread for each answered at once, and a
// bounded queue of accepted connections waiting for one. The library's own
// pool queues without end, each queued connection holding a descriptor;
// here the server stops accepting while the queue is full, and what else
// comes waits in the kernel's backlog, costing the program nothing.
class ConnectionPool final : public httplib::TaskQueue {
 public:
  ConnectionPool(std::size_t answering, std::size_t waiting) : most_waiting_(waiting) {
    for (std::size_t i = 0; i < answering; ++i)
      threads_.emplace_back([this] { qarn_log::catch_panic("media connection", [this] { work(); }); });
  }

  void enqueue(std::function<void()> connection) override {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [this] { return waiting_.size() < most_waiting_; });
    waiting_.push_back(std::move(connection));
    work_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto &thread : threads_) thread.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> connection;
      {
        std::unique_lock lock(mutex_);
        work_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        connection = std::move(waiting_.front());
        waiting_.pop_front();
        room_.notify_one();
      }
      connection();
    }
  }

  const std::size_t most_waiting_;
  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable room_;
  std::deque<std::function<void()>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Shuts down the connections still open to `port`: a paused player's may
// wait in a write for long, and its thread then ends at once. The library
// keeps its connections' sockets to itself, so they are found as the
// process's sockets whose own end is the server's address.
void shut_down_connections(int port) {
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    int fd = -1;
    const std::string name = entry.path().filename().string();
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    sockaddr_in local{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size) != 0 || local.sin_family != AF_INET ||
        ntohs(local.sin_port) != port || local.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
      continue;
    sockaddr_in peer{};
    size = sizeof peer;
    // The listening socket has no peer, and is closed by the stop.
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &size) == 0) ::shutdown(fd, SHUT_RDWR);
  }
}

// A file being answered: its descriptor, read from as the player takes it,
// and the buffer each read goes through, made once for the answer.
struct OpenFile {
  int fd = -1;
  std::vector<char> chunk;
  explicit OpenFile(int fd) : fd(fd) {}
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  ~OpenFile() { ::close(fd); }
};

class HttpMediaServer final : public MediaServer {
 public:
  HttpMediaServer(Folder folder, MediaServerLimits limits)
      : folder_(std::move(folder)), limits_(limits), secret_(random_secret()) {}

  ~HttpMediaServer() override {
    server_.stop();
    shut_down_connections(port_);
    if (thread_.joinable()) thread_.join();
  }

  const std::string &address() const override { return address_; }

  qarn_support::Result<void, std::string> run() {
    server_.new_task_queue = [this] { return new ConnectionPool(limits_.answering, limits_.waiting); };
    // In place of the library's defaults, which share the port with any
    // other program of the user that asks (SO_REUSEPORT); nor is the socket
    // handed to the program's children.
    server_.set_socket_options([](socket_t socket) {
      ::fcntl(socket, F_SETFD, FD_CLOEXEC);
      const int on = 1;
      ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    });
    // Headers and body go out in separate writes; without this each answer
    // waits for the client's delayed acknowledgement.
    server_.set_tcp_nodelay(true);
    // A client that sends nothing, or half a request, is let go.
    server_.set_read_timeout(limits_.request.count(), 0);
    server_.set_keep_alive_timeout(limits_.request.count());
    server_.set_write_timeout(kSendSeconds, 0);
    server_.set_payload_max_length(kBodyBytes);
    // Each seek is a new request on the same connection.
    server_.set_keep_alive_max_count(1000);
    const auto serve = [this](const httplib::Request &request, httplib::Response &response) {
      qarn_log::catch_panic("media request", [&] { answer(request, response); });
    };
    // Every path, a line break in it included.
    constexpr const char *kAnyPath = "[\\s\\S]*";
    server_.Get(kAnyPath, serve);
    server_.Post(kAnyPath, serve);
    server_.Put(kAnyPath, serve);
    server_.Patch(kAnyPath, serve);
    server_.Delete(kAnyPath, serve);
    server_.Options(kAnyPath, serve);

    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return std::unexpected(std::string("the media server could not listen on the loopback address"));
    host_ = "127.0.0.1:" + std::to_string(port_);
    address_ = "http://" + host_ + "/" + secret_;
    thread_ = std::thread([this] {
      qarn_log::catch_panic("media server", [this] { server_.listen_after_bind(); });
      listening_over_ = true;
    });
    // A stop before the server runs would find nothing to stop.
    while (!server_.is_running() && !listening_over_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return {};
  }

 private:
  // The file the request names, when it is ours to give: the right host and
  // secret, and a path inside the folder.
  std::optional<std::filesystem::path> asked_file(const httplib::Request &request) const {
    // Another name for the loopback address would be a page elsewhere that
    // had a name resolve to it.
    if (request.get_header_value_count("Host") != 1 || request.get_header_value("Host") != host_) return std::nullopt;
    // The path as sent, still percent-encoded: the scope decodes it once.
    std::string_view path = request.target;
    path = path.substr(0, path.find('?'));
    const std::string prefix = "/" + secret_ + "/";
    if (!path.starts_with(prefix)) return std::nullopt;
    path.remove_prefix(prefix.size() - 1);
    const std::filesystem::path folder = folder_ ? folder_() : std::filesystem::path();
    if (folder.empty()) return std::nullopt;
    return asset_scope::resolve(folder, path);
  }

  void answer(const httplib::Request &request, httplib::Response &response) const {
    if (request.method != kAllowed) {
      response.status = 405;
      response.set_header("Allow", std::string(kAllowed));
      return;
    }
    const auto file = asked_file(request);
    const int fd = file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat facts {};
    if (fd < 0 || ::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
      if (fd >= 0) ::close(fd);
      qarn_log::warn(kTarget, "media: refused a request");
      response.status = 404;
      return;
    }
    auto opened = std::make_shared<OpenFile>(fd);
    const auto size = static_cast<std::uint64_t>(facts.st_size);
    const auto part = byte_range::answer(
        request.has_header("Range") ? std::optional<std::string>(request.get_header_value("Range")) : std::nullopt,
        size);
    // The range is answered here, as byte_range reads it; the library's own
    // reading of it would cut the answer a second time. The request is the
    // server's own object, handed to handlers as const.
    const_cast<httplib::Request &>(request).ranges.clear();

    response.set_header("Accept-Ranges", "bytes");
    // Meeting audio is private: no copy of it is kept in the web view's cache.
    response.set_header("Cache-Control", "no-store");
    if (part.kind == byte_range::Kind::Unsatisfiable) {
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      response.status = 416;
      return;
    }
    const std::string mime(asset_scope::mime_type(*file));
    if (part.kind == byte_range::Kind::Part) {
      response.set_header("Content-Range", "bytes " + std::to_string(part.first) + "-" + std::to_string(part.last) +
                                               "/" + std::to_string(size));
      response.status = 206;
    } else {
      response.status = 200;
    }
    if (size == 0) {
      response.set_content("", mime);
      return;
    }
    const std::uint64_t first = part.first;
    const auto length = static_cast<std::size_t>(part.last - part.first + 1);
    response.set_content_provider(
        length, mime, [opened, first](std::size_t offset, std::size_t left, httplib::DataSink &sink) {
          const std::size_t want = std::min(left, kChunkBytes);
          std::vector<char> &chunk = opened->chunk;
          if (chunk.size() < want) chunk.resize(want);
          const ssize_t got = ::pread(opened->fd, chunk.data(), want, static_cast<off_t>(first + offset));
          // The file shrank under the read: the answer ends short, and the
          // player sees a cut connection rather than made-up bytes.
          if (got <= 0) return false;
          return sink.write(chunk.data(), static_cast<std::size_t>(got));
        });
  }

  Folder folder_;
  const MediaServerLimits limits_;
  const std::string secret_;
  httplib::Server server_;
  int port_ = 0;
  std::atomic<bool> listening_over_ = false;
  std::thread thread_;
  std::string host_;
  std::string address_;
};

}  // namespace

qarn_support::Result<std::unique_ptr<MediaServer>, std::string> MediaServer::start(Folder folder,
                                                                                   MediaServerLimits limits) {
  auto server = std::make_unique<HttpMediaServer>(std::move(folder), limits);
  if (auto running = server->run(); !running) return std::unexpected(running.error());
  return server;
}

}  // namespace corvane::platform
