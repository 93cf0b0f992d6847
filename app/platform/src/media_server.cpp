#include "media_server.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>
#include <cerrno>
#include <cstring>
#include <list>
#include <optional>
#include <thread>
#include <vector>

#include "media_answer.hpp"
#include "qarn_log/log.hpp"
#include "qarn_log/panic.hpp"
#include "refusal_tally.hpp"

namespace corvane::platform {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kTarget = "corvane::shell";
constexpr const char *kDiskThread = "media disk";
// What is read from the file for each write to the player: small enough
// that a seek's abandoned read costs nothing, large enough for few wakeups.
constexpr std::size_t kChunkBytes = 256 * 1024;
// The seconds of sound past a seek's moment sent with the stretch before
// it. The player starts there once it holds a few frames, and its queue
// ahead of the decoder takes the first seconds past the moment as soon as
// they come: the rest must still wait in its network queue when the sound
// starts, or that queue reads as run dry and the player halts the sound to
// fill it (its `waiting`) until the pace's next chunk, up to two seconds on.
constexpr std::uint64_t kSoundPastTheMoment = 12;
// A request that did not parse is answered as HTTP/1.1.
constexpr unsigned kHttp11 = 11;

using media_answer::Answer;

// A connection the server holds. `idle`: it waits for a request, or is
// closing, and holds no answer the player is reading; `let_go`: closed by
// the server to make room for a newer one, and no longer counted.
struct Held {
  beast::tcp_stream *stream = nullptr;
  bool idle = true;
  bool let_go = false;
};

// The server's connections all run on one thread, each waiting on its
// socket rather than holding a thread: any number of them costs a
// descriptor each, up to a bound. The files are read on threads of their
// own, so a slow disk holds up only the answers that wait for it.
class HttpMediaServer final : public MediaServer {
 public:
  HttpMediaServer(Folder folder, MediaServerLimits limits, PeerOwner owner)
      : limits_(limits),
        owner_(std::move(owner)),
        secret_(media_answer::new_secret()),
        user_(::geteuid()),
        tally_(limits.refusal_lines) {
    served_.secret = secret_;
    served_.folder = std::move(folder);
    served_.paces = &paces_;
  }

  ~HttpMediaServer() override {
    io_.stop();
    if (thread_.joinable()) thread_.join();
  }

  const std::string &address() const override { return address_; }

