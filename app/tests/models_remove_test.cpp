// The models view and model removal: what counts as downloading (this
// program's registry, or another process holding a model's lock file), the
// disk use of the models folder, and a removal that deletes only a real
// model folder, never under a download.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <thread>

#include "cmd_harness_run.hpp"
#include "corvane/commands/models.hpp"
#include "models_test_support.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_engine_proto/model_files.hpp"

extern char** environ;

namespace corvane::commands::models {
namespace models_remove_test {

namespace fs = std::filesystem;
namespace model_files = qarn_engine_proto::model_files;
using models_testing::json;

constexpr std::string_view kSmall = "parakeet-tdt-110m-int8";
constexpr std::string_view kDefault = "parakeet-tdt-0.6b-v2-int8";
constexpr std::string_view kCannotRemoveSentence = "Orvek cannot remove that model.";
constexpr std::string_view kSmallDownloading =
    "Parakeet TDT 110M is downloading. Wait for it to finish, then remove it.";

// `flock <lock file> sleep 30`: another process holding a model's lock file,
// as an engine child does while it downloads. The lock is flock's own (-o),
// so it is free once flock has ended; flock runs in a process group of its
// own, so that ending it ends its sleep too.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& lock_file) {
    const std::string file = lock_file.string();
    const char* argv[] = {"flock", "-o", file.c_str(), "sleep", "30", nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&pid_, "flock", nullptr, &attributes, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    // Held once a lock of our own is refused.
    for (int i = 0; pid_ > 0 && i < 500; ++i) {
      if (!model_files::ModelLock::try_acquire(lock_file)) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~LockHolder() { end(); }
  bool started() const { return pid_ > 0; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST(ModelsView, ProgressCountsWhileThisProgramOrALockHolderDownloads) {
  testing::TempDir dir;
  const fs::path models = dir.path();
  EXPECT_EQ(progress_of(models, kSmall, true), 0.0) << "running, no record yet";
  EXPECT_EQ(progress_of(models, kSmall, false), std::nullopt);
  ASSERT_FALSE(model_files::write_progress(models, kSmall, 1, 4));
  EXPECT_EQ(progress_of(models, kSmall, true), 0.25);
  EXPECT_EQ(progress_of(models, kSmall, false), std::nullopt) << "a leftover without a lock file";
  testing::put(model_files::lock_path(models, kSmall), "");
  EXPECT_EQ(progress_of(models, kSmall, false), std::nullopt) << "a leftover whose lock is free";
  LockHolder holder(model_files::lock_path(models, kSmall));
  ASSERT_TRUE(holder.started());
  EXPECT_EQ(progress_of(models, kSmall, false), 0.25);
}

TEST(ModelsView, DiskUseCountsRegularFilesOnly) {
  testing::TempDir dir;
  EXPECT_EQ(disk_use(dir.path() / "missing"), 0u);
  fs::create_directories(dir.path() / "a" / "b");
  testing::put(dir.path() / "top", std::string(10, 'x'));
  testing::put(dir.path() / "a" / "b" / "deep", std::string(32, 'x'));
  testing::TempDir elsewhere;
  testing::put(elsewhere.path() / "big", std::string(1000, 'x'));
  fs::create_directory_symlink(elsewhere.path(), dir.path() / "a" / "linked");
  fs::create_symlink(elsewhere.path() / "big", dir.path() / "big-link");
  EXPECT_EQ(disk_use(dir.path()), 42u);
}

// The road through the real programs: a fresh data folder's view.
TEST(ModelsView, AFreshOverviewThroughTheHarness) {
  testing::TempDir dir;
  const auto run = testing::run_harness(dir.path(), "models_overview", "{}");
  ASSERT_EQ(run.answer()["ok"], true) << run.lines.size();
  const json view = run.answer()["value"];
  std::vector<std::string> tasks;
  for (const auto& section : view["tasks"]) tasks.push_back(section["task"]);
  EXPECT_THAT(tasks, ::testing::ElementsAre("transcription", "dictation", "summaries"));
  ASSERT_EQ(view["pinned"].size(), 3u);
  for (const auto& pinned : view["pinned"]) EXPECT_EQ(pinned["state"], "not_installed") << pinned["id"];
  EXPECT_EQ(view["diskUsedBytes"], 0);
  EXPECT_EQ(view["modelsDir"], (dir.path() / "models").string());
  EXPECT_TRUE(view["hardware"]["freeDiskBytes"].is_number());
}

class RemoveModel : public models_testing::ModelsApp {};

TEST_F(RemoveModel, ALockHolderShowsAsDownloadingUntilItEnds) {
  fs::create_directories(models_dir());
  ASSERT_FALSE(model_files::write_progress(models_dir(), kSmall, 5, 10));
  LockHolder holder(model_files::lock_path(models_dir(), kSmall));
  ASSERT_TRUE(holder.started());
  json small = option(view("models_overview", json::object()), "dictation", kSmall);
  EXPECT_EQ(small["state"], "downloading");
  EXPECT_EQ(small["progress"], 0.5);
  EXPECT_EQ(refused("models_remove", {{"id", kSmall}}), kSmallDownloading);

  holder.end();
  small = option(view("models_overview", json::object()), "dictation", kSmall);
  EXPECT_EQ(small["state"], "not_installed");
  EXPECT_TRUE(small["progress"].is_null());
}

TEST_F(RemoveModel, RefusalsTouchNothing) {
  models_testing::mark_installed(models_dir(), kSmall);
  const std::vector<std::string> in_use = {std::string(kDefault), std::string(kDefault), std::string(kSmall)};
  struct Case {
    std::string_view id;
    bool downloading;
    std::string sentence;
  };
  const Case cases[] = {
      {"titanet-large", false, "TitaNet-Large is needed by every install, so it cannot be removed."},
      {"no-such-model", false, "Orvek cannot remove that model."},
      {"qwen2.5:7b", false, "Orvek does not manage Qwen2.5 7B, so there is nothing to remove."},
      {"qwen3-asr-1.7b", false, "Orvek does not manage Qwen3-ASR 1.7B (GPU engine), so there is nothing to remove."},
      {kSmall, false, "Parakeet TDT 110M is in use. Pick another model first, then remove it."},
      {kDefault, true, "Parakeet TDT 0.6B v2 is in use. Pick another model first, then remove it."},
  };
  for (const auto& c : cases)
    EXPECT_EQ(remove_model(models_dir(), c.id, in_use, c.downloading), std::unexpected(c.sentence)) << c.id;
  EXPECT_EQ(remove_model(models_dir(), kSmall, {}, true), std::unexpected(std::string(kSmallDownloading)));
  EXPECT_EQ(remove_model(models_dir(), kDefault, {}, false),
            std::unexpected(std::string("Parakeet TDT 0.6B v2 is not downloaded.")));
  EXPECT_TRUE(qarn_core::models::choices::installed(models_dir(), kSmall));

  // The dictation model in force through the command.
  qarn_core::models::choices::ModelChoices choices;
  ASSERT_TRUE(choices.set(Task::Dictation, kSmall));
  ASSERT_TRUE(choices.save(data_dir()));
  EXPECT_EQ(refused("models_remove", {{"id", kSmall}}),
            "Parakeet TDT 110M is in use. Pick another model first, then remove it.");
  EXPECT_TRUE(qarn_core::models::choices::installed(models_dir(), kSmall));
}

TEST_F(RemoveModel, OnlyARealFolderInsideTheModelsFolderIsDeleted) {
  testing::TempDir elsewhere;
  models_testing::mark_installed(elsewhere.path(), kSmall);
  fs::create_directories(models_dir());
  fs::create_directory_symlink(elsewhere.path() / kSmall, models_dir() / kSmall);
  EXPECT_EQ(remove_model(models_dir(), kSmall, {}, false), std::unexpected(std::string(kCannotRemoveSentence)));
  EXPECT_TRUE(fs::exists(elsewhere.path() / kSmall / ".ok")) << "the link is not followed";
  EXPECT_TRUE(fs::is_symlink(models_dir() / kSmall)) << "nor deleted";

  fs::remove(models_dir() / kSmall);
  testing::put(models_dir() / kSmall, "not a folder");
  EXPECT_EQ(remove_model(models_dir(), kSmall, {}, false), std::unexpected(std::string(kCannotRemoveSentence)));
  EXPECT_TRUE(fs::exists(models_dir() / kSmall));
}

// Another process holds the lock (an engine child downloading it again)
// although nothing says so in this program: the removal waits its turn.
TEST_F(RemoveModel, TheLockFileIsTakenBeforeDeleting) {
  models_testing::mark_installed(models_dir(), kSmall);
  LockHolder holder(model_files::lock_path(models_dir(), kSmall));
  ASSERT_TRUE(holder.started());
  EXPECT_EQ(remove_model(models_dir(), kSmall, {}, false), std::unexpected(std::string(kSmallDownloading)));
  EXPECT_TRUE(qarn_core::models::choices::installed(models_dir(), kSmall));
}

TEST_F(RemoveModel, ARemovalDeletesTheFolderAndLeftoversButKeepsTheLockFile) {
  auto& log = testing::MemoryLog::install();
  models_testing::mark_installed(models_dir(), kSmall);
  fs::create_directories(models_dir() / kSmall / "inner");
  testing::put(models_dir() / kSmall / "inner" / "weights.onnx", "w");
  const std::string id(kSmall);
  for (const std::string ending : {".ok", ".progress", ".progress.tmp", ".lock"})
    testing::put(models_dir() / (id + ending), "x");

  const json view = this->view("models_remove", {{"id", " " + id + " "}});
  EXPECT_EQ(option(view, "transcription", kSmall)["state"], "not_installed");
  EXPECT_FALSE(fs::exists(models_dir() / kSmall));
  for (const std::string ending : {".ok", ".progress", ".progress.tmp"})
    EXPECT_FALSE(fs::exists(models_dir() / (id + ending))) << ending;
  EXPECT_TRUE(fs::exists(models_dir() / (id + ".lock")));
  EXPECT_EQ(log.matching("INFO corvane::commands::models: model parakeet-tdt-110m-int8 removed").size(), 1u);

  EXPECT_EQ(refused("models_remove", {{"id", id}}), "Parakeet TDT 110M is not downloaded.");
}

// A tree that cannot be deleted whole: the marker goes first, so the model
// no longer counts as installed and can be downloaded again.
TEST_F(RemoveModel, APartlyDeletedModelNoLongerCountsAsInstalled) {
  // Tests run as root, who deletes from read-only folders: an immutable file
  // stands in for one another program keeps open.
  models_testing::mark_installed(models_dir(), kSmall);
  const fs::path stuck = models_dir() / kSmall / "weights.onnx";
  testing::put(stuck, "w");
  const std::string lock = "chattr +i '" + stuck.string() + "' 2>/dev/null";
  if (std::system(lock.c_str()) != 0) GTEST_SKIP() << "cannot make a file immutable here";
  auto removed = remove_model(models_dir(), kSmall, {}, false);
  std::system(("chattr -i '" + stuck.string() + "'").c_str());
  EXPECT_EQ(removed, std::unexpected(std::string(
                         "Some of the Parakeet TDT 110M files could not be removed. Close anything using them and try "
                         "again.")));
  EXPECT_FALSE(qarn_core::models::choices::installed(models_dir(), kSmall));
}

}  // namespace models_remove_test
}  // namespace corvane::commands::models
