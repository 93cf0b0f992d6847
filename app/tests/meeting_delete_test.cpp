// Deleting meetings, one or a selection, and the start-up sweep of the
// folders deletions left behind. Folder removal failures are injected
// through `replace_tree_removal`: the tests run as root, whom folder modes do
// not stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>

#include "../../lib/qarn-audio/tests/fake_device_host.hpp"
#include "corvane/commands/meetings.hpp"
#include "corvane/commands/organize.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/state.hpp"
#include "harness_library.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "small_disk.hpp"
#include "run_within.hpp"

namespace corvane::commands::deletion_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::MemoryLog;

constexpr const char* kReady = "01J0000000000000000000000A";
constexpr const char* kFailed = "01J0000000000000000000000B";
constexpr const char* kRecording = "01J0000000000000000000000C";
constexpr const char* kProcessing = "01J0000000000000000000000D";
constexpr const char* kDeleted = "01J0000000000000000000000E";

const std::string kFolderSentence(meetings::kFolderStays);

std::atomic<int> removal_calls{0};

std::error_code refuse_removal(const fs::path&) {
  ++removal_calls;
  return std::make_error_code(std::errc::permission_denied);
}

// Fails once, then finds the folder gone (someone else removed it).
std::error_code refuse_then_gone(const fs::path&) {
  return ++removal_calls == 1 ? std::make_error_code(std::errc::device_or_resource_busy)
                              : std::make_error_code(std::errc::no_such_file_or_directory);
}

// Puts a removal in place for the test's length.
class RemovalSwap {
 public:
  explicit RemovalSwap(meetings::TreeRemoval removal) : before_(meetings::replace_tree_removal(removal)) {
    removal_calls = 0;
  }
  ~RemovalSwap() { meetings::replace_tree_removal(before_); }

 private:
  meetings::TreeRemoval before_;
};

fs::path folder_with_audio(const fs::path& data_dir, std::string_view name) {
  const fs::path folder = data_dir / "meetings" / name;
  fs::create_directories(folder);
  testing::put(folder / "mix.flac", "fLaC");
  return folder;
}

// One meeting in each status, each with a folder holding a recording.
class MeetingDeletion : public testing::HarnessLibrary {
 protected:
  void SetUp() override {
    HarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    sql(R"sql(
      INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES
        ('01J0000000000000000000000A', 100, 'zoom', 'd', 'ready'),
        ('01J0000000000000000000000B', 200, 'zoom', 'd', 'failed'),
        ('01J0000000000000000000000C', 300, 'zoom', 'd', 'recording'),
        ('01J0000000000000000000000D', 400, 'zoom', 'd', 'processing');
      INSERT INTO follow_ups (id, meeting_id, text, state) VALUES ('F1', '01J0000000000000000000000A', 'Send', 'open');
    )sql");
    for (const char* id : {kReady, kFailed, kRecording, kProcessing}) folder_with_audio(dir_.path(), id);
  }

  bool exists(const char* id) {
    return number(std::string("SELECT COUNT(*) FROM meetings WHERE id = '") + id + "'") == 1;
  }
  bool has_folder(const char* id) { return fs::exists(dir_.path() / "meetings" / id); }
};

TEST_F(MeetingDeletion, DeletingRemovesTheRowsAndTheFolderAndAnnouncesIt) {
  EXPECT_EQ(answered("delete_meeting", R"({"id":" 01j0000000000000000000000a\t"})"), nullptr);
  EXPECT_THAT(updated(), ElementsAre(kReady));
  EXPECT_FALSE(exists(kReady));
  EXPECT_EQ(number("SELECT COUNT(*) FROM follow_ups"), 0);
  EXPECT_FALSE(has_folder(kReady));

  fs::remove_all(dir_.path() / "meetings" / kFailed);
  EXPECT_EQ(answered("delete_meeting", R"({"id":"01J0000000000000000000000B"})"), nullptr);
  EXPECT_THAT(updated(), ElementsAre(kFailed));
  EXPECT_FALSE(exists(kFailed));
}

