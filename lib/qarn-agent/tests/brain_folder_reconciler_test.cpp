#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fmt/ranges.h>

#include "brain_folder_library.hpp"
#include "qarn_agent/brain/folder/reconciler.hpp"
#include "qarn_agent/brain/folder/reconciler_loop.hpp"
#include "qarn_agent/brain/settings_changes.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"

namespace qarn_agent::brain::folder {
namespace brain_folder_reconciler_test {

namespace fs = std::filesystem;

class NotesReconciler : public notes_library::NotesLibrary {
 protected:
  FolderSetting created() const { return FolderSetting::created(root().string()); }
  std::string refusal(const fs::path& path) const {
    auto outcome = reconcile_with(*db_, data_dir(), FolderSetting::created(path.string()), false);
    return outcome ? std::string("accepted") : user_text(outcome.error());
  }
};

TEST_F(NotesReconciler, RefusesFoldersThatMustNotHoldPagesBeforeMakingAnything) {
  const auto home = dir_ / "home";
  fs::create_directories(home);
  fs::create_directory_symlink(home, dir_ / "link");
  const struct {
    fs::path path;
    std::string_view sentence;
  } cases[] = {
      {"relative/Brain", "The brain folder must be a full path."},
      {"/", "The brain folder cannot be the top of a drive. Pick a folder inside it."},
      {dir_ / "HOME", "The brain folder cannot be your home folder itself. Pick a folder inside it."},
      {dir_ / "link", "The brain folder cannot be your home folder itself. Pick a folder inside it."},
      {home / "Brain" / "..", "The brain folder cannot be your home folder itself. Pick a folder inside it."},
      {data_dir(), "The brain folder cannot be Orvek's own data folder."},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.path), c.sentence) << c.path;
  EXPECT_FALSE(fs::exists(dir_ / "HOME"));
  EXPECT_FALSE(fs::exists(data_dir() / ".orvek"));
  EXPECT_FALSE(fs::exists(home / ".orvek"));

