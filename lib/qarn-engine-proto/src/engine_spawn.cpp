#include "engine_spawn.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "qarn_support/spawn.hpp"

namespace qarn_engine_proto::detail {
namespace {

using Spawned = qarn_support::Result<qarn_support::SpawnedChild, std::string>;

// The kernel sends the parent-death signal when the thread that forked ends,
// not when the process does. Callers start engines on whichever thread they
// run, and such a thread (a pool's, a test's) may end while the program goes
// on, so every fork happens on this one thread, which lives until the
// process exits; it is never joined or freed, so no exit handler can end it
// while an engine runs.
class ForkThread {
 public:
  // A process forked from ours without exec has our memory but not the
  // thread: it gets a thread of its own.
  static ForkThread& get() {
    static std::mutex mutex;
    static ForkThread* thread = nullptr;
    static pid_t owner = 0;
    std::lock_guard lock(mutex);
    if (!thread || owner != ::getpid()) {
      thread = new ForkThread;
      owner = ::getpid();
    }
    return *thread;
  }

  Spawned run(std::function<Spawned()> fork_child) {
    std::packaged_task<Spawned()> task(std::move(fork_child));
    auto done = task.get_future();
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
    return done.get();
  }

 private:
  ForkThread() { std::thread([this] { serve(); }).detach(); }

  [[noreturn]] void serve() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !tasks_.empty(); });
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      task();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::packaged_task<Spawned()>> tasks_;
};

struct Pipes {
  int fds[4][2] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};  // stdin, stdout, stderr, exec failure
  ~Pipes() {
    for (auto& pipe : fds)
      for (int fd : pipe)
        if (fd >= 0) ::close(fd);
  }
  int take(int which, int end) { return std::exchange(fds[which][end], -1); }
};

// The program's path: a bare name is looked up on PATH as a shell would,
// here, since the child may do nothing but async-signal-safe calls.
std::string program_path(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/bin:/usr/bin";
  while (true) {
    const auto colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    std::string candidate = dir.empty() ? program : std::string(dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return program;
    dirs.remove_prefix(colon + 1);
  }
}

// Tells the waiting parent why the child could not become the engine.
[[noreturn]] void fail(int report) {
  const int err = errno;
  (void)!::write(report, &err, sizeof err);
  ::_exit(127);
}

// Between fork and exec only async-signal-safe calls: another thread may
// have held a lock of the allocator at the fork.
[[noreturn]] void become_engine(pid_t parent, Pipes& pipes, const char* path, char* const* argv,
                                char* const* envp) {
  const int report = pipes.fds[3][1];
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail(report);
  // We may have died before the signal was asked for: the child then
  // already belongs to another process.
  if (::getppid() != parent) ::_exit(127);
  if (::dup2(pipes.fds[0][0], 0) < 0 || ::dup2(pipes.fds[1][1], 1) < 0 || ::dup2(pipes.fds[2][1], 2) < 0)
    fail(report);
  // Nothing else of ours lives on in the engine: an accepted connection
  // held there would stay open while the engine runs, whatever we closed.
  qarn_support::close_inherited_descriptors(report);
  // The engine starts with default signal handling and nothing blocked,
  // whatever this program did to its own signals.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::signal(SIGPIPE, SIG_DFL);
  ::execve(path, argv, envp);
  fail(report);
}

Spawned fork_engine(const EngineCommand& command) {
  Pipes pipes;
  for (auto& pipe : pipes.fds)
    if (::pipe2(pipe, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));

  const std::string path = program_path(command.program.string());
  std::vector<std::string> argv_texts{command.program.string()};
  argv_texts.insert(argv_texts.end(), command.args.begin(), command.args.end());
  std::vector<std::string> env_texts = qarn_support::spawn_environment(command.env);
  const auto argv = qarn_support::spawn_c_strings(argv_texts);
  const auto envp = qarn_support::spawn_c_strings(env_texts);

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (pid == 0) become_engine(parent, pipes, path.c_str(), argv.data(), envp.data());

  // The failure pipe closes at the child's exec; an errno on it means the
  // child never became the engine.
  ::close(pipes.take(3, 1));
  int err = 0;
  ssize_t got = 0;
  while ((got = ::read(pipes.fds[3][0], &err, sizeof err)) < 0 && errno == EINTR) {
  }
  if (got == sizeof err) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return std::unexpected(std::string(std::strerror(err)));
  }
  qarn_support::SpawnedChild child;
  child.pid = pid;
  child.input_fd = pipes.take(0, 1);
  child.output_fd = pipes.take(1, 0);
  child.error_fd = pipes.take(2, 0);
  return child;
}

}  // namespace

Spawned spawn_engine(const EngineCommand& command) {
  return ForkThread::get().run([&command] { return fork_engine(command); });
}

}  // namespace qarn_engine_proto::detail