TEST_F(MeetingDeletion, RefusalsChangeNothingAndAnnounceNothing) {
  struct Case {
    std::string id;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {kRecording, "This meeting is still recording. Stop the recording first."},
      {kProcessing, "This meeting is still being transcribed. Try again when it is done."},
      {"", "That meeting no longer exists."},
      {"01J000000000000000000000A", "That meeting no longer exists."},
      {kDeleted, "That meeting no longer exists."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused("delete_meeting", R"({"id":")" + c.id + "\"}"), c.sentence) << c.id;
    EXPECT_THAT(updated(), IsEmpty());
  }
  EXPECT_TRUE(exists(kRecording));
  EXPECT_TRUE(has_folder(kRecording));
  EXPECT_TRUE(exists(kProcessing));
  EXPECT_THAT(refused("delete_meeting", "{}"), ::testing::HasSubstr("`id`"));
}

// A meeting whose processing waits for room is deleted, whatever its stored
// status says: there is nothing to stop and nothing running. The wait is in
// this process, so the delete is too.
TEST_F(MeetingDeletion, AMeetingThatWaitsForRoomIsDeleted) {
  for (const char* id : {kRecording, kProcessing}) {
    SCOPED_TRACE(id);
    auto waiting = qarn_core::InProgress::room_wait(id);
    auto removed = meetings::remove(*db_, dir_.path(), id);
    EXPECT_TRUE(removed.has_value()) << removed.error();
    EXPECT_FALSE(exists(id));
    EXPECT_FALSE(has_folder(id));
    // The delete let go of its hold: the wait ends at its next look.
    EXPECT_TRUE(waiting.end_room_wait());
  }
}

TEST_F(MeetingDeletion, BulkDeleteGoesOnPastWhatItSkips) {
  auto result = answered("bulk_delete_meetings", R"({"ids":["01J0000000000000000000000A","01J0000000000000000000000C",)"
                                                 R"(" ","01j0000000000000000000000b","01J0000000000000000000000A"]})");
  EXPECT_EQ(result, json::parse(R"({"deleted":["01J0000000000000000000000A","01J0000000000000000000000B"],)"
                                R"("skipped":[["01J0000000000000000000000C",)"
                                R"("This meeting is still recording. Stop the recording first."],)"
                                R"(["01J0000000000000000000000A","That meeting no longer exists."]]})"));
  EXPECT_THAT(updated(), ElementsAre(kReady, kFailed));
  EXPECT_FALSE(has_folder(kFailed));
  EXPECT_TRUE(exists(kRecording));

  EXPECT_EQ(answered("bulk_delete_meetings", R"({"ids":[]})"), json::parse(R"({"deleted":[],"skipped":[]})"));
  EXPECT_THAT(updated(), IsEmpty());
}

// Run in this process, through the real command table, so that the failing
// removal is the one the command meets.
TEST_F(MeetingDeletion, AFolderThatStaysIsNamedButTheMeetingIsGoneAndAnnounced) {
  auto& log = MemoryLog::install();
  auto opened = state::open_with_breaker(dir_.path(), nullptr, {}, nullptr,
                                         std::make_shared<qarn_audio::testing::FakeHost>());
  ASSERT_TRUE(opened) << opened.error().why;
  testing::RecordingApp app;
  app.states().manage(opened->state);
  const Dispatcher dispatcher(command_table());
  auto call = [&](std::string_view name, std::string_view args) {
    std::promise<Answer> answered;
    auto future = answered.get_future();
    EXPECT_TRUE(dispatcher.dispatch(app, name, args, [&](Answer a) { answered.set_value(std::move(a)); }));
    return qarn_test::get_within(future, "a command's answer");
  };

  const RemovalSwap failing(refuse_removal);
  auto answer = call("delete_meeting", R"({"id":"01J0000000000000000000000A"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, json_string(kFolderSentence));
  EXPECT_EQ(removal_calls, 3);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].first, "meeting://updated");
  EXPECT_EQ(app.events()[0].second, R"({"id":"01J0000000000000000000000A"})");
  EXPECT_FALSE(exists(kReady));
  // Emptied and marked, for the next start to remove.
  const fs::path marked = meetings::deleting_dir(dir_.path() / "meetings" / kReady);
  EXPECT_TRUE(fs::is_empty(marked));
  EXPECT_THAT(log.matching("WARN corvane::commands::meetings: meeting 01J0000000000000000000000A deleted, folder "),
              ElementsAre(::testing::EndsWith("stays for now: Permission denied")));

  answer = call("bulk_delete_meetings", R"({"ids":["01J0000000000000000000000B"]})");
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(json::parse(answer.json), json::parse(R"({"deleted":["01J0000000000000000000000B"],"skipped":[]})"));
  EXPECT_EQ(app.events().size(), 2u);
}

