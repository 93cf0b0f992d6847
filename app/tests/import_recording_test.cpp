// A single recording imported through the real command table into a library
// whose real pipeline transcribes with a stub engine: the new meeting's row,
// track and copied file while its transcription waits, the one job that then
// makes it ready, the admission held meanwhile and refused during an
// install; files handed over from outside, one failing; and the file pickers
// over a scripted panel layer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/commands/import_dir.hpp"
#include "corvane/commands/import_room.hpp"
#include "corvane/entry/shell_events.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/state.hpp"
#include "lib/qarn-core/tests/local_time_support.hpp"
#include "lib/qarn-core/tests/pipeline_wav_support.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "scripted_panels.hpp"
#include "small_disk.hpp"
#include "stub_engine.hpp"

namespace corvane::import_recording_test {
namespace {

namespace fs = std::filesystem;
namespace proto = qarn_engine_proto;
namespace repo = qarn_core::repo;
using nlohmann::json;
using qarn_core::testing::utc_ms;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using namespace std::chrono_literals;

// Waits up to ten seconds for `done`.
template <class F>
bool import_eventually(F done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

commands::Answer run_command(App& app, std::string_view command, const json& args) {
  const commands::Dispatcher dispatcher(commands::command_table());
  std::promise<commands::Answer> answered;
  auto answer = answered.get_future();
  EXPECT_TRUE(
      dispatcher.dispatch(app, command, args.dump(), [&](commands::Answer a) { answered.set_value(std::move(a)); }));
  return answer.get();
}

// Sets the file's modification time.
void touch_at(const fs::path& file, std::int64_t unix_ms) {
  const std::string command =
      "touch -d @" + std::to_string(unix_ms / 1000) + " " + qarn_test::shell_quoted(file.string());
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// A library and the app's real pipeline, whose stub engine holds every
// transcription until the test releases it and then hears one word.
class ImportRig : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = &testing::MemoryLog::install();
    fs::create_directories(in_);
    auto db = qarn_core::Db::open(data_.path() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    auto pipeline_db = qarn_core::Db::open(data_.path() / "corvane.db");
    ASSERT_TRUE(pipeline_db) << pipeline_db.error().debug();
    engine_->on_transcribe([this](const proto::TranscribeReq&, const proto::ProgressFn&) {
      ++transcriptions_;
      released_.wait();
      return proto::TranscribeResult{{{"heron", 100, 400, 0.9f}}, "stub-asr", 1.0f};
    });
    state_->db = std::make_shared<qarn_core::Db>(std::move(*db));
    state_->data_dir = data_.path();
    state_->settings_cell = std::make_shared<state::SharedSettings>();
    state_->settings_cell->value.device_name = "desk";
    state_->pipeline = std::make_shared<qarn_core::pipeline::Pipeline>(
        qarn_core::pipeline::Pipeline(std::move(*pipeline_db), qarn_core::pipeline::EngineSet{engine_, nullptr},
                                      std::make_shared<const qarn_core::lexicon::Lexicon>(),
                                      std::make_shared<events::ShellEvents>(app_))
            .with_data_dir(data_.path())
            .with_engine_choice(qarn_core::settings::EngineChoice::Onnx));
    app_.states().manage(state_);
  }

  void TearDown() override {
    release();
    // The jobs report to this test's app: they must be over before it goes.
    EXPECT_TRUE(import_eventually([] { return !qarn_core::pipeline::busy(); }));
  }

  void release() {
    if (!released_once_.exchange(true)) release_.set_value();
  }

  commands::Answer import(const fs::path& file) { return run_command(app_, "import_recording", {{"path", file}}); }

  repo::Meeting meeting(const std::string& id) {
    auto found = repo::MeetingRepo(*state_->db).get(id);
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : repo::Meeting{};
  }

  std::vector<std::string> errors_sent() const {
    std::vector<std::string> messages;
    for (const auto& [event, payload] : app_.events())
      if (event == events::kAppError) messages.push_back(json::parse(payload).value("message", ""));
    return messages;
  }

  std::int64_t meetings_count() {
    auto n =
        state_->db->with_conn([](qarn_core::Conn& conn) { return conn.query_int64("SELECT COUNT(*) FROM meetings"); });
    return n.value_or(-1);
  }

  testing::MemoryLog* log_ = nullptr;
  testing::TempDir data_;
  testing::TempDir outside_;
  const fs::path in_ = outside_.path() / "in";
  testing::RecordingApp app_;
  std::shared_ptr<state::AppState> state_ = std::make_shared<state::AppState>();
  std::shared_ptr<qarn_test::StubEngine> engine_ = std::make_shared<qarn_test::StubEngine>();
  std::atomic<int> transcriptions_{0};
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> released_once_{false};
};

TEST_F(ImportRig, AWavBecomesAProcessingMeetingWithItsCopyAndOneJobThatMakesItReady) {
  const fs::path wav = in_ / "Recording.wav";
  qarn_core::pipeline::testing_support::write_wav(wav, 16000 * 12);
  fs::permissions(wav, fs::perms(0666));
  touch_at(wav, utc_ms(2024, 5, 1, 10, 0, 12));

  const auto answer = import(wav);
  ASSERT_TRUE(answer.ok) << answer.json;
  const std::string id = json::parse(answer.json);
  ASSERT_EQ(id.size(), 26u);

  const auto row = meeting(id);
  EXPECT_EQ(row.started_at, utc_ms(2024, 5, 1, 10, 0, 0));  // modified at 10:00:12, 12 s long
  EXPECT_EQ(row.source, repo::Source::import);
  EXPECT_EQ(row.status, repo::Status::processing);
  EXPECT_EQ(row.title, std::nullopt);  // "Recording" says nothing
  EXPECT_EQ(row.origin_device, "desk");
  auto personal = repo::CollectionRepo(*state_->db).by_name("Personal");
  ASSERT_TRUE(personal && *personal);
  EXPECT_EQ(row.collection_id, (*personal)->id);

  auto tracks = repo::TrackRepo(*state_->db).for_meeting(id);
  ASSERT_TRUE(tracks);
  ASSERT_THAT(*tracks, SizeIs(1));
  EXPECT_EQ((*tracks)[0].kind, repo::TrackKind::Mixed);
  EXPECT_EQ((*tracks)[0].file, "import.wav");
  EXPECT_EQ((*tracks)[0].sample_rate, std::nullopt);
  const fs::path copy = data_.path() / "meetings" / id / "import.wav";
  EXPECT_EQ(testing::file_text(copy), testing::file_text(wav));
  EXPECT_EQ(fs::status(copy).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(testing::file_text(wav).size(), 44u + 16000 * 12 * 2);  // the source is left as it was

  bool announced = false;
  for (const auto& [event, payload] : app_.events())
    announced |= event == events::kMeetingUpdated && json::parse(payload).value("id", "") == id;
  EXPECT_TRUE(announced);
  // The import's admission lasts while its transcription runs.
  EXPECT_TRUE(qarn_core::pipeline::busy());

  release();
  ASSERT_TRUE(import_eventually([&] { return meeting(id).status == repo::Status::ready; }))
      << meeting(id).error.value_or("");
  EXPECT_EQ(transcriptions_.load(), 1);
  EXPECT_TRUE(import_eventually([] { return !qarn_core::pipeline::busy(); }));
  EXPECT_THAT(errors_sent(), IsEmpty());
}

TEST_F(ImportRig, AnImportIsRefusedWhileAnUpdateInstallsAndMakesNothing) {
  const fs::path wav = in_ / "call.wav";
  qarn_core::pipeline::testing_support::write_wav(wav, 16000);
  {
    auto installing = qarn_core::pipeline::admission::global()->enter_install();
    ASSERT_TRUE(installing);
    const auto answer = import(wav);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(json::parse(answer.json), qarn_core::pipeline::admission::kInstallingText);
  }
  EXPECT_EQ(meetings_count(), 0);
  EXPECT_FALSE(fs::exists(data_.path() / "meetings"));
}

TEST_F(ImportRig, FilesFromOutsideGoInOneAfterAnotherAndAFailureIsTold) {
  testing::put(in_ / "bad.m4a", "not a recording at all");
  qarn_core::pipeline::testing_support::write_wav(in_ / "good.wav", 16000 * 2);
  release();
  commands::import::import_from_outside(app_, {in_ / "bad.m4a", in_ / "good.wav"});

  ASSERT_TRUE(import_eventually([&] { return meetings_count() == 1 && !qarn_core::pipeline::busy(); }));
  EXPECT_THAT(errors_sent(), ElementsAre("bad.m4a: This file could not be read as audio."));
  EXPECT_THAT(log_->matching("import from outside: This file could not be read as audio."), SizeIs(1));
  auto title =
      state_->db->with_conn([](qarn_core::Conn& conn) { return conn.query_opt_text("SELECT title FROM meetings"); });
  ASSERT_TRUE(title);
  EXPECT_EQ(*title, "good");
}

// A folder named at launch: its meetings reach the pipeline one at a time,
// and an update cannot install until the last one has ended.
TEST_F(ImportRig, AFolderRunTranscribesItsMeetingsOneAtATimeAndHoldsTheInstallBack) {
  qarn_core::pipeline::testing_support::write_wav(in_ / "a.wav", 16000 * 2);
  qarn_core::pipeline::testing_support::write_wav(in_ / "b.wav", 16000 * 3);
  app_.states().manage(std::make_shared<commands::import_dir::ScanCache>());
  commands::import_dir::import_dir_from_args(app_, std::vector<std::string>{"--import-dir", in_.string()}, "/");
  ASSERT_TRUE(import_eventually([&] { return transcriptions_.load() == 1; }));
  std::vector<std::string> queued;
  for (const auto& [event, payload] : app_.events())
    if (event == events::kMeetingUpdated) queued.push_back(json::parse(payload).value("id", ""));
  ASSERT_GE(queued.size(), 2u);
  // The second meeting has not even been handed over while the first runs.
  for (const auto& [event, payload] : app_.events())
    EXPECT_FALSE(event == events::kPipelineProgress && json::parse(payload).value("id", "") == queued[1]) << payload;
  EXPECT_FALSE(qarn_core::pipeline::admission::global()->enter_install());

  release();
  ASSERT_TRUE(import_eventually([&] { return transcriptions_.load() == 2 && !qarn_core::pipeline::busy(); }));
  EXPECT_TRUE(qarn_core::pipeline::admission::global()->enter_install());
  EXPECT_EQ(meeting(queued[0]).status, repo::Status::ready);
  EXPECT_EQ(meeting(queued[1]).status, repo::Status::ready);
  EXPECT_THAT(log_->matching("import-dir: 2 created, 0 updated, 0 unchanged"), Not(IsEmpty()));
}

// A recording the library's disk has no room for is refused before its copy
// begins, with the room it needs, and leaves no meeting and no folder.
TEST(ImportOnASmallDisk, ARecordingWithoutRoomIsRefusedWithTheRoomItNeedsAndLeavesNothing) {
  const auto disk = qarn_test::small_disk();
  if (!disk) {
    qarn_test::TempDir dir("import-small-disk");
    const std::string line = "sox -n -r 16000 -c 1 -b 16 '" + (dir / "Call.wav").string() + "' synth 62 sine 440";
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
    qarn_test::rerun_on_small_disk(dir / "library", 8 << 20);
    return;
  }
  auto db = qarn_core::Db::open(*disk / "corvane.db");
  ASSERT_TRUE(db) << db.error().message();
  auto imported = commands::import::import(*db, *disk, qarn_core::settings::Settings{},
                                           (disk->parent_path() / "Call.wav").string());
  ASSERT_FALSE(imported);
  EXPECT_THAT(imported.error(), ::testing::MatchesRegex("There is not enough room for this recording on the disk that "
                                                        "holds the library: bringing it in needs 24 MB free, and [0-7] "
                                                        "MB is free\\. Free some space, then import the file again\\."));
  EXPECT_EQ(db->with_conn([](qarn_core::Conn& conn) { return conn.query_int64("SELECT count(*) FROM meetings"); }),
            0);
  EXPECT_FALSE(fs::exists(*disk / "meetings") && !fs::is_empty(*disk / "meetings"));
}

// A recording is brought in only with room for its copy and for what its
// transcription then writes beside it: the 16 kHz WAV the recogniser reads
// (32,000 bytes a second of the decoded length) and its two FLACs, each
// counted at the WAV's size, and the library's own margin.
TEST(ImportRoom, ACopyNeedsRoomForWhatItsTranscriptionWrites) {
  qarn_test::TempDir dir("import-room");
  const fs::path wav = dir / "Call.wav";
  const std::string line = "sox -n -r 8000 -c 1 -b 16 '" + wav.string() + "' synth 62 sine 440";
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
  constexpr std::uint64_t kDecoded = 62 * 32'000 + 44;
  ASSERT_EQ(commands::import::processing_bytes(commands::import::decoded_bytes(wav, std::nullopt)), 3 * kDecoded);
  const std::uint64_t needed = fs::file_size(wav) + 3 * kDecoded + commands::import::kRoomBeside;
  struct Case {
    const char* name;
    std::uint64_t free;
    bool copied;
  };
  const Case cases[] = {{"a byte short", needed - 1, false}, {"just enough", needed, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    auto free_space = [&c](const fs::path&) -> qarn_support::Result<std::uint64_t, std::string> { return c.free; };
    auto copied = commands::import::copy_in(wav, folder, "import.wav",
                                            commands::import::decoded_bytes(wav, std::nullopt), free_space);
    EXPECT_EQ(copied.has_value(), c.copied);
    EXPECT_EQ(fs::exists(folder / "import.wav"), c.copied);
    if (!c.copied)
      EXPECT_EQ(copied.error(),
                "There is not enough room for this recording on the disk that holds the library: bringing it in "
                "needs 23 MB free, and 22 MB is free. Free some space, then import the file again.");
  }
}

TEST(ImportLaunchArguments, OnlyExistingAudioFilesAreKeptInArgumentOrder) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "notes");
  for (const char* name : {"notes/call.m4a", "Talk.OGA", "b c.wav", "memo.txt", "talk.opus", "talk", "v.MP4"})
    testing::put(dir.path() / name, "x");
  fs::create_directories(dir.path() / "folder.wav");
  const std::vector<std::string> args = {
      "--hidden",    "notes/call.m4a", "\"" + (dir.path() / "b c.wav").string() + "\"",
      "memo.txt",    "talk.opus",      "talk",
      "missing.wav", "folder.wav",     "--import-dir",
      "Talk.OGA",    "--x=v.MP4",      "v.MP4"};
  EXPECT_THAT(commands::import::paths_from_args(args, dir.path()),
              ElementsAre(dir.path() / "notes/call.m4a", dir.path() / "b c.wav", dir.path() / "Talk.OGA",
                          dir.path() / "v.MP4"));
}

// The pickers over a scripted panel layer, whose person answers as set.
struct PickerShell {
  PickerShell() { app.states().manage<mac_dialog::PanelLayer>(panels); }
  testing::RecordingApp app;
  std::shared_ptr<testing::ScriptedPanels> panels = std::make_shared<testing::ScriptedPanels>();
};

TEST(ImportPickers, AnswerThePersonsChoiceOrNothingFromAFilePickerThread) {
  const std::vector<std::string> types = {"wav", "mp3", "m4a", "mp4", "aac", "flac", "ogg", "oga"};
  PickerShell shell;
  shell.panels->person = [](mac_dialog::AnswerPanel answer) { answer({1, {"/x/a.wav", "/x/b.m4a"}}); };
  auto one = run_command(shell.app, "pick_audio_file", json::object());
  auto many = run_command(shell.app, "pick_audio_files", json::object());
  EXPECT_TRUE(one.ok);
  EXPECT_EQ(json::parse(one.json), "/x/a.wav");
  EXPECT_TRUE(many.ok);
  EXPECT_EQ(json::parse(many.json), json({"/x/a.wav", "/x/b.m4a"}));

  shell.panels->person = [](mac_dialog::AnswerPanel answer) { answer({0, {}}); };
  EXPECT_EQ(run_command(shell.app, "pick_audio_file", json::object()).json, "null");
  EXPECT_EQ(run_command(shell.app, "pick_audio_files", json::object()).json, "[]");

  EXPECT_THAT(shell.panels->asking_threads(), ElementsAre("file-picker", "file-picker", "file-picker", "file-picker"));
  shell.panels->settle();
  ASSERT_THAT(shell.panels->open_requests, SizeIs(4));
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& request = shell.panels->open_requests[i];
    const bool single = i % 2 == 0;
    EXPECT_EQ(request.title, single ? "Import a recording" : "Import recordings");
    EXPECT_EQ(request.pick, single ? mac_dialog::Pick::One : mac_dialog::Pick::Many);
    EXPECT_EQ(request.prompt, "Import");
    EXPECT_EQ(request.types, types);
    EXPECT_FALSE(request.can_create_folders);
  }
}

TEST(ImportPickers, APanelThatCannotBeShownIsOneSentence) {
  auto& log = testing::MemoryLog::install();
  PickerShell shell;
  shell.panels->person = [](mac_dialog::AnswerPanel) {};  // closed without an answer
  for (const char* command : {"pick_audio_file", "pick_audio_files"}) {
    auto answer = run_command(shell.app, command, json::object());
    EXPECT_FALSE(answer.ok) << command;
    EXPECT_EQ(json::parse(answer.json), commands::import::kPickerFailed) << command;
  }
  EXPECT_THAT(log.matching("file picker: the panel closed without an answer"), SizeIs(2));

  testing::RecordingApp no_panels;  // nothing would ever show a panel
  auto answer = run_command(no_panels, "pick_audio_file", json::object());
  EXPECT_EQ(json::parse(answer.json), commands::import::kPickerFailed);
  EXPECT_THAT(log.matching("file picker: the main thread did not show the panel in time"), SizeIs(1));
}

}  // namespace
}  // namespace corvane::import_recording_test
