#include "child_process.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine_spawn.hpp"
#include "qarn_support/spawn.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_engine_proto::detail {
namespace asio = boost::asio;
namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(5);
constexpr auto kKillWait = std::chrono::seconds(2);
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

std::string errno_text(int err) { return std::strerror(err); }

Awaitable<void> drain_stderr(std::shared_ptr<StderrDrain> drain) {
  std::vector<char> chunk(kStderrTailBytes);
  for (;;) {
    auto [ec, n] = co_await drain->pipe.async_read_some(asio::buffer(chunk), use_tuple);
    if (ec) break;
    drain->tail.append(chunk.data(), n);
  }
  drain->done = true;
}

}  // namespace

void StderrTail::append(const char* data, std::size_t n) {
  std::lock_guard lock(mutex_);
  bytes_.append(data, n);
  if (bytes_.size() > kStderrTailBytes) bytes_.erase(0, bytes_.size() - kStderrTailBytes);
}

std::string StderrTail::text() const {
  std::string copy;
  {
    std::lock_guard lock(mutex_);
    copy = bytes_;
  }
  std::string text = qarn_support::lossy_utf8(copy);
  const char* space = " \t\n\r\f\v";
  auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

StderrDrain::StderrDrain(asio::strand<asio::any_io_executor> s, int fd) : strand(s), pipe(strand, fd) {}

Running::Running(const asio::any_io_executor& executor, pid_t pid, int in_fd, int out_fd, int err_fd,
                 std::uint64_t max_line_bytes)
    : pid_(pid),
      executor_(executor),
      in_(executor, in_fd),
      out_(executor, out_fd),
      buffer_(kReadBufferBytes),
      max_line_bytes_(max_line_bytes),
      drain_(std::make_shared<StderrDrain>(asio::make_strand(executor), err_fd)),
      started_(std::chrono::steady_clock::now()) {
  asio::co_spawn(drain_->strand, drain_stderr(drain_), asio::detached);
}

Result<std::unique_ptr<Running>> Running::start(const asio::any_io_executor& executor, const EngineCommand& command) {
  // A child that exits early would otherwise turn our next write to its
  // standard input into a SIGPIPE that ends the whole program.
  qarn_support::ignore_sigpipe_once();
  auto spawned = spawn_engine(command);
  if (!spawned) return std::unexpected(Error::spawn(command.program.string(), spawned.error()));
  return std::unique_ptr<Running>(new Running(executor, spawned->pid, spawned->input_fd, spawned->output_fd,
                                              spawned->error_fd, command.max_line_bytes));
}

Running::~Running() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  stop_drain();
}

Running::Wait Running::poll() {
  if (reaped_) return wait_error_.empty() ? Wait::Exited : Wait::Failed;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return Wait::Running;
    if (r == pid_) {
      reaped_ = true;
      status_ = status;
      return Wait::Exited;
    }
    if (errno == EINTR) continue;
    // The status is out of reach (another part of the program reaped it):
    // the pid is no longer ours to signal.
    reaped_ = true;
    wait_error_ = errno_text(errno);
    return Wait::Failed;
  }
}

Awaitable<Running::Wait> Running::wait_exit(std::chrono::nanoseconds limit) {
  const std::function<bool()> ended = [this] { return has_exited(); };
  co_await poll_until(executor_, ended, limit);
  co_return poll();
}

void Running::kill_now() {
  if (!has_exited()) ::kill(pid_, SIGKILL);
}

Awaitable<Result<void>> Running::kill_and_reap() {
  if (has_exited()) co_return Result<void>{};
  if (::kill(pid_, SIGKILL) != 0) co_return std::unexpected(Error::io(errno_text(errno)));
  const Wait ended = co_await wait_exit(kKillWait);
  switch (ended) {
    case Wait::Exited:
      co_return Result<void>{};
    case Wait::Failed:
      co_return std::unexpected(Error::io(wait_error_));
    case Wait::Running:
      break;
  }
  co_return std::unexpected(Error::io("engine did not exit after kill"));
}

Awaitable<Running::Read> Running::read_line() {
  line_.clear();
  for (;;) {
    const char* start = buffer_.data() + begin_;
    const std::size_t available = end_ - begin_;
    const void* newline = std::memchr(start, '\n', available);
    const std::size_t take = newline ? static_cast<const char*>(newline) - start : available;
    if (line_.size() + take > max_line_bytes_) co_return Read::TooLong;
    line_.append(start, take);
    if (newline) {
      begin_ += take + 1;
      co_return Read::Line;
    }
    begin_ = end_ = 0;
    auto [ec, n] = co_await out_.async_read_some(asio::buffer(buffer_), use_tuple);
    if (ec) co_return Read::Gone;
    end_ = n;
  }
}

Awaitable<bool> Running::write(const std::string& bytes) {
  auto [ec, n] = co_await asio::async_write(in_, asio::buffer(bytes), use_tuple);
  co_return !ec;
}

void Running::close_input() {
  boost::system::error_code ec;
  in_.close(ec);
}

void Running::stop_drain() {
  // The pipe belongs to the drain's strand; closing it there ends a pending
  // read with an error and so ends the task.
  asio::post(drain_->strand, [drain = drain_] {
    boost::system::error_code ec;
    drain->pipe.close(ec);
  });
}

Awaitable<bool> poll_until(const asio::any_io_executor& executor, const std::function<bool()>& done,
                           std::chrono::nanoseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(executor);
  for (;;) {
    if (done()) co_return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) co_return false;
    timer.expires_after(std::min<std::chrono::nanoseconds>(kPollEvery, until - now));
    co_await timer.async_wait(use_tuple);
  }
}

}  // namespace qarn_engine_proto::detail