// A finished meeting of `library`, with its folder; its id.
std::string ready_meeting(const qarn_core::repo::MeetingRepo& repo, const fs::path& library, std::string_view title) {
  auto made = repo.create({.title = std::string(title), .started_at = 1000});
  EXPECT_TRUE(made);
  EXPECT_TRUE(repo.set_status(made->id, qarn_core::repo::Status::ready, std::nullopt));
  fs::create_directories(library / "meetings" / made->id);
  return made->id;
}

// On a disk with no byte free, where a person most wants to delete a
// meeting: its recordings go first, so its rows find room to go after them.
// Where the recordings free too little, the meeting shows as being deleted
// and the next start, with room again, finishes the delete.
TEST(FullDiskDeletion, FreesTheRecordingsFirstAndFinishesWhatStaysAtTheNextStart) {
  const auto disk = qarn_test::small_disk();
  if (!disk) {
    testing::TempDir dir;
    qarn_test::rerun_on_small_disk(dir.path() / "disk", 4 << 20);
    return;
  }
  const fs::path library = *disk / "library";
  auto db = qarn_core::Db::open(library / "corvane.db");
  ASSERT_TRUE(db) << db.error().message();
  const qarn_core::repo::MeetingRepo repo(*db);
  auto meeting = [&](std::string_view title, std::size_t recording_bytes) {
    const std::string id = ready_meeting(repo, library, title);
    testing::put(library / "meetings" / id / "mix.flac", std::string(recording_bytes, 'x'));
    return id;
  };
  const std::string recorded = meeting("Recorded", 512 * 1024);
  const std::string unrecorded = meeting("Unrecorded", 0);
  qarn_test::fill_small_disk(*disk);

  auto removed = meetings::remove(*db, library, recorded);
  EXPECT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(library / "meetings" / recorded));
  EXPECT_FALSE(meetings::being_deleted(library, recorded));
  auto gone = repo.get(recorded);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);

  // Nothing left to free: the rows stay, the meeting shows as being deleted.
  qarn_test::fill_small_disk(*disk);
  removed = meetings::remove(*db, library, unrecorded);
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error(), meetings::kDeleteFinishesAtStart);
  EXPECT_TRUE(meetings::being_deleted(library, unrecorded));
  auto listed = meetings::list(*db, library, {});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].being_deleted);
  EXPECT_EQ(meetings::finish_deletes(*db, library), 0u) << "the disk is still full";

  fs::remove(*disk / "filler");
  EXPECT_EQ(meetings::finish_deletes(*db, library), 1u);
  auto finished = repo.get(unrecorded);
  ASSERT_TRUE(finished);
  EXPECT_FALSE(*finished);
  EXPECT_FALSE(meetings::being_deleted(library, unrecorded));
  EXPECT_TRUE(fs::is_empty(library / "meetings"));
}