  const auto vault = dir_ / "no-vault";
  auto missing = reconcile_with(*db_, data_dir(), FolderSetting::vault(vault.string()), false);
  ASSERT_FALSE(missing);
  EXPECT_EQ(user_text(missing.error()), fmt::format("The vault folder was not found: {}", vault.string()));
  EXPECT_FALSE(fs::exists(vault));
}

TEST_F(NotesReconciler, TurnsRunAPassOnlyWhenSomethingChanged) {
  EXPECT_EQ(tick(*db_, data_dir(), std::nullopt), Tick{Tick::Reset{}});
  EXPECT_EQ(status().pages, 0u);
  EXPECT_EQ(status().last_error, std::nullopt);
  EXPECT_TRUE(files().empty());

  use_folder(created());
  auto first = tick(*db_, data_dir(), std::nullopt);
  auto* synced = std::get_if<Tick::Synced>(&first.outcome);
  ASSERT_NE(synced, nullptr);
  EXPECT_EQ(synced->pass.folder, created());
  EXPECT_EQ(status().pages, 4u);
  const auto synced_at = status().last_sync_at;
  ASSERT_TRUE(synced_at);

  // Unchanged: no pass, the status as it was.
  const auto memory = synced->pass;
  EXPECT_EQ(tick(*db_, data_dir(), memory), Tick{Tick::Unchanged{}});
  EXPECT_EQ(status().last_sync_at, synced_at);

  // Another path of the same mode is a change.
  const auto elsewhere = FolderSetting::created((dir_ / "home" / "Other").string());
  use_folder(elsewhere);
  EXPECT_TRUE(std::holds_alternative<Tick::Synced>(tick(*db_, data_dir(), memory).outcome));
  EXPECT_TRUE(fs::exists(dir_ / "home" / "Other" / "Tasks.md"));
}

TEST_F(NotesReconciler, FingerprintSeesSwappedPeople) {
  const auto meeting_id = meeting("Standup", 1000);
  const auto robin = person("Robin");
  const auto sam = person("Sam");
  turn(meeting_id, "sys:0", 0, "Hi", robin);
  turn(meeting_id, "sys:1", 10, "Hey", sam);
  const auto before = fingerprint(*db_);
  ASSERT_TRUE(before) << before.error().message();
  exec("UPDATE meeting_speakers SET person_id = CASE speaker_key WHEN 'sys:0' THEN ?1 ELSE ?2 END", {sam, robin});
  const auto after = fingerprint(*db_);
  ASSERT_TRUE(after);
  EXPECT_NE(*before, *after);
}

TEST_F(NotesReconciler, UnwrittenPagesAreRetriedAndLeftPagesNamed) {
  use_folder(created());
  person("Robin Vale");
  // A file where the People folder should be: the page cannot be written.
  write("People", "not a folder");
  auto turn_outcome = tick(*db_, data_dir(), std::nullopt);
  EXPECT_EQ(turn_outcome, Tick{Tick::Reset{}});
  EXPECT_EQ(status().last_error, "Orvek could not write 1 page this time and tries again shortly: "
                                 "People/Robin Vale.md. Another program may have it open.");
  EXPECT_TRUE(fs::exists(root() / "Tasks.md"));

  // The next turn tries again though nothing changed, and succeeds.
  fs::remove(root() / "People");
  EXPECT_TRUE(std::holds_alternative<Tick::Synced>(tick(*db_, data_dir(), std::nullopt).outcome));
  EXPECT_EQ(status().last_error, std::nullopt);
  EXPECT_TRUE(fs::exists(root() / "People/Robin Vale.md"));

  // Five pages without markers: named, and no reason for another pass.
  for (const auto* name : {"a", "b", "c", "d", "e"}) {
    person(name);
    write(fmt::format("People/{}.md", name), "my own page\n");
  }
  EXPECT_TRUE(std::holds_alternative<Tick::Synced>(tick(*db_, data_dir(), std::nullopt).outcome));
  EXPECT_EQ(status().last_error,
            "Orvek left 5 pages alone because it can no longer update them safely: People/a.md, People/b.md, "
            "People/c.md and 2 more. Put the orvek:begin and orvek:end markers back, or delete the page to get a "
            "fresh one.");
}

// Another user who may write into the notes folder makes one of its folders
// a link to a folder of theirs: nothing goes there, and the status says why.
TEST_F(NotesReconciler, AFolderMadeALinkIsRefusedAndNothingIsWrittenThrough) {
  use_folder(created());
  meeting("Standup", 1000);
  const auto theirs = dir_ / "theirs";
  const auto year = fmt::format("Meetings/{}", summarize::date_local(1000).substr(0, 4));
  for (const std::string& folder : {std::string("Meetings"), std::string(".orvek"), year}) {
    SCOPED_TRACE(folder);
    fs::remove_all(root());
    fs::remove_all(theirs);
    fs::create_directories(theirs);
    fs::create_directories((root() / folder).parent_path());
    fs::create_directory_symlink(theirs, root() / folder);
    EXPECT_EQ(rebuild_now(*db_, data_dir()).has_value(), false);
    EXPECT_EQ(status().last_error,
              fmt::format("Orvek wrote nothing into {} in the brain folder: it is a link, not a folder, and pages "
                          "written there would land somewhere else. Remove the link, and Orvek makes the folder anew.",
                          folder));
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_symlink(root() / folder));
  }
}

