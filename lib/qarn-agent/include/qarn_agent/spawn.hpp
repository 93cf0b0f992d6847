// Running one agent program (Claude Code, Codex) for one agent run: started
// in a process group of its own with the PATH of `child_path_here`, its
// output read line by line into the run's tail and the runner's sink, ended
// by its exit, the time-out or cancellation, after which the whole group is
// killed, and its unasked deaths reported to the "agent-cli" breaker.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "qarn_agent/runner.hpp"
#include "qarn_engine_proto/breaker.hpp"

namespace qarn_agent::spawn {

// A longer output line keeps only its first bytes: an agent program cannot
// make the app hold an endless line.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

struct ChildSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::filesystem::path cwd;
};

// Receives the program's standard-output lines, without line endings, in
// order.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void line(std::string_view text) = 0;
};

// The runner's sink state behind its lock, shared between the standard-output
// reader and `run_child`.
class SinkCell {
 public:
  virtual ~SinkCell() = default;
  virtual void line(std::string_view text) = 0;
  // Whether the program reported the final result of its run.
  virtual bool reported_result() = 0;
};

template <class S>
class SinkCellOf final : public SinkCell {
 public:
  explicit SinkCellOf(S state) : state_(std::move(state)) {}
  void line(std::string_view text) override {
    std::lock_guard lock(mutex_);
    state_.line(text);
  }
  bool reported_result() override {
    std::lock_guard lock(mutex_);
    return state_.reported_result();
  }
  S take() {
    std::lock_guard lock(mutex_);
    return std::move(state_);
  }

 private:
  std::mutex mutex_;
  S state_;
};

// Forwards lines to a shared sink state under its lock.
class SharedSink final : public LineSink {
 public:
  explicit SharedSink(std::shared_ptr<SinkCell> cell) : cell_(std::move(cell)) {}
  void line(std::string_view text) override { cell_->line(text); }

 private:
  std::shared_ptr<SinkCell> cell_;
};

// Ignores every line (standard error only feeds the tail).
class NoSink final : public LineSink {
 public:
  void line(std::string_view) override {}
};

// The process group a started child leads.
struct Tree {
  std::optional<pid_t> group;

  static Tree of(pid_t child_pid);
  // SIGKILL to the whole group; errors (an empty group) are ignored.
  void kill() const;
};

struct ChildRun {
  enum class End { Exited, NoExitCode, TimedOut, Cancelled };
  End end = End::NoExitCode;
  // The raw wait status when the program ended by itself.
  std::optional<int> wait_status;
  std::optional<std::int32_t> exit_code;
  std::string tail;
};

// The last component of the program path, or the whole path.
std::string process_name_of(const std::filesystem::path& program);

// The untyped core of `run_child`: the sink cell comes back only when the
// caller holds the last reference to it.
boost::asio::awaitable<RunResult<ChildRun>> run_child_in(ChildSpec spec, std::chrono::nanoseconds timeout,
                                                         std::shared_ptr<qarn_engine_proto::Breaker> breaker,
                                                         CancelToken cancel, std::shared_ptr<SinkCell> cell);

// Runs the child to its end with `state` as the standard-output sink and
// gives back how it ended with the state.
template <class S>
boost::asio::awaitable<RunResult<std::pair<ChildRun, S>>> run_child(
    ChildSpec spec, std::chrono::nanoseconds timeout, std::shared_ptr<qarn_engine_proto::Breaker> breaker,
    CancelToken cancel, S state) {
  auto cell = std::make_shared<SinkCellOf<S>>(std::move(state));
  const std::string name = process_name_of(spec.program);
  auto run = co_await run_child_in(std::move(spec), timeout, std::move(breaker), std::move(cancel), cell);
  if (!run) co_return std::unexpected(run.error());
  if (cell.use_count() != 1) co_return std::unexpected(RunError::output("Could not read the output of " + name + "."));
  S taken = cell->take();
  co_return std::pair<ChildRun, S>{std::move(*run), std::move(taken)};
}

}  // namespace qarn_agent::spawn