// A full disk holds up two deletes: one whose recordings were freed but
// whose rows could not go, and one killed right after its mark (its
// recordings still in the marked folder). With room again, the first tried
// again finds its mark and finishes; on a disk still full, the next start
// frees the second's recordings first, which gives its rows room to go.
TEST(FullDiskDeletion, ADeleteTriedAgainAndTheNextStartFinishWhatTheFirstTryMarked) {
  const auto disk = qarn_test::small_disk();
  if (!disk) {
    testing::TempDir dir;
    qarn_test::rerun_on_small_disk(dir.path() / "disk", 4 << 20);
    return;
  }
  const fs::path library = *disk / "library";
  auto db = qarn_core::Db::open(library / "corvane.db");
  ASSERT_TRUE(db) << db.error().message();
  const qarn_core::repo::MeetingRepo repo(*db);
  auto meeting = [&](std::string_view title) { return ready_meeting(repo, library, title); };
  auto gone = [&](const std::string& id) {
    auto row = repo.get(id);
    return row && !*row;
  };
  const std::string retried = meeting("Tried again");
  const std::string killed = meeting("Killed after its mark");
  const fs::path killed_mark = meetings::deleting_dir(library / "meetings" / killed);
  fs::rename(library / "meetings" / killed, killed_mark);
  testing::put(killed_mark / "mix.flac", std::string(512 * 1024, 'x'));
  qarn_test::fill_small_disk(*disk);

  auto first = meetings::remove(*db, library, retried);
  ASSERT_FALSE(first);
  ASSERT_EQ(first.error(), meetings::kDeleteFinishesAtStart);
  const fs::path retried_mark = meetings::deleting_dir(library / "meetings" / retried);
  ASSERT_TRUE(fs::is_directory(retried_mark));
  fs::remove(*disk / "filler");
  auto again = meetings::remove(*db, library, retried);
  EXPECT_TRUE(again) << again.error();
  EXPECT_TRUE(gone(retried));
  EXPECT_FALSE(fs::exists(retried_mark)) << "the second try found the first's mark";

  qarn_test::fill_small_disk(*disk);
  EXPECT_EQ(meetings::finish_deletes(*db, library), 1u);
  EXPECT_TRUE(gone(killed));
  EXPECT_FALSE(fs::exists(killed_mark));
  EXPECT_TRUE(fs::is_empty(library / "meetings"));
}

// Whatever holds the name a delete marks a folder with is never followed
// nor emptied in place of the meeting's own folder, and none of it is
// left for good: a delete takes it out of the way, a start removes one a
// delete did not reach.
TEST_F(MeetingDeletion, WhatHoldsTheMarksNameIsNeverFollowedNorLeft) {
  testing::TempDir elsewhere;
  const fs::path kept = folder_with_audio(elsewhere.path(), "kept");
  struct Case {
    const char* what;
    void (*plant)(const fs::path& mark, const fs::path& kept);
  };
  const Case cases[] = {
      {"a file", [](const fs::path& mark, const fs::path&) { testing::put(mark, "x"); }},
      {"a link to a folder elsewhere", [](const fs::path& mark, const fs::path& to) {
         fs::create_directory_symlink(to, mark);
       }},
      {"a link to nothing", [](const fs::path& mark, const fs::path& to) { fs::create_symlink(to / "none", mark); }},
      {"an older mark's folder", [](const fs::path& mark, const fs::path&) {
         fs::create_directory(mark);
         testing::put(mark / "mix.flac", "an older recording");
       }},
      {"an empty folder", [](const fs::path& mark, const fs::path&) { fs::create_directory(mark); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = folder_with_audio(dir_.path(), kReady);
    const fs::path mark = meetings::deleting_dir(folder);
    sql("INSERT OR IGNORE INTO meetings (id, started_at, source, origin_device, status) "
        "VALUES ('01J0000000000000000000000A', 100, 'zoom', 'd', 'ready')");
    c.plant(mark, kept);
    auto removed = meetings::remove(*db_, dir_.path(), kReady);
    EXPECT_TRUE(removed) << removed.error();
    EXPECT_FALSE(exists(kReady));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));
    EXPECT_TRUE(fs::exists(kept / "mix.flac"));

    // Left where no delete came (a meeting without a folder), a start
    // removes it.
    c.plant(mark, kept);
    meetings::finish_deletes(*db_, dir_.path());
    EXPECT_FALSE(fs::exists(fs::symlink_status(mark)));
    EXPECT_TRUE(fs::exists(kept / "mix.flac"));
  }
}

