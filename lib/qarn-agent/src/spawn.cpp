#include "qarn_agent/spawn.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <functional>
#include <random>

#include "qarn_agent/cli_path.hpp"
#include "qarn_support/spawn.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::spawn {
namespace asio = boost::asio;
namespace {

constexpr auto kSpawnPollEvery = std::chrono::milliseconds(5);
constexpr auto kReaderJoinLimit = std::chrono::seconds(3);
constexpr auto kReapLimit = std::chrono::seconds(2);
constexpr std::size_t kSpawnReadBuffer = 8192;

struct SharedTail {
  std::mutex mutex;
  Tail tail;
};

// One reader task: its pipe lives on the reader's strand, where it is also
// closed to stop a reader that does not end by itself.
struct Reader {
  Reader(asio::strand<asio::any_io_executor> s, int fd) : strand(s), pipe(strand, fd) {}
  asio::strand<asio::any_io_executor> strand;
  asio::posix::stream_descriptor pipe;
  std::atomic<bool> done{false};
};

// Reaps the child if nobody did: a run dropped half-way leaves no child.
struct ChildGuard {
  pid_t pid;
  bool reaped = false;
  ~ChildGuard() {
    if (reaped) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // Collects the status without blocking: none while the child runs; a
  // failed wait reaps with no status.
  std::optional<std::optional<int>> poll() {
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == 0) return std::nullopt;
      if (r < 0 && errno == EINTR) continue;
      reaped = true;
      if (r == pid) return std::optional<int>(status);
      return std::optional<int>();
    }
  }
};

// Strips every trailing carriage return and line feed.
std::string_view without_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

void deliver_line(const std::string& bytes, SharedTail& tail, LineSink& sink) {
  const std::string text = qarn_support::lossy_utf8(bytes);
  const std::string_view line = without_line_end(text);
  {
    std::lock_guard lock(tail.mutex);
    tail.tail.push_line(line);
  }
  sink.line(line);
}

asio::awaitable<void> read_lines(std::shared_ptr<Reader> reader, std::shared_ptr<SharedTail> tail,
                                 std::unique_ptr<LineSink> sink) {
  std::vector<char> buffer(kSpawnReadBuffer);
  std::string line;
  bool over_limit = false;
  for (;;) {
    auto [ec, n] = co_await reader->pipe.async_read_some(asio::buffer(buffer), asio::as_tuple(asio::use_awaitable));
    if (ec || n == 0) break;
    std::string_view chunk(buffer.data(), n);
    while (!chunk.empty()) {
      const auto newline = chunk.find('\n');
      const std::string_view piece = chunk.substr(0, newline);
      if (!over_limit) {
        const std::size_t room = kMaxLineBytes - line.size();
        line.append(piece.substr(0, room));
        over_limit = piece.size() > room;
      }
      if (newline == std::string_view::npos) break;
      deliver_line(line, *tail, *sink);
      line.clear();
      over_limit = false;
      chunk.remove_prefix(newline + 1);
    }
  }
  // A last line without its newline still counts.
  if (!line.empty()) deliver_line(line, *tail, *sink);
  sink.reset();  // gives up the sink state before the join sees it done
  reader->done = true;
}

asio::awaitable<void> pause_for(std::chrono::nanoseconds span) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(span);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<bool> wait_done(const Reader& reader, std::chrono::nanoseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!reader.done) {
    if (std::chrono::steady_clock::now() >= until) co_return false;
    co_await pause_for(kSpawnPollEvery);
  }
  co_return true;
}

// Gives the reader 3 s, then closes its pipe and waits for it to end.
asio::awaitable<void> join_reader(std::shared_ptr<Reader> reader) {
  const bool ended = co_await wait_done(*reader, kReaderJoinLimit);
  if (ended) co_return;
  asio::post(reader->strand, [reader] {
    boost::system::error_code ignored;
    reader->pipe.close(ignored);
  });
  const bool aborted = co_await wait_done(*reader, kReaderJoinLimit);
  (void)aborted;  // a reader that still hangs keeps its sink; the caller sees it
}

std::shared_ptr<Reader> start_reader(const asio::any_io_executor& executor, int fd,
                                     const std::shared_ptr<SharedTail>& tail, std::unique_ptr<LineSink> sink) {
  auto reader = std::make_shared<Reader>(asio::make_strand(executor), fd);
  asio::co_spawn(reader->strand, read_lines(reader, tail, std::move(sink)), asio::detached);
  return reader;
}

}  // namespace

