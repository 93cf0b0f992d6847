// One running engine child for the engine client: spawning it with three
// pipes, reading its event lines through one buffer, the bounded tail of its
// standard error, and killing and reaping it. Only the holder of the engine's
// request slot touches a `Running`.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_engine_proto/client.hpp"

namespace qarn_engine_proto::detail {

inline constexpr std::size_t kReadBufferBytes = 8192;
inline constexpr std::size_t kStderrTailBytes = 4096;

// The last bytes the child wrote to standard error, shared with the task
// that drains it.
class StderrTail {
 public:
  void append(const char* data, std::size_t n);
  // Decoded as UTF-8 with invalid sequences replaced, trimmed of white space.
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string bytes_;
};

struct StderrDrain {
  StderrDrain(boost::asio::strand<boost::asio::any_io_executor> strand, int fd);
  boost::asio::strand<boost::asio::any_io_executor> strand;
  boost::asio::posix::stream_descriptor pipe;
  StderrTail tail;
  std::atomic<bool> done{false};
};

class Running {
 public:
  enum class Wait { Running, Exited, Failed };
  enum class Read { Line, TooLong, Gone };

  static Result<std::unique_ptr<Running>> start(const boost::asio::any_io_executor& executor,
                                                const EngineCommand& command);

  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  // A child still running is killed and reaped here, so none is left behind.
  ~Running();

  // Whether the child has ended, collecting its status without blocking. A
  // status that cannot be read counts as ended (`Failed`).
  Wait poll();
  bool has_exited() { return poll() != Wait::Running; }
  // Polls until the child ends or `limit` passes.
  Awaitable<Wait> wait_exit(std::chrono::nanoseconds limit);
  // Kills the child unless it has ended and waits up to 2 s for it.
  Awaitable<Result<void>> kill_and_reap();
  // Sends the kill signal without waiting; a failure is ignored.
  void kill_now();

  // Reads the next line into `line()`, newline excluded; bytes after it stay
  // buffered for the next read.
  Awaitable<Read> read_line();
  const std::string& line() const { return line_; }
  std::uint64_t max_line_bytes() const { return max_line_bytes_; }
  // Writes all of `bytes` to the child's standard input; false when the
  // child is gone.
  Awaitable<bool> write(const std::string& bytes);
  void close_input();

  std::string tail() const { return drain_->tail.text(); }
  bool drain_done() const { return drain_->done.load(); }
  // Ends the drain task whether or not it reached the end of the pipe.
  void stop_drain();

  pid_t pid() const { return pid_; }
  const std::optional<int>& wait_status() const { return status_; }
  const std::string& wait_error() const { return wait_error_; }
  std::chrono::steady_clock::time_point started() const { return started_; }

  bool in_request = false;

 private:
  Running(const boost::asio::any_io_executor& executor, pid_t pid, int in_fd, int out_fd, int err_fd,
          std::uint64_t max_line_bytes);

  pid_t pid_;
  bool reaped_ = false;
  std::optional<int> status_;
  std::string wait_error_;
  boost::asio::any_io_executor executor_;
  boost::asio::posix::stream_descriptor in_;
  boost::asio::posix::stream_descriptor out_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string line_;
  std::uint64_t max_line_bytes_;
  std::shared_ptr<StderrDrain> drain_;
  std::chrono::steady_clock::time_point started_;
};

// Polls `done` every few milliseconds until it holds or `limit` passes.
Awaitable<bool> poll_until(const boost::asio::any_io_executor& executor, const std::function<bool()>& done,
                           std::chrono::nanoseconds limit);

}  // namespace qarn_engine_proto::detail