  qarn_support::Result<void, std::string> run() {
    const auto failed = [](std::string_view what) {
      return std::unexpected(fmt::format("the media server could not {}: {}", what, std::strerror(errno)));
    };
    // Made by hand rather than by Asio: the socket is not handed to the
    // program's children (close-on-exec from the start), and it does not
    // share its port with another program of the user (no SO_REUSEPORT).
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return failed("make its socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in here{};
    here.sin_family = AF_INET;
    here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof here;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&here), sizeof here) != 0 || ::listen(fd, SOMAXCONN) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&here), &size) != 0) {
      const auto failure = failed("listen on the loopback address");
      ::close(fd);
      return failure;
    }
    boost::system::error_code error;
    acceptor_.assign(tcp::v4(), fd, error);
    if (error) {
      ::close(fd);
      return std::unexpected("the media server could not listen: " + error.message());
    }
    const int port = ntohs(here.sin_port);
    host_ = "127.0.0.1:" + std::to_string(port);
    served_.host = host_;
    address_ = "http://" + host_ + "/" + secret_;
    asio::co_spawn(io_, accept_connections(), qarn_log::report_escaped("media server"));
    thread_ = qarn_log::spawn_named("media server", [this] { io_.run(); });
    return {};
  }

 private:
  awaitable<void> accept_connections() {
    asio::steady_timer pause(io_);
    for (int taken = 0;;) {
      // accept4 gives the connection close-on-exec at once, where Asio's
      // accept would leave a moment for a child to inherit it.
      const int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        take(fd);
        // The other connections' turn, then on with the queue: the socket
        // tells of readiness only when a connection comes, so the wait is
        // for when the queue is empty.
        if (++taken % limits_.accepts_at_once == 0) co_await asio::post(io_, asio::use_awaitable);
        continue;
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        pause.expires_after(limits_.out_of_descriptors);
        co_await pause.async_wait(kAwait);
        continue;
      }
      const auto [waited] = co_await acceptor_.async_wait(tcp::acceptor::wait_read, kAwait);
      if (waited) co_return;
    }
  }

  void take(int fd) {
    tcp::socket socket(io_);
    boost::system::error_code error;
    socket.assign(tcp::v4(), fd, error);
    if (error) {
      ::close(fd);
      return;
    }
    switch (who_opened(fd)) {
      case Opener::Us: break;
      case Opener::Stranger: refused(RefusalTally::Kind::Stranger); return;
      case Opener::Gone: return;
    }
    if (!make_room()) {
      refused(RefusalTally::Kind::Crowded);
      return;
    }
    asio::co_spawn(io_, serve(std::move(socket)), qarn_log::report_escaped("media connection"));
  }

  enum class Opener { Us, Stranger, Gone };

  // Whether the program's own user opened the connection: the player runs
  // in the program's web process, and another user of the computer has no
  // business here. When the kernel cannot say, the connection is let in,
  // and the bounds below still hold; when its opener is gone already, there
  // is no one to answer.
  Opener who_opened(int fd) {
    const auto owner = owner_(fd);
    if (owner) return *owner == user_ ? Opener::Us : Opener::Stranger;
    if (owner.error() == std::errc::no_such_file_or_directory) return Opener::Gone;
    if (!told_owner_unknown_) {
      told_owner_unknown_ = true;
      qarn_log::warn(kTarget, "media: cannot tell which user opened a connection: {}", owner.error().message());
    }
    return Opener::Us;
  }

  // Room for one more connection within the bound: the oldest connection
  // that holds no answer is closed when there is none, or else the oldest
  // whose client has gone while its answer waited (for the disk, on a busy
  // machine). False: every held connection is being answered to a client
  // that is there, and the new one is not taken.
  bool make_room() {
    if (held_.size() < limits_.connections) return true;
    auto freed = std::ranges::find_if(held_, &Held::idle);
    if (freed == held_.end()) freed = std::ranges::find_if(held_, &HttpMediaServer::client_gone);
    if (freed == held_.end()) return false;
    freed->let_go = true;
    freed->stream->close();
    let_go_.splice(let_go_.end(), held_, freed);
    return true;
  }

  // Whether the client closed its end of the connection (or it broke): an
  // answer on its way has no one to go to.
  static bool client_gone(const Held &held) { return gone(held.stream->socket().native_handle()); }

  static bool gone(int connected) {
    pollfd look{.fd = connected, .events = POLLRDHUP, .revents = 0};
    return ::poll(&look, 1, 0) > 0 && (look.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
  }

  // Keeps a connection among those held for as long as it lives.
  class Holding {
   public:
    Holding(HttpMediaServer &server, beast::tcp_stream &stream)
        : server_(server), place_(server.held_.insert(server.held_.end(), Held{.stream = &stream})) {}
    Holding(const Holding &) = delete;
    Holding &operator=(const Holding &) = delete;
    ~Holding() { (place_->let_go ? server_.let_go_ : server_.held_).erase(place_); }
    Held *operator->() const { return &*place_; }

   private:
    HttpMediaServer &server_;
    std::list<Held>::iterator place_;
  };

  awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    const Holding held(*this, stream);
    beast::flat_buffer buffer;
    for (;;) {
      held->idle = true;
      // The whole head within the limit, however slowly its bytes come;
      // here, since the answer before it waited under the send limit.
      stream.expires_after(limits_.request);
      http::request_parser<http::empty_body> parser;
      parser.header_limit(limits_.head_bytes);
      const auto [read, unused] = co_await http::async_read_header(stream, buffer, parser, kAwait);
      if (read && !unparsable(read)) co_return;
      if (read) {
        refused(RefusalTally::Kind::Request);
        const Answer bad{.status = 400};
        if (co_await send(stream, kHttp11, bad, false)) co_await linger(stream);
        co_return;
      }
      const auto &request = parser.get();
      const Answer reply = media_answer::answer(head_of(request), served_);
      held->idle = reply.refused;
      if (reply.refused) refused(RefusalTally::Kind::Request);
      // A body is never read: the connection ends with the answer.
      const bool keep = !reply.refused && parser.keep_alive() && parser.is_done();
      if (!co_await send(stream, request.version(), reply, keep)) co_return;
      if (!keep) {
        held->idle = true;
        co_await linger(stream);
        co_return;
      }
    }
  }

  static bool unparsable(const boost::system::error_code &error) {
    static const auto &http_errors = http::make_error_code(http::error::bad_method).category();
    return error.category() == http_errors && error != http::error::end_of_stream &&
           error != http::error::partial_message;
  }

  // Ends the connection after its last answer: the server stops sending,
  // and drops what the client still sends, for a moment.
  awaitable<void> linger(beast::tcp_stream &stream) const {
    boost::system::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream.expires_after(limits_.linger);
    std::array<char, 4096> dropped{};
    for (;;) {
      const auto [error, unused] = co_await stream.async_read_some(asio::buffer(dropped), kAwait);
      if (error) co_return;
    }
  }

  static media_answer::Head head_of(const http::request_header<> &request) {
    const auto values = [&](http::field name) {
      std::vector<std::string_view> each;
      const auto [from, to] = request.equal_range(name);
      for (auto field = from; field != to; ++field) each.emplace_back(field->value());
      return each;
    };
    return {.method = request.method_string(),
            .target = request.target(),
            .hosts = values(http::field::host),
            .ranges = values(http::field::range)};
  }

  // Writes the answer; false when the connection failed on the way.
  awaitable<bool> send(beast::tcp_stream &stream, unsigned version, const Answer &reply, bool keep) {
    http::response<http::empty_body> head{static_cast<http::status>(reply.status), version};
    for (const auto &[name, value] : reply.fields) head.set(name, value);
    head.content_length(reply.length);
    head.keep_alive(keep);
    http::response_serializer<http::empty_body> serializer{head};
    // Each write waits under the send limit, the head's and each chunk's.
    stream.expires_after(limits_.send);
    if (const auto [error, unused] = co_await http::async_write_header(stream, serializer, kAwait); error)
      co_return false;
    const auto started = std::chrono::steady_clock::now();
    asio::steady_timer pace(io_);
    // A seek's answer starts at the seek point before its moment, and the
    // moment plays only once what lies between has come, with the sound
    // just after it.
    const std::uint64_t burst =
        std::max(limits_.burst_bytes, reply.reach_bytes + kSoundPastTheMoment * reply.sound_bytes_per_second);
    const std::uint64_t per_second = std::max(limits_.bytes_per_second, 4 * reply.sound_bytes_per_second);
    for (std::uint64_t sent = 0; sent < reply.length;) {
      if (reply.paced && limits_.bytes_per_second > 0 && sent > burst) {
        const std::chrono::duration<double> due(static_cast<double>(sent - burst) / static_cast<double>(per_second));
        pace.expires_at(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(due));
        if (const auto [stopped] = co_await pace.async_wait(kAwait); stopped) co_return false;
        // A seek's answer is left as the next one starts: nothing more is
        // read from the disk for it.
        if (gone(stream.socket().native_handle())) co_return false;
      }
      const std::uint64_t at = reply.first + sent;
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(reply.length - sent, kChunkBytes));
      ssize_t got = 0;
      const char *bytes = nullptr;
      if (at < reply.start.size()) {
        got = static_cast<ssize_t>(std::min<std::uint64_t>(want, reply.start.size() - at));
        bytes = reply.start.data() + at;
      } else {
        got = co_await read_chunk(reply.file, media_answer::file_offset(reply, at), want);
        bytes = reply.file->chunk.data();
      }
      // The file shrank under the read: the answer ends short, and the
      // player sees a cut connection rather than made-up bytes.
      if (got <= 0) co_return false;
      stream.expires_after(limits_.send);
      const auto [error, unused] =
          co_await asio::async_write(stream, asio::buffer(bytes, static_cast<std::size_t>(got)), kAwait);
      if (error) co_return false;
      sent += static_cast<std::uint64_t>(got);
    }
    co_return true;
  }

  awaitable<ssize_t> read_chunk(std::shared_ptr<media_answer::OpenFile> file, std::uint64_t at, std::size_t want) {
    co_return co_await asio::co_spawn(disk_, read_on_disk(std::move(file), at, want), asio::use_awaitable);
  }

  static awaitable<ssize_t> read_on_disk(std::shared_ptr<media_answer::OpenFile> file, std::uint64_t at,
                                         std::size_t want) {
    // Named, so what the server reads can be told from the program's other
    // reads (the window's play benchmark counts it).
    static thread_local const bool named = ::pthread_setname_np(::pthread_self(), kDiskThread) == 0;
    (void)named;
    if (file->chunk.size() < want) file->chunk.resize(want);
    co_return ::pread(file->fd, file->chunk.data(), want, static_cast<off_t>(at));
  }

  void refused(RefusalTally::Kind kind) {
    if (const auto counts = tally_.add(kind, RefusalTally::Clock::now())) {
      qarn_log::warn(kTarget, "{}", RefusalTally::line(*counts));
      return;
    }
    if (refusal_timer_armed_) return;
    refusal_timer_armed_ = true;
    refusal_timer_.expires_at(*tally_.due());
    refusal_timer_.async_wait([this](const boost::system::error_code &error) {
      refusal_timer_armed_ = false;
      if (error) return;
      if (const auto counts = tally_.take_due(RefusalTally::Clock::now()))
        qarn_log::warn(kTarget, "{}", RefusalTally::line(*counts));
    });
  }

  const MediaServerLimits limits_;
  const PeerOwner owner_;
  const std::string secret_;
  const uid_t user_;
  std::string host_;
  std::string address_;
  media_answer::FilePaces paces_;
  media_answer::Served served_;
  // Touched only on the server's thread. The connections counted against
  // the bound, oldest first, and those closed to make room that are still
  // ending.
  std::list<Held> held_;
  std::list<Held> let_go_;
  RefusalTally tally_;
  bool refusal_timer_armed_ = false;
  bool told_owner_unknown_ = false;

  // Declared in this order so that they go in the reverse one, after the
  // thread has stopped: a connection waiting for the disk is held by the
  // disk's queue, the others by the context's; both go before the context,
  // each connection's socket with it, while the server they reach into is
  // still whole.
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  asio::steady_timer refusal_timer_{io_};
  asio::thread_pool disk_{2};
  std::thread thread_;
};

}  // namespace

qarn_support::Result<std::unique_ptr<MediaServer>, std::string> MediaServer::start(Folder folder,
                                                                                   MediaServerLimits limits,
                                                                                   PeerOwner owner) {
  auto server = std::make_unique<HttpMediaServer>(std::move(folder), limits, std::move(owner));
  if (auto running = server->run(); !running) return std::unexpected(running.error());
  return server;
}

}  // namespace corvane::platform
