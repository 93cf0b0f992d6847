// A sync folder with one group on a plain temporary folder, and relays of
// devices X < Y < Z on it, each with its own data folder.
#pragma once
#include <algorithm>
#include <csignal>
#include <thread>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <nlohmann/json.hpp>
#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/runtime/runtime.hpp"
#include "qarn_sync/folder/relay.hpp"
#include "qarn_sync/folder/files.hpp"
#include "qarn_sync/folder/setup.hpp"
#include "lib/qarn-sync/src/folder/relay_inner.hpp"
#include "run_within.hpp"

namespace qarn_sync::folder_relay_fixture {

namespace fs = std::filesystem;

inline qarn_core::Key group_key() {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(0x5a);
  return qarn_core::Key(bytes);
}

struct FolderGroup {
  FolderGroup() {
    fs::create_directories(root);
    std::ofstream(root / folder::setup::kGroupFile) << folder::setup::write_group_file({1, group, 1});
    for (auto& id : ids) id = qarn_core::new_id();
    std::ranges::sort(ids);
    for (std::size_t i = 0; i < data.size(); ++i) fs::create_directories(data[i]);
  }

  folder::FolderOptions options(std::size_t who, std::string executor = "laptop") const {
    folder::FolderOptions made;
    made.name = std::string(1, static_cast<char>('X' + who));
    made.executor = std::move(executor);
    made.local_dir = data[who];
    made.writer = true;
    return made;
  }

  folder::FolderRelay relay(std::size_t who, folder::FolderOptions made) const {
    return folder::FolderRelay::make(root, group, ids[who], group_key(), std::move(made)).value();
  }
  folder::FolderRelay relay(std::size_t who) const { return relay(who, options(who)); }

  qarn_test::TempDir temp{"qarn-folder-relay"};
  fs::path root = temp / "Orvek Sync";
  std::string group = qarn_core::new_id();
  std::array<std::string, 3> ids;
  std::array<fs::path, 3> data{temp / "data-x", temp / "data-y", temp / "data-z"};
};

// Waits until the clock is past this millisecond. The folder lists devices
// in the order they joined, by the millisecond each made its file (a tie goes
// by id, X before Y), so a test that has Y join before X lets a millisecond
// pass between the two.
inline void next_millisecond() {
  const std::int64_t now = folder::setup::now_ms();
  for (int i = 0; i < 5000 && folder::setup::now_ms() == now; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  EXPECT_NE(folder::setup::now_ms(), now) << "the clock stood still";
}

inline Result<Response> send(folder::FolderRelay& relay, Method method, std::string path,
                             std::optional<std::string> body = std::nullopt,
                             std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  Request request;
  request.method = method;
  request.path = std::move(path);
  request.body = std::move(body);
  request.timeout = timeout;
  boost::asio::io_context io;
  std::optional<Result<Response>> out;
  auto op = relay.send(std::move(request));
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(op)); }, boost::asio::detached);
  qarn_test::run_within(io, "a request to the folder relay");
  return std::move(*out);
}

inline std::string answer(const Result<Response>& result) {
  if (!result) return "error: " + result.error().message();
  return std::to_string(result->status) + " " + result->body;
}

// Holds the write lock file from another process with util-linux's flock.
class OtherHolder {
 public:
  explicit OtherHolder(const fs::path& file) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);  // flock's sleep inherits the lock: end them together
      ::execlp("flock", "flock", file.c_str(), "sleep", "60", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // Wait until the other process has it.
    for (int tries = 0; tries < 500; ++tries) {
      const int probe = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      const bool held = probe >= 0 && ::flock(probe, LOCK_EX | LOCK_NB) != 0;
      if (probe >= 0) ::close(probe);
      if (held) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  void let_go() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~OtherHolder() { let_go(); }

 private:
  pid_t pid_ = -1;
};

}  // namespace qarn_sync::folder_relay_fixture