Tree Tree::of(pid_t child_pid) {
  if (child_pid < 0) return {};
  return Tree{child_pid};
}

void Tree::kill() const {
  if (group) (void)::killpg(*group, SIGKILL);  // an empty group is no failure here
}

std::string process_name_of(const std::filesystem::path& program) {
  const auto name = program.filename();
  return qarn_support::lossy_utf8(name.empty() ? program.native() : name.native());
}

asio::awaitable<RunResult<ChildRun>> run_child_in(ChildSpec spec, std::chrono::nanoseconds timeout,
                                                  std::shared_ptr<qarn_engine_proto::Breaker> breaker,
                                                  CancelToken cancel, std::shared_ptr<SinkCell> cell) {
  using qarn_engine_proto::ChildKind;
  if (breaker) {
    auto closed = breaker->check(ChildKind::AgentCli);
    if (!closed) co_return std::unexpected(RunError::breaker_open(closed.error()));
  }
  const std::string name = process_name_of(spec.program);

  qarn_support::SpawnRequest request;
  request.program = spec.program.native();
  request.args = spec.args;
  request.cwd = spec.cwd;
  request.env = {{"PATH", cli_path::child_path_here(spec.program)}};
  request.input_pipe = false;
  request.own_process_group = true;
  auto spawned = qarn_support::spawn_piped(request);
  if (!spawned) {
    co_return std::unexpected(RunError::start("Could not start " + name + " (" +
                                              qarn_support::lossy_utf8(spec.program.native()) +
                                              "): " + spawned.error() + ". Is it installed?"));
  }
  const auto started = std::chrono::steady_clock::now();
  ChildGuard child{spawned->pid};
  const Tree tree = Tree::of(spawned->pid);

  const auto executor = co_await asio::this_coro::executor;
  auto tail = std::make_shared<SharedTail>();
  auto out_reader = start_reader(executor, spawned->output_fd, tail, std::make_unique<SharedSink>(cell));
  auto err_reader = start_reader(executor, spawned->error_fd, tail, std::make_unique<NoSink>());

  // The first of exit, time-out and cancellation, checked in a fresh random
  // order on each wake so that none is favoured.
  ChildRun run;
  const auto deadline = started + timeout;
  std::minstd_rand order_random(static_cast<unsigned>(spawned->pid));
  std::array<int, 3> order{0, 1, 2};
  std::optional<ChildRun::End> end;
  while (!end) {
    std::shuffle(order.begin(), order.end(), order_random);
    for (int which : order) {
      if (which == 0) {
        if (auto status = child.poll()) {
          run.wait_status = *status;
          end = (*status && WIFEXITED(**status)) ? ChildRun::End::Exited : ChildRun::End::NoExitCode;
        }
      } else if (which == 1) {
        if (std::chrono::steady_clock::now() >= deadline) end = ChildRun::End::TimedOut;
      } else if (cancel.is_cancelled()) {
        end = ChildRun::End::Cancelled;
      }
      if (end) break;
    }
    if (!end) co_await pause_for(kSpawnPollEvery);
  }
  run.end = *end;
  if (run.end == ChildRun::End::Exited) run.exit_code = WEXITSTATUS(*run.wait_status);

  // Whatever the program left running in its group dies with it.
  tree.kill();
  if (run.end == ChildRun::End::TimedOut || run.end == ChildRun::End::Cancelled) {
    run.wait_status.reset();
    ::kill(spawned->pid, SIGKILL);
    const auto reap_until = std::chrono::steady_clock::now() + kReapLimit;
    while (!child.reaped && !child.poll() && std::chrono::steady_clock::now() < reap_until)
      co_await pause_for(kSpawnPollEvery);
  }

  co_await join_reader(out_reader);
  co_await join_reader(err_reader);
  {
    std::lock_guard lock(tail->mutex);
    run.tail = tail->tail.text;
  }

  const bool ended_by_itself = run.end == ChildRun::End::Exited || run.end == ChildRun::End::NoExitCode;
  if (breaker && ended_by_itself && run.wait_status) {
    const int status = *run.wait_status;
    const bool by_signal = WIFSIGNALED(status) && WTERMSIG(status) >= 1 && WTERMSIG(status) <= 126;
    if (by_signal || !cell->reported_result()) {
      const auto alive = std::chrono::steady_clock::now() - started;
      (void)breaker->record_unasked(ChildKind::AgentCli,
                                    qarn_engine_proto::Death::from(name, status, alive));  // trips are the breaker's
    }
  }
  co_return run;
}

}  // namespace qarn_agent::spawn