// The notes folder itself, or the folder the app keeps in a vault, sits in a
// folder another user may write to. A link they put in its place before a
// pass is refused; one they swap in during a pass leads nothing out, since
// the pass keeps writing into the folder it opened and checked.
TEST_F(NotesReconciler, ALinkInPlaceOfTheNotesFolderLeadsNoPageOut) {
  const auto vault = dir_ / "home" / "Vault";
  fs::create_directories(vault);
  const struct {
    FolderSetting setting;
    fs::path pages;
  } cases[] = {{created(), root()}, {FolderSetting::vault(vault.string()), vault / "Orvek"}};
  meeting("Standup", 1000);
  meeting("Retro", 2000);
  person("Robin Vale");
  const auto theirs = dir_ / "theirs";
  const auto everything_below = [](const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) out.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    std::ranges::sort(out);
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    use_folder(c.setting);
    const auto refusal = fmt::format(
        "Orvek wrote nothing into the brain folder {}: it is a link, not a folder, and pages written there would "
        "land somewhere else. Remove the link, and Orvek makes the folder anew.",
        c.pages.string());
    fs::remove_all(theirs);
    fs::create_directories(theirs);

    // Before a pass: refused, on the status line too.
    fs::create_directory_symlink(theirs, c.pages);
    EXPECT_FALSE(rebuild_now(*db_, data_dir()));
    EXPECT_EQ(status().last_error, refusal);
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(fs::is_symlink(c.pages));

    // During a pass: the folder moved away and a link put in its place after
    // the first page.
    fs::remove(c.pages);
    const auto moved = c.pages.parent_path() / "Moved";
    bool swapped = false;
    const auto swap = [&](std::string_view) {
      if (std::exchange(swapped, true)) return;
      fs::rename(c.pages, moved);
      fs::create_directory_symlink(theirs, c.pages);
    };
    const auto outcome = reconcile_with(*db_, data_dir(), c.setting, true, swap);
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_TRUE(swapped);
    EXPECT_EQ(outcome->failed, std::vector<std::string>{});
    EXPECT_TRUE(fs::is_empty(theirs)) << fmt::format("{}", fmt::join(everything_below(theirs), ", "));
    const auto written = everything_below(moved);
    EXPECT_EQ(written.size(), outcome->pages + 1) << fmt::format("{}", fmt::join(written, ", "));
    for (const auto* page : {"AGENTS.md", "CLAUDE.md", "README.md", "Tasks.md", ".orvek/index.json"}) {
      EXPECT_TRUE(std::ranges::binary_search(written, std::string(page))) << page;
    }

    // And the next pass finds the link.
    EXPECT_FALSE(rebuild_now(*db_, data_dir()));
    EXPECT_EQ(status().last_error, refusal);
    EXPECT_TRUE(fs::is_empty(theirs));
    fs::remove(c.pages);
    fs::remove_all(moved);
  }
}

// The vault the person chose, or the folder that holds a folder of its own,
// is opened by its path; another user who may write beside it can put a link
// to a folder of theirs there. The folder is the one noted when chosen (or,
// for a setting an older build saved, at the first pass after): any other is
// refused with a sentence and gets nothing, and the same folder passes.
TEST_F(NotesReconciler, AHeldFolderSwappedForALinkGetsNothing) {
  const auto vault = dir_ / "home" / "Vault";
  const struct {
    FolderSetting setting;
    fs::path held;
    bool chosen;  // noted when chosen, else by the first pass
    std::string refusal;
  } cases[] = {
      {FolderSetting::vault(vault.string()), vault, true,
       fmt::format("Orvek wrote nothing into the vault folder {}: it is not the folder you chose, and pages written "
                   "there would land somewhere else. If you moved your vault, choose it again.",
                   vault.string())},
      {FolderSetting::vault(vault.string()), vault, false, ""},
      {created(), root().parent_path(), true,
       fmt::format("Orvek wrote nothing into the brain folder {}: the folder that holds it is not the one it was "
                   "when you chose it, and pages written there would land somewhere else. If you moved it, choose "
                   "the brain folder again.",
                   root().string())},
  };
  meeting("Standup", 1000);
  const auto theirs = dir_ / "theirs";
  const auto aside = dir_ / "aside";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held.string() + (c.chosen ? " chosen" : " saved by an older build"));
    const std::string refusal = c.refusal.empty() ? cases[0].refusal : c.refusal;
    fs::remove_all(c.held);
    fs::create_directories(c.held);
    if (c.chosen) {
      ASSERT_TRUE(settings::set_folder(data_dir(), c.setting));
    } else {
      use_folder(c.setting);
    }
    ASSERT_TRUE(rebuild_now(*db_, data_dir()));
    EXPECT_TRUE(settings::load(data_dir()).folder.identity);
    ASSERT_TRUE(rebuild_now(*db_, data_dir())) << "the same folder passes again";

    fs::remove_all(theirs);
    fs::create_directories(theirs);
    fs::remove_all(aside);
    fs::rename(c.held, aside);
    fs::create_directory_symlink(theirs, c.held);
    EXPECT_FALSE(rebuild_now(*db_, data_dir()));
    EXPECT_EQ(status().last_error, refusal);
    EXPECT_TRUE(fs::is_empty(theirs));
    EXPECT_TRUE(std::holds_alternative<Tick::Unchanged>(tick(*db_, data_dir(), std::nullopt).outcome));
    EXPECT_TRUE(fs::is_empty(theirs));

    // The folder back in its place passes as before.
    fs::remove(c.held);
    fs::rename(aside, c.held);
    EXPECT_TRUE(rebuild_now(*db_, data_dir()));
    EXPECT_EQ(status().last_error, std::nullopt);
  }
}

