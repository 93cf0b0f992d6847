// One connection: reads the agent's lines, answers the initialize request
// before anything else, then starts a task for every request and writes the
// answers as they come, in whatever order they finish.
//
// The connection's own state (the lines being written, the requests being
// answered, the end) lives on one strand; requests run on the worker threads
// beside it and hand their answers back to the strand.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <set>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/core.h>

#include "qarn_log/panic.hpp"
#include "server/messages.hpp"
#include "server/requests.hpp"

namespace qarn_mcp::server {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using Executor = asio::any_io_executor;

ServeError start_failed(std::string_view why) {
  return {fmt::format("The MCP connection could not start: {}.", why)};
}

// A descriptor of ours for the same file as `fd`, its flags as they were:
// Asio makes it non-blocking, and the file (a terminal, a pipe) is shared
// with whoever started the program, so the flags are put back at the end.
class Endpoint {
 public:
  static qarn_support::Result<std::unique_ptr<Endpoint>, std::string> open(const Executor& executor, int fd) {
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return std::unexpected(std::system_category().message(errno));
    const int flags = ::fcntl(own, F_GETFL);
    return std::unique_ptr<Endpoint>(new Endpoint(executor, own, flags));
  }
  ~Endpoint() {
    if (flags_ >= 0) (void)::fcntl(stream_.native_handle(), F_SETFL, flags_);
  }

  asio::posix::stream_descriptor& stream() { return stream_; }

 private:
  Endpoint(const Executor& executor, int fd, int flags) : stream_(executor, fd), flags_(flags) {}

  asio::posix::stream_descriptor stream_;
  int flags_;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Executor workers, std::shared_ptr<const McpServer> server, std::unique_ptr<Endpoint> input,
          std::unique_ptr<Endpoint> output)
      : workers_(workers),
        strand_(asio::make_strand(workers)),
        server_(std::move(server)),
        input_(std::move(input)),
        output_(std::move(output)),
        idle_(strand_, asio::steady_timer::time_point::max()) {}

  const asio::strand<Executor>& strand() const { return strand_; }

  // Runs on the strand.
  Awaitable<qarn_support::Result<void, ServeError>> run() {
    auto started = co_await start();
    if (!started) co_return started;
    for (;;) {
      auto line = co_await read_line();
      // The end of the input, and a connection that failed, end serving
      // alike: the agent is gone either way.
      if (!line || !*line) break;
      if ((*line)->cut) {
        const Malformed refused = too_long((*line)->text);
        send(error_line(refused.id, refused.error));
      } else {
        take((*line)->text);
      }
    }
    closing_ = true;
    co_await until_idle();
    co_return qarn_support::Result<void, ServeError>{};
  }

 private:
  // The first message must be the initialize request, answered before any
  // other line is read.
  Awaitable<qarn_support::Result<void, ServeError>> start() {
    auto first = co_await read_line();
    if (!first) co_return std::unexpected(start_failed(first.error()));
    if (!*first) co_return std::unexpected(start_failed("the input ended before the initialize request"));
    Incoming message = (*first)->cut ? Incoming(too_long((*first)->text)) : read_message((*first)->text);
    const auto* request = std::get_if<Request>(&message);
    if (request == nullptr || request->method != "initialize")
      co_return std::unexpected(start_failed("the first message was not an initialize request"));
    const Answer answer = initialize(*server_, request->params);
    const std::string line = answer ? result_line(request->id, *answer) : error_line(request->id, answer.error());
    boost::system::error_code ec;
    co_await asio::async_write(output_->stream(), asio::buffer(line), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(start_failed(ec.message()));
    if (!answer) co_return std::unexpected(start_failed("the initialize request was not valid"));
    co_return qarn_support::Result<void, ServeError>{};
  }

  // One line of the agent's, or, when it was longer than the server reads,
  // its start (the rest is skipped).
  struct Line {
    std::string text;
    bool cut = false;
  };

  // The next line that is not blank; none at the end of the input. A last
  // line without a line break still counts. Only the bytes not searched yet
  // are searched for the line break, so a long line costs one pass.
  Awaitable<qarn_support::Result<std::optional<Line>, std::string>> read_line() {
    for (;;) {
      if (auto end = pending_.find('\n', searched_); end != std::string::npos) {
        std::string text = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        searched_ = 0;
        if (std::exchange(skipping_, false)) continue;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) continue;
        co_return std::optional<Line>(cut_if_long(std::move(text)));
      }
      searched_ = pending_.size();
      if (skipping_) {
        pending_.clear();
        searched_ = 0;
      } else if (pending_.size() > kMaxLineBytes) {
        // Refused now, before more of it is held; the rest up to its line
        // break is dropped as it comes.
        skipping_ = true;
        searched_ = 0;
        co_return std::optional<Line>(cut_if_long(std::exchange(pending_, {})));
      }
      if (input_ended_) {
        if (pending_.empty()) co_return std::optional<Line>();
        co_return std::optional<Line>(cut_if_long(std::exchange(pending_, {})));
      }
      boost::system::error_code ec;
      const std::size_t got = co_await input_->stream().async_read_some(
          asio::buffer(chunk_), asio::redirect_error(asio::use_awaitable, ec));
      pending_.append(chunk_.data(), got);
      if (ec == asio::error::eof) {
        input_ended_ = true;
      } else if (ec) {
        co_return std::unexpected(ec.message());
      }
    }
  }

