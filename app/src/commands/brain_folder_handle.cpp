// Starting and stopping the notes folder reconciler.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "corvane/commands/brain.hpp"
#include "corvane/commands/brain_folder.hpp"
#include "corvane/shell/app.hpp"
#include "corvane/shell/loop_end.hpp"
#include "corvane/shell/runtime.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::brain {

struct FolderHandle::Task : LoopEnd {};

std::shared_ptr<FolderHandle> FolderHandle::start(std::shared_ptr<const qarn_core::Db> db,
                                                  std::filesystem::path data_dir,
                                                  qarn_agent::brain::folder::LoopOptions options) {
  auto handle = std::make_shared<FolderHandle>();
  auto task = std::make_shared<Task>();
  handle->task_ = task;
  auto loop = qarn_agent::brain::folder::run_reconciler(std::move(data_dir), std::move(db), handle->cancel_,
                                                         std::move(options));
  // A failing loop is passed over in silence: it has logged what it could.
  boost::asio::co_spawn(boost::asio::make_strand(runtime::context()), std::move(loop),
                        [task](std::exception_ptr) { task->end(); });
  return handle;
}

void FolderHandle::stop(std::chrono::milliseconds limit) {
  cancel_.cancel();
  std::shared_ptr<Task> task;
  {
    const std::lock_guard lock(mutex_);
    task = std::exchange(task_, nullptr);
  }
  if (task && !task->wait(limit)) qarn_log::warn(kTarget, "quit: the brain folder reconciler did not stop in time");
}

void start_folder(App& app, const std::filesystem::path& db_path, const std::filesystem::path& data_dir) {
  auto db = qarn_core::Db::open(db_path);
  if (!db) {
    qarn_log::error(kTarget, "cannot start the brain folder reconciler: {}", db.error().message());
    return;
  }
  app.states().manage(FolderHandle::start(std::make_shared<const qarn_core::Db>(std::move(*db)), data_dir));
}

void stop_folder(App& app) {
  if (auto folder = app.states().get<FolderHandle>()) folder->stop(kFolderQuitWait);
}

}  // namespace corvane::commands::brain