// A meeting's folder that is a link (the person moved it to another disk):
// every way a delete goes takes the link and the meeting away and leaves the
// folder it names, and what that folder holds, as they were.
TEST_F(MeetingDeletion, AFolderThatIsALinkGoesAloneNeverWhatItNames) {
  struct Case {
    const char* path;
    std::function<void(const fs::path& link)> delete_;
  };
  const Case cases[] = {
      {"one meeting", [&](const fs::path&) {
         EXPECT_EQ(answered("delete_meeting", R"({"id":"01J0000000000000000000000A"})"), nullptr);
       }},
      {"several at once", [&](const fs::path&) {
         EXPECT_EQ(answered("bulk_delete_meetings", R"({"ids":["01J0000000000000000000000A"]})"),
                   json::parse(R"({"deleted":["01J0000000000000000000000A"],"skipped":[]})"));
       }},
      {"the start's finish of a delete stopped after its mark", [&](const fs::path& link) {
         fs::rename(link, meetings::deleting_dir(link));
         EXPECT_TRUE(meetings::being_deleted(dir_.path(), kReady));
         EXPECT_EQ(meetings::finish_deletes(*db_, dir_.path()), 1u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    testing::TempDir other_disk;
    const fs::path moved = folder_with_audio(other_disk.path(), "moved");
    testing::put(moved / "notes.txt", "the person's own");
    const fs::path link = dir_.path() / "meetings" / kReady;
    fs::remove_all(link);
    fs::create_directory_symlink(moved, link);
    sql("INSERT OR IGNORE INTO meetings (id, started_at, source, origin_device, status) "
        "VALUES ('01J0000000000000000000000A', 100, 'zoom', 'd', 'ready')");

    c.delete_(link);
    EXPECT_FALSE(exists(kReady));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(meetings::deleting_dir(link))));
    EXPECT_TRUE(fs::exists(moved / "mix.flac"));
    EXPECT_TRUE(fs::exists(moved / "notes.txt"));
  }
}

TEST(RemoveDir, TriesThreeTimesAndCountsAFolderGoneMeanwhileAsRemoved) {
  {
    const RemovalSwap failing(refuse_removal);
    auto removed = meetings::remove_dir("/nowhere");
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), std::errc::permission_denied);
    EXPECT_EQ(removal_calls, 3);
  }
  {
    const RemovalSwap once(refuse_then_gone);
    EXPECT_TRUE(meetings::remove_dir("/nowhere"));
    EXPECT_EQ(removal_calls, 2);
  }
  testing::TempDir dir;
  EXPECT_TRUE(meetings::remove_dir(dir.path() / "never-made"));
  const fs::path folder = folder_with_audio(dir.path(), "x");
  EXPECT_TRUE(meetings::remove_dir(folder));
  EXPECT_FALSE(fs::exists(folder));
}

// The sweep itself, on a library with one live meeting and what may lie
// beside its folder.
class DeletedSweep : public MeetingDeletion {
 protected:
  fs::path meetings_dir() { return dir_.path() / "meetings"; }
};

TEST_F(DeletedSweep, RemovesOnlyUpperCaseIdFoldersWithoutARow) {
  auto& log = MemoryLog::install();
  const fs::path orphan = folder_with_audio(dir_.path(), kDeleted);
  const fs::path lower = folder_with_audio(dir_.path(), "01j0000000000000000000000f");
  testing::put(meetings_dir() / "01J0000000000000000000000G", "a file named like a meeting");
  const fs::path notes = folder_with_audio(dir_.path(), "notes");
  // A link named like a deleted meeting, to a folder elsewhere: not followed.
  testing::TempDir elsewhere;
  const fs::path target = folder_with_audio(elsewhere.path(), "kept");
  fs::create_directory_symlink(target, meetings_dir() / "01J0000000000000000000000H");

  EXPECT_EQ(meetings::sweep_deleted(*db_, dir_.path()), 1u);
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(lower / "mix.flac"));
  EXPECT_TRUE(fs::is_regular_file(meetings_dir() / "01J0000000000000000000000G"));
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_TRUE(fs::exists(target / "mix.flac"));
  EXPECT_TRUE(fs::is_symlink(meetings_dir() / "01J0000000000000000000000H"));
  for (const char* live : {kReady, kFailed, kRecording, kProcessing}) EXPECT_TRUE(has_folder(live)) << live;
  EXPECT_THAT(log.matching("removed the folder"),
              ElementsAre("INFO corvane::commands::meetings: removed the folder of deleted meeting "
                          "01J0000000000000000000000E"));

  fs::remove_all(meetings_dir());
  EXPECT_EQ(meetings::sweep_deleted(*db_, dir_.path()), 0u);
}