TEST_F(NotesReconciler, RebuildNeedsAFolderAndRunsWhateverChanged) {
  const auto before = status();
  auto none = rebuild_now(*db_, data_dir());
  ASSERT_FALSE(none);
  EXPECT_EQ(user_text(none.error()), "No brain folder is set up.");
  EXPECT_EQ(status(), before);

  use_folder(created());
  ASSERT_TRUE(rebuild_now(*db_, data_dir()));
  const auto id = meeting("Standup", 1000);
  turn(id, "sys:0", 0, "Hi");
  ASSERT_TRUE(rebuild_now(*db_, data_dir()));
  // A transcript changed by hand is put back by a rebuild, stamp or not.
  const auto date = summarize::date_local(1000);
  const auto transcript = fmt::format("Meetings/{}/Transcripts/{} Standup (transcript).md", date.substr(0, 4), date);
  const auto original = text(transcript);
  write(transcript, original + "scribble\n");
  const auto rebuilt = rebuild_now(*db_, data_dir());
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(text(transcript), original);
}

// A pause that ends only when the test says so.
class HandTimer final : public TurnTimer {
 public:
  void arm(std::chrono::milliseconds, std::function<void()> elapsed) override {
    const std::lock_guard lock(mutex_);
    elapsed_ = std::move(elapsed);
    armed_.notify_all();
  }
  // Ends the pause the loop started next (or has started).
  void elapse() {
    std::function<void()> fire;
    {
      std::unique_lock lock(mutex_);
      armed_.wait_for(lock, std::chrono::seconds(20), [&] { return elapsed_ != nullptr; });
      fire = std::exchange(elapsed_, nullptr);
    }
    if (fire) fire();
  }

 private:
  std::mutex mutex_;
  std::condition_variable armed_;
  std::function<void()> elapsed_;
};

class NotesReconcilerLoop : public NotesReconciler {
 protected:
  void start() {
    LoopOptions options;
    options.timer = timer_;
    options.on_turn = [this](const Tick& tick) {
      const std::lock_guard lock(mutex_);
      turns_.push_back(tick.outcome.index());
      changed_.notify_all();
    };
    boost::asio::co_spawn(context_, run_reconciler(data_dir(), db_, cancel_, std::move(options)),
                          [this](std::exception_ptr) { ended_.set_value(); });
    runner_ = std::thread([this] { context_.run(); });
  }
  // The outcomes (0 unchanged, 1 reset, 2 synced) once there are `count`.
  std::vector<std::size_t> turns(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return turns_.size() >= count; });
    return turns_;
  }
  void TearDown() override {
    cancel_.cancel();
    if (runner_.joinable()) {
      EXPECT_EQ(ended_.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
      runner_.join();
    }
  }

  boost::asio::io_context context_;
  std::shared_ptr<HandTimer> timer_ = std::make_shared<HandTimer>();
  CancelToken cancel_;
  std::promise<void> ended_;
  std::thread runner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::size_t> turns_;
};

TEST_F(NotesReconcilerLoop, PokesAndThePauseBringTheNextTurn) {
  use_folder(created());
  start();
  EXPECT_EQ(turns(1), (std::vector<std::size_t>{2}));
  // The pause ends: a turn, and nothing to do.
  timer_->elapse();
  EXPECT_EQ(turns(2), (std::vector<std::size_t>{2, 0}));
  // A change of folder and a poke: a pass at once, the pause still running.
  use_folder(FolderSetting::created((dir_ / "home" / "Moved").string()));
  poke();
  EXPECT_EQ(turns(3), (std::vector<std::size_t>{2, 0, 2}));
  EXPECT_TRUE(fs::exists(dir_ / "home" / "Moved" / "CLAUDE.md"));
}

}  // namespace brain_folder_reconciler_test
}  // namespace qarn_agent::brain::folder