  static Line cut_if_long(std::string text) {
    if (text.size() <= kMaxLineBytes) return {std::move(text)};
    text.resize(kMaxLineBytes);
    return {std::move(text), true};
  }

  void take(std::string_view line) {
    Incoming message = read_message(line);
    if (auto* request = std::get_if<Request>(&message)) {
      begin(std::move(*request));
    } else if (auto* notification = std::get_if<Notification>(&message)) {
      notice(*notification);
    } else if (auto* malformed = std::get_if<Malformed>(&message)) {
      send(error_line(malformed->id, malformed->error));
    }
  }

  // Each request is a task of its own on the workers, so a slow tool call
  // holds up nothing else; its answer comes back to the strand.
  void begin(Request request) {
    ++in_flight_;
    std::string key = request.id.dump();
    answering_.insert(key);
    auto answering = answer_request(server_, std::move(request.method), std::move(request.params),
                                    std::move(request.repeated_argument));
    asio::co_spawn(workers_, std::move(answering),
                   [self = shared_from_this(), id = std::move(request.id), key = std::move(key)](
                       std::exception_ptr thrown, Answer answer) mutable {
                     if (thrown) answer = std::unexpected(RpcError{-32603, failure_text(thrown)});
                     asio::post(self->strand_, [self, id = std::move(id), key = std::move(key),
                                                answer = std::move(answer)] { self->finish(id, key, answer); });
                   });
  }

  static std::string failure_text(const std::exception_ptr& thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (...) {
      return fmt::format("The request failed: {}.", qarn_log::current_exception_message());
    }
  }

  void finish(const json& id, const std::string& key, const Answer& answer) {
    --in_flight_;
    answering_.erase(answering_.find(key));
    // A request the agent cancelled gets no answer.
    if (auto cancelled = cancelled_.find(key); cancelled != cancelled_.end()) {
      cancelled_.erase(cancelled);
    } else {
      send(answer ? result_line(id, *answer) : error_line(id, answer.error()));
    }
    wake_if_idle();
  }

  void notice(const Notification& notification) {
    if (notification.method != "notifications/cancelled" || !notification.params.is_object()) return;
    auto id = notification.params.find("requestId");
    if (id == notification.params.end()) return;
    std::string key = id->dump();
    if (answering_.contains(key)) cancelled_.insert(std::move(key));
  }

  void send(std::string line) {
    if (output_failed_) return;
    outbox_.push_back(std::move(line));
    if (!writing_) write_next();
  }

  void write_next() {
    writing_ = true;
    asio::async_write(output_->stream(), asio::buffer(outbox_.front()),
                      asio::bind_executor(strand_, [self = shared_from_this()](boost::system::error_code ec,
                                                                               std::size_t) { self->written(ec); }));
  }

  void written(boost::system::error_code ec) {
    outbox_.pop_front();
    if (ec) {
      // The agent no longer reads: stop reading too, and let the requests
      // still running end without writing.
      output_failed_ = true;
      outbox_.clear();
      boost::system::error_code ignored;
      input_->stream().cancel(ignored);
    }
    if (!outbox_.empty()) {
      write_next();
      return;
    }
    writing_ = false;
    wake_if_idle();
  }

  bool idle() const { return in_flight_ == 0 && !writing_; }

  void wake_if_idle() {
    if (closing_ && idle()) idle_.cancel();
  }

  // Waits until every request has been answered and written. The check and
  // the wait happen in one turn of the strand, so no wake-up is missed.
  Awaitable<void> until_idle() {
    if (idle()) co_return;
    boost::system::error_code ec;
    co_await idle_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }

  Executor workers_;
  asio::strand<Executor> strand_;
  std::shared_ptr<const McpServer> server_;
  std::unique_ptr<Endpoint> input_;
  std::unique_ptr<Endpoint> output_;
  std::array<char, 65536> chunk_{};
  std::string pending_;
  std::size_t searched_ = 0;  // bytes of pending_ known to hold no line break
  bool skipping_ = false;     // the rest of a line too long to read is dropped
  bool input_ended_ = false;
  std::deque<std::string> outbox_;
  bool writing_ = false;
  bool output_failed_ = false;
  std::size_t in_flight_ = 0;
  std::multiset<std::string> answering_;
  std::multiset<std::string> cancelled_;
  bool closing_ = false;
  asio::steady_timer idle_;
};

}  // namespace

Awaitable<qarn_support::Result<void, ServeError>> serve(std::shared_ptr<const McpServer> server, int input_fd,
                                                        int output_fd) {
  const Executor workers = co_await asio::this_coro::executor;
  auto input = Endpoint::open(workers, input_fd);
  if (!input) co_return std::unexpected(start_failed(input.error()));
  auto output = Endpoint::open(workers, output_fd);
  if (!output) co_return std::unexpected(start_failed(output.error()));
  auto session = std::make_shared<Session>(workers, std::move(server), std::move(*input), std::move(*output));
  auto running = asio::co_spawn(session->strand(), session->run(), asio::use_awaitable);
  co_return co_await std::move(running);
}

Awaitable<qarn_support::Result<void, ServeError>> serve_stdio(std::shared_ptr<const store::McpStore> store,
                                                              std::string agent) {
  auto serving = serve(McpServer::create(std::move(store), std::move(agent)), STDIN_FILENO, STDOUT_FILENO);
  co_return co_await std::move(serving);
}

}  // namespace qarn_mcp::server