TEST_F(DeletedSweep, AFolderThatStaysIsLoggedAndTheSweepGoesOn) {
  auto& log = MemoryLog::install();
  folder_with_audio(dir_.path(), kDeleted);
  const RemovalSwap failing(refuse_removal);
  EXPECT_EQ(meetings::sweep_deleted(*db_, dir_.path()), 0u);
  EXPECT_TRUE(has_folder(kDeleted));
  EXPECT_EQ(log.matching("WARN corvane::commands::meetings: cannot remove ").size(), 1u);
}

TEST_F(DeletedSweep, ADatabaseFailureStopsTheSweep) {
  auto& log = MemoryLog::install();
  folder_with_audio(dir_.path(), kDeleted);
  sql("ALTER TABLE meetings RENAME TO meetings_elsewhere");
  EXPECT_EQ(meetings::sweep_deleted(*db_, dir_.path()), 0u);
  EXPECT_TRUE(has_folder(kDeleted));
  EXPECT_EQ(log.matching("WARN corvane::commands::meetings: sweep: database error").size(), 1u);
}

// At start-up, through the opening of the application state.
state::Opened open_state(const fs::path& data_dir) {
  auto opened = state::open_with_breaker(data_dir, nullptr, {}, nullptr,
                                         std::make_shared<qarn_audio::testing::FakeHost>());
  EXPECT_TRUE(opened) << opened.error().why;
  return opened ? std::move(*opened) : state::Opened{};
}

TEST_F(DeletedSweep, RunsWhenTheStateOpensOnALibraryWithMeetings) {
  auto& log = MemoryLog::install();
  folder_with_audio(dir_.path(), kDeleted);
  // A delete a full disk held up, its folder marked and its rows still there.
  const fs::path marked = meetings::deleting_dir(meetings_dir() / kFailed);
  fs::rename(meetings_dir() / kFailed, marked);
  open_state(dir_.path());
  EXPECT_FALSE(has_folder(kDeleted));
  EXPECT_TRUE(has_folder(kReady));
  EXPECT_FALSE(exists(kFailed));
  EXPECT_FALSE(fs::exists(marked));
  EXPECT_EQ(log.matching("INFO corvane::state: finished 1 delete(s) a full disk had held up").size(), 1u);
  EXPECT_EQ(log.matching("removed the folder of deleted meeting 01J0000000000000000000000E").size(), 1u);
  EXPECT_EQ(log.matching("INFO corvane::state: removed 1 folder(s) of deleted meetings").size(), 1u);

  // A later start with nothing to remove says nothing about the sweep.
  open_state(dir_.path());
  EXPECT_EQ(log.matching("folder(s) of deleted meetings").size(), 1u);
}

TEST(StartUpSweep, WaitsWhileTheLibraryIsNewOrEmpty) {
  auto& log = MemoryLog::install();
  testing::TempDir fresh;
  const fs::path recording = folder_with_audio(fresh.path(), kReady);
  open_state(fresh.path());
  EXPECT_TRUE(fs::exists(recording / "mix.flac")) << "a deleted database must not take the recordings with it";
  EXPECT_EQ(log.matching("start-up sweep skipped: the library is new").size(), 1u);

  // Opened once, the library now exists but holds no meeting.
  open_state(fresh.path());
  EXPECT_TRUE(fs::exists(recording / "mix.flac"));
  EXPECT_EQ(log.matching("start-up sweep skipped: the library holds no meeting").size(), 1u);
  EXPECT_THAT(log.matching("removed the folder"), IsEmpty());
}

}  // namespace
}  // namespace corvane::commands::deletion_test
