// The notes folder in the app: the brain-folder commands' record, and the
// reconciler's handle started on the program's run time and stopped within
// its limit, also while a pass hangs.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/commands/brain_folder.hpp"
#include "lib/qarn-core/tests/env_guard.hpp"
#include "run_within.hpp"

namespace corvane::commands::brain {
namespace brain_folder_handle_test {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace folder = qarn_agent::brain::folder;
namespace settings = qarn_agent::brain::settings;

TEST(BrainFolderView, ShowsTheSettingAndTheStatus) {
  qarn_core::testing::EnvGuard home{"HOME", "/home/robin"};
  const folder::FolderStatus status{1'700'000'000'000, "Orvek could not write 1 page.", 12};

  EXPECT_EQ(to_json(folder_view(settings::FolderSetting::none(), status)),
            R"({"mode":"none","path":null,"effectivePath":null,"defaultPath":"/home/robin/Documents/Orvek Brain",)"
            R"("lastSyncAt":1700000000000,"lastError":null,"pages":0})");
  EXPECT_EQ(to_json(folder_view(settings::FolderSetting::vault("/home/robin/Vault"), status)),
            R"({"mode":"vault","path":"/home/robin/Vault","effectivePath":"/home/robin/Vault/Orvek",)"
            R"("defaultPath":"/home/robin/Documents/Orvek Brain","lastSyncAt":1700000000000,)"
            R"("lastError":"Orvek could not write 1 page.","pages":12})");
  const auto created = folder_view(settings::FolderSetting::created("/home/robin/Brain"), folder::FolderStatus{});
  EXPECT_EQ(created.effective_path, "/home/robin/Brain");
  EXPECT_EQ(created.last_sync_at, std::nullopt);
}

class BrainFolderHandle : public ::testing::Test {
 protected:
  BrainFolderHandle() {
    fs::create_directories(data_dir_);
    auto db = qarn_core::Db::open(data_dir_ / "corvane.db");
    if (!db) std::abort();
    db_ = std::make_shared<qarn_core::Db>(std::move(*db));
    const auto brain = (dir_ / "home" / "Brain").string();
    EXPECT_TRUE(settings::update(data_dir_, [&](settings::BrainSettings& s) {
      s.folder = settings::FolderSetting::created(brain);
    }));
  }

  corvane::testing::TempDir dir_{"brain-folder-handle"};
  qarn_core::testing::EnvGuard home_{"HOME", (dir_ / "home").string()};
  fs::path data_dir_ = dir_ / "data";
  std::shared_ptr<qarn_core::Db> db_;
  corvane::testing::MemoryLog& log_ = corvane::testing::MemoryLog::install();
};

TEST_F(BrainFolderHandle, RunsAPassAndStopsOnce) {
  auto handle = FolderHandle::start(db_, data_dir_);
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!fs::exists(dir_ / "home" / "Brain" / ".orvek" / "index.json") && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(fs::exists(dir_ / "home" / "Brain" / "CLAUDE.md"));
  handle->stop(5s);
  handle->stop(5s);  // finds nothing left to stop
}

TEST_F(BrainFolderHandle, StopGivesUpOnAHungPassAfterItsLimit) {
  // The library's one connection is held, so the first turn hangs in its
  // fingerprint until the test lets go.
  std::promise<void> release;
  std::promise<void> held;
  std::thread holder([&] {
    (void)db_->with_conn([&](qarn_core::Conn&) -> qarn_core::Result<void> {
      held.set_value();
      release.get_future().wait();
      return {};
    });
  });
  qarn_test::wait_within(held.get_future(), "the turn holding the folder");
  // The hung turn goes on after the stop gave up; the test waits for its end
  // before the library and folders it uses go away.
  std::promise<void> turned;
  folder::LoopOptions options;
  options.on_turn = [&turned, once = std::make_shared<std::once_flag>()](const auto&) {
    std::call_once(*once, [&] { turned.set_value(); });
  };
  auto handle = FolderHandle::start(db_, data_dir_, std::move(options));
  std::this_thread::sleep_for(50ms);

  const auto began = std::chrono::steady_clock::now();
  handle->stop(300ms);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 300ms);
  EXPECT_EQ(log_.matching("corvane::commands::brain: quit: the brain folder reconciler did not stop in time").size(), 1u);
  release.set_value();
  holder.join();
  EXPECT_EQ(turned.get_future().wait_for(20s), std::future_status::ready);
}

}  // namespace brain_folder_handle_test
}  // namespace corvane::commands::brain
