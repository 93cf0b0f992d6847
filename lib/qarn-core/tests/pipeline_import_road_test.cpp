// Jobs end to end with a stub engine: an imported compressed file becomes the
// meeting's mixed track, a track the engine cannot diarize still gives a
// ready meeting, a background job gives way to a foreground one, and a job
// that runs out of room on the disk waits for room and runs again.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>

#include <fmt/format.h>

#include "pipeline/job_env.hpp"
#include "pipeline_async_support.hpp"
#include "pipeline_events_support.hpp"
#include "pipeline_log_capture.hpp"
#include "pipeline_ready_folder_support.hpp"
#include "pipeline_wav_support.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/runtime/in_progress.hpp"
#include "qarn_core/vocabulary/lexicon.hpp"
#include "qarn_engine_proto/client.hpp"
#include "stub_engine.hpp"
#include "temp_dir.hpp"

namespace qarn_core::pipeline {
namespace {

namespace fs = std::filesystem;
namespace proto = qarn_engine_proto;

using qarn_test::StubEngine;
using testing_support::Recorder;

// A pipeline in a folder of its own whose engine transcribes every track to
// one word, noting each request's audio file and whether it existed then, and
// fails to diarize a system track. With a gate, transcription waits until the
// test opens it; a room check and a clock are the pipeline's when given.
struct Fixture {
  explicit Fixture(testing_support::Gate* gate = nullptr, RoomCheck room = {},
                   std::shared_ptr<select::Clock> clock = std::make_shared<select::SystemClock>()) {
    engine->on_transcribe([this](const proto::TranscribeReq& req, const proto::ProgressFn&) {
      std::lock_guard lock(mutex);
      seen.push_back({req.audio_path, fs::exists(req.audio_path)});
      return proto::TranscribeResult{{{"heron", 100, 400, 0.9f}}, "stub-asr", 1.0f};
    });
    engine->on_diarize(
        [](const proto::DiarizeReq& req, const proto::ProgressFn&) -> proto::Result<proto::DiarizeResult> {
          if (fs::path(req.audio_path).filename().string().find("system") != std::string::npos) {
            return std::unexpected(proto::Error::engine("no voices found"));
          }
          return proto::DiarizeResult{{{0, 500, 0}}, "stub-diar"};
        });
    if (gate) engine->hold(StubEngine::Op::transcribe, *gate);
    auto opened = Db::open(root / "corvane.db");
    EXPECT_TRUE(opened.has_value());
    pipeline = std::make_shared<Pipeline>(
        Pipeline(std::move(*opened), EngineSet{engine, nullptr}, std::make_shared<const lexicon::Lexicon>(), events)
            .with_data_dir(root)
            .with_engine_choice(settings::EngineChoice::Onnx)
            .with_scheduler(scheduler)
            .with_room_check(std::move(room))
            .with_clock(std::move(clock)));
  }
  Fixture(const Fixture&) = delete;
  Fixture& operator=(const Fixture&) = delete;

  // The pipeline's own database connection.
  const Db& database() const { return *env_of(*pipeline)->db; }

  // A meeting with its folder.
  std::pair<std::string, fs::path> meeting(repo::Source source) {
    auto made = repo::MeetingRepo(database()).create(repo::NewMeeting{"Call", 1'000'000, source, "dev"});
    EXPECT_TRUE(made.has_value());
    auto folder = *meeting_dir(*env_of(*pipeline), made->id);
    fs::create_directories(folder);
    return {made->id, folder};
  }
  // A recorded meeting of one second whose mix is written to a full disk.
  std::pair<std::string, fs::path> recording_with_a_full_mix() {
    auto made = meeting(repo::Source::zoom);
    testing_support::write_wav(made.second / "mic.wav", 16000);
    fs::create_symlink("/dev/full", made.second / "mix.flac");
    return made;
  }
  void add_track(const std::string& id, repo::TrackKind kind, std::string file) {
    auto added = repo::TrackRepo(database()).upsert(repo::NewTrack{id, kind, std::move(file), {}, {}});
    EXPECT_TRUE(added.has_value());
  }
  repo::Meeting row(const std::string& id) {
    auto found = repo::MeetingRepo(database()).get(id);
    EXPECT_TRUE(found.has_value() && found->has_value());
    return **found;
  }

  struct Seen {
    std::string path;
    bool existed;
  };

  qarn_test::TempDir dir;
  const fs::path root = dir.path();
  std::shared_ptr<Recorder> events = std::make_shared<Recorder>();
  std::shared_ptr<StubEngine> engine = std::make_shared<StubEngine>();
  std::shared_ptr<priority::Scheduler> scheduler = std::make_shared<priority::Scheduler>();
  std::shared_ptr<Pipeline> pipeline;
  std::mutex mutex;
  std::vector<Seen> seen;
};

std::string bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The sample rate in a FLAC file's stream info block.
std::uint32_t flac_rate(const std::string& flac) {
  if (flac.size() < 21 || flac.compare(0, 4, "fLaC") != 0) return 0;
  auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(flac[at])); };
  return (byte(18) << 12) | (byte(19) << 4) | (byte(20) >> 4);
}

using testing_support::write_wav;

TEST(ImportRoad, AnM4aBecomesTheMixedFlacTrackAndTheTemporaryWavIsGone) {
  Fixture fx;
  auto [id, folder] = fx.meeting(repo::Source::import);
  const auto source = folder / "talk.m4a";
  const auto made = fmt::format(
      "ffmpeg -hide_banner -loglevel error -f lavfi -i sine=frequency=440:duration=1.5 -ar 44100 -ac 2 -c:a aac '{}'",
      source.string());
  ASSERT_EQ(std::system(made.c_str()), 0);
  const auto source_bytes = bytes_of(source);
  fx.add_track(id, repo::TrackKind::Mixed, "talk.m4a");
  testing_support::FolderAtReady at_ready{folder, std::nullopt};
  ASSERT_TRUE(testing_support::watch_ready(fx.database(), at_ready).has_value());

  auto ran = block_on(fx.pipeline->process(id));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();

  EXPECT_EQ(fx.row(id).status, repo::Status::ready);
  EXPECT_EQ(at_ready.names, (std::vector<std::string>{"mix.flac", "mixed.flac", "talk.m4a"}))
      << "the folder already holds only what it keeps when the meeting reads ready";
  ASSERT_EQ(fx.seen.size(), 1u);
  EXPECT_EQ(fx.seen[0].path, (folder / "mixed.16k.wav").string());
  EXPECT_TRUE(fx.seen[0].existed);
  EXPECT_FALSE(fs::exists(folder / "mixed.16k.wav"));
  EXPECT_EQ(bytes_of(source), source_bytes);
  const auto mixed = bytes_of(folder / "mixed.flac");
  EXPECT_EQ(flac_rate(mixed), 16000u);
  // The combined audio is the same file under a second name: kept once.
  EXPECT_TRUE(fs::equivalent(folder / "mix.flac", folder / "mixed.flac"));

  auto tracks = repo::TrackRepo(fx.database()).for_meeting(id);
  ASSERT_TRUE(tracks.has_value());
  ASSERT_EQ(tracks->size(), 1u);
  EXPECT_EQ((*tracks)[0].file, "mixed.flac");
  EXPECT_EQ((*tracks)[0].sample_rate, 16000);
  ASSERT_TRUE((*tracks)[0].duration_ms.has_value());
  EXPECT_NEAR(static_cast<double>(*(*tracks)[0].duration_ms), 1500.0, 60.0);
  auto words = repo::TranscriptRepo(fx.database()).words(id);
  ASSERT_TRUE(words.has_value());
  ASSERT_EQ(words->size(), 1u);
  // The one diarized voice of the recording says it.
  EXPECT_EQ((*words)[0].speaker_key, "mix:0");
  EXPECT_EQ((*words)[0].track_kind, repo::TrackKind::Mixed);

  // Run again without its combined audio: the FLAC is named so anew.
  fs::remove(folder / "mix.flac");
  ran = block_on(fx.pipeline->process(id));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(fx.seen.size(), 2u);
  EXPECT_TRUE(fs::equivalent(folder / "mix.flac", folder / "mixed.flac"));
}

TEST(ImportRoad, ASourceNamedLikeAReservedTrackIsRefusedInAnyLetterCase) {
  Fixture fx;
  for (const std::string name : {"Mix.FLAC", "MIXED.16K.WAV", "mixed.flac"}) {
    auto [id, folder] = fx.meeting(repo::Source::import);
    write_wav(folder / name, 16000);
    fx.add_track(id, repo::TrackKind::Mixed, name);
    auto ran = block_on(fx.pipeline->process(id));
    ASSERT_FALSE(ran.has_value()) << name;
    EXPECT_EQ(ran.error().message(), "invalid: an imported file may not be named " + name);
    EXPECT_EQ(fx.row(id).status, repo::Status::failed) << name;
    EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_EQ(fx.seen.size(), 0u) << name;
  }
}

TEST(SpeakerStage, ASystemTrackThatCannotBeDiarizedStillGivesAReadyMeeting) {
  testing_support::LogCapture log;
  Fixture fx;
  auto [id, folder] = fx.meeting(repo::Source::zoom);
  write_wav(folder / "mic.wav", 16000);
  write_wav(folder / "system.wav", 16000);

  auto ran = block_on(fx.pipeline->process(id));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(fx.row(id).status, repo::Status::ready);
  EXPECT_EQ(fx.events->of_stage(id, "speakers"), (std::vector<std::string>{"0", "0.25", "0.5", "1"}));
  EXPECT_TRUE(log.contains(fmt::format("meeting {}: cannot diarize System: ", id)));
  EXPECT_TRUE(log.contains("no voices found"));
  EXPECT_FALSE(log.contains(fmt::format("meeting {}: cannot diarize Mic", id)));
}

// Steps the context until `done` holds or about ten seconds have passed; the
// blocking pool's steps end on other threads.
template <class Done>
bool step_until(boost::asio::io_context& io, Done done) {
  for (int i = 0; i < 2000 && !done(); ++i) {
    io.restart();
    io.run_for(std::chrono::milliseconds(5));
  }
  return done();
}

TEST(BackgroundJob, GivesWayToAnAnnouncedForegroundJobAndStaysQueued) {
  boost::asio::io_context io;
  testing_support::Gate gate(io);
  Fixture fx(&gate);
  auto [id, folder] = fx.meeting(repo::Source::zoom);
  write_wav(folder / "mic.wav", 16000);

  auto job_op = fx.pipeline->process_background(id);
  auto job = testing_support::start(io, std::move(job_op));
  ASSERT_TRUE(step_until(io, [&] { return gate.waiting() == 1; }));
  auto turn_op = fx.scheduler->foreground_turn();
  auto foreground = testing_support::start(io, std::move(turn_op));
  ASSERT_TRUE(step_until(io, [&] { return job->has_value(); }));

  ASSERT_TRUE(job->value().has_value()) << job->value().error().message();
  EXPECT_TRUE(job->value()->gave_way);
  EXPECT_EQ(fx.row(id).status, repo::Status::processing);
  EXPECT_TRUE(is_in_progress(id));
  {
    std::lock_guard lock(fx.events->mutex);
    const auto& events = fx.events->events;
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], fmt::format("progress {} queued 0", id));
    EXPECT_EQ(events.back(), fmt::format("updated {}", id));
    for (const auto& e : events) EXPECT_EQ(e.rfind("finished", 0), std::string::npos) << e;
  }
  EXPECT_TRUE(step_until(io, [&] { return foreground->has_value(); }));
  foreground->reset();
  settle(id);
}

// A job that runs out of room neither fails nor hangs: it waits, marked as
// waiting for room, with its status untouched and without its turn, until
// the room check finds the room its processing writes (three times its
// decoded audio and the margin), then runs again by itself, for a recording
// and an import alike, and for a meeting the start resumes. Its mark says
// what the disk lacked at the last look. The file it runs out on is written
// to a device that is always full.
TEST(RoomWait, AJobThatRunsOutOfRoomWaitsForTheRoomItWritesAndRunsAgain) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    repo::Source source;
    std::string full_file;
    bool resumed;
    std::uint32_t system_samples = 0;
  };
  // A second of 16 kHz mono audio as its decode: the recorder's WAV itself,
  // or an import's decoded WAV.
  constexpr std::uint64_t kDecoded = 32'044;
  constexpr std::uint64_t kTwoSecondsDecoded = 64'044;
  for (const auto& c : {Case{"recorded, its mix", repo::Source::zoom, "mix.flac", false},
                        Case{"imported, its FLAC", repo::Source::import, "mixed.flac", false},
                        Case{"resumed at the start", repo::Source::zoom, "mix.flac", true},
                        Case{"recorded, two tracks", repo::Source::zoom, "mix.flac", false, 32'000}}) {
    SCOPED_TRACE(c.name);
    testing_support::LogCapture log;
    auto clock = std::make_shared<testing_support::VirtualClock>();
    std::string id;
    fs::path folder;
    std::vector<repo::Status> while_waiting;
    std::vector<std::optional<RoomWanted>> wanted;
    std::vector<std::uint64_t> asked;
    int looks = 0;
    Fixture fx(
        nullptr,
        [&](std::uint64_t bytes) {
          asked.push_back(bytes);
          wanted.push_back(room_wanted(id));
          // It waits without its turn, so other jobs may run meanwhile.
          EXPECT_EQ(fx.scheduler->foreground_count(), 0u);
          while_waiting.push_back(fx.row(id).status);
          ++looks;
          if (looks == 1) return RoomShort::Files;
          if (looks == 2) return RoomShort::Space;
          fs::remove(folder / c.full_file);
          return RoomShort::Nothing;
        },
        clock);
    std::tie(id, folder) = fx.meeting(c.source);
    if (c.source == repo::Source::import) {
      write_wav(folder / "talk.wav", 16000);
      fx.add_track(id, repo::TrackKind::Mixed, "talk.wav");
    } else {
      write_wav(folder / "mic.wav", 16000);
      if (c.system_samples > 0) write_wav(folder / "system.wav", c.system_samples);
    }
    fs::create_symlink("/dev/full", folder / c.full_file);

    if (c.resumed) {
      ASSERT_TRUE(repo::MeetingRepo(fx.database()).set_status(id, repo::Status::processing, std::nullopt));
      auto pending = fx.pipeline->pending();
      ASSERT_TRUE(pending.has_value());
      ASSERT_EQ(*pending, std::vector<std::string>{id});
      auto resumed = block_on([&]() -> Awaitable<Result<std::vector<std::string>>> {
        co_return co_await fx.pipeline->resume(*pending);
      }());
      ASSERT_TRUE(resumed.has_value());
      EXPECT_EQ(*resumed, std::vector<std::string>{id});
    } else {
      auto ran = block_on(fx.pipeline->process(id));
      ASSERT_TRUE(ran.has_value()) << ran.error().message();
    }
    EXPECT_EQ(fx.row(id).status, repo::Status::ready);
    EXPECT_EQ(looks, 3);
    // Two tracks are mixed into one as long as the longer, beside both.
    const std::uint64_t audio =
        c.system_samples > 0 ? kDecoded + kTwoSecondsDecoded + 2 * kTwoSecondsDecoded : 3 * kDecoded;
    const std::uint64_t bytes = audio + 16 * 1'048'576;
    EXPECT_EQ(asked, std::vector<std::uint64_t>(3, bytes));
    EXPECT_EQ(wanted, (std::vector<std::optional<RoomWanted>>{RoomWanted{bytes, RoomShort::Space},
                                                              RoomWanted{bytes, RoomShort::Files},
                                                              RoomWanted{bytes, RoomShort::Space}}));
    EXPECT_EQ(while_waiting, std::vector<repo::Status>(3, repo::Status::processing));
    EXPECT_EQ(clock->sleeps, (std::vector<std::chrono::nanoseconds>{5s, 5s, 5s}));
    EXPECT_FALSE(waits_for_room(id));
    EXPECT_FALSE(is_in_progress(id));
    EXPECT_TRUE(log.contains(fmt::format("meeting {}: no room on the disk to process it", id)));
    EXPECT_TRUE(log.contains(fmt::format("meeting {}: the disk lacks room for new files", id)));
    EXPECT_TRUE(log.contains(fmt::format("meeting {}: the disk lacks {} bytes free", id, bytes)));
    EXPECT_FALSE(log.contains("processing failed"));
    EXPECT_EQ(fx.seen.size(), c.system_samples > 0 ? 2u : 1u);
  }
}

// A recording's end its recorder could not save goes with its job, which
// saves it with its first write; an end already saved is kept.
TEST(RoomWait, AJobSavesTheEndItsRecorderCouldNotSave) {
  Fixture fx;
  for (bool saved : {false, true}) {
    SCOPED_TRACE(saved);
    auto [id, folder] = fx.meeting(repo::Source::zoom);
    write_wav(folder / "mic.wav", 16000);
    if (saved) {
      ASSERT_TRUE(repo::MeetingRepo(fx.database()).set_ended(id, 1'003'000, 3'000));
    }
    auto ran = block_on(fx.pipeline->process(id, RecordedEnd{1'011'400, 11'400}));
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    EXPECT_EQ(fx.row(id).duration_ms, saved ? 3'000 : 11'400);
    EXPECT_EQ(fx.row(id).ended_at, saved ? 1'003'000 : 1'011'400);
  }
}

// A meeting deleted while it waits for room ends its job without running it
// again. The delete's hold keeps a look that finds room from starting a run
// under it; the look after the delete finds the meeting gone.
TEST(RoomWait, AMeetingDeletedWhileItWaitsEndsItsJob) {
  auto clock = std::make_shared<testing_support::VirtualClock>();
  std::string id;
  std::optional<InProgress> deleting;
  int looks = 0;
  Fixture fx(
      nullptr,
      [&](std::uint64_t) {
        ++looks;
        if (looks == 1) {
          deleting = InProgress::hold_room_wait(id);
          EXPECT_TRUE(deleting.has_value());
          return RoomShort::Nothing;
        }
        if (looks == 2) {
          EXPECT_TRUE(repo::MeetingRepo(fx.database()).delete_(id));
          deleting.reset();
          return RoomShort::Space;
        }
        // A wait the delete did not end.
        return RoomShort::Nothing;
      },
      clock);
  fs::path folder;
  std::tie(id, folder) = fx.recording_with_a_full_mix();

  auto ran = block_on(fx.pipeline->process(id));
  ASSERT_FALSE(ran.has_value());
  EXPECT_TRUE(ran.error().is(Error::Kind::NotFound)) << ran.error().message();
  EXPECT_EQ(looks, 2);
  // One wait, not run again between its looks.
  EXPECT_EQ(clock->sleeps, (std::vector<std::chrono::nanoseconds>(3, std::chrono::seconds(5))));
  EXPECT_FALSE(waits_for_room(id));
  EXPECT_FALSE(is_in_progress(id));
}

// Meetings resumed at the start are processed side by side: one that waits
// for room holds back none resumed after it.
TEST(RoomWait, MeetingsResumedAtTheStartDoNotWaitBehindOneThatWaitsForRoom) {
  std::string waiting, other;
  fs::path waiting_folder;
  bool other_ready_first = false;
  auto clock = std::make_shared<testing_support::VirtualClock>();
  Fixture fx(
      nullptr,
      [&](std::uint64_t) {
    // Until the other meeting is ready, or long enough to know it never
    // runs while this one waits.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!other_ready_first && std::chrono::steady_clock::now() < until) {
      other_ready_first = fx.row(other).status == repo::Status::ready;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fs::remove(waiting_folder / "mix.flac");
    return RoomShort::Nothing;
      },
      clock);
  std::tie(waiting, waiting_folder) = fx.meeting(repo::Source::zoom);
  write_wav(waiting_folder / "mic.wav", 16000);
  fs::create_symlink("/dev/full", waiting_folder / "mix.flac");
  fs::path other_folder;
  std::tie(other, other_folder) = fx.meeting(repo::Source::zoom);
  write_wav(other_folder / "mic.wav", 16000);

  const std::vector<std::string> both{waiting, other};
  auto resumed = block_on([&]() -> Awaitable<Result<std::vector<std::string>>> {
    co_return co_await fx.pipeline->resume(both);
  }());
  ASSERT_TRUE(resumed.has_value());
  EXPECT_TRUE(other_ready_first);
  EXPECT_EQ(fx.row(waiting).status, repo::Status::ready);
  EXPECT_EQ(fx.row(other).status, repo::Status::ready);
}

// No room at the speaker step waits for room like every other step: the
// meeting is ready with its speakers once there is room, not ready with
// none. The library is full from the speakers' first write: a trigger on it
// asks for pages the connection may no longer add.
TEST(RoomWait, NoRoomAtTheSpeakerStepWaitsForRoom) {
  testing_support::LogCapture log;
  auto clock = std::make_shared<testing_support::VirtualClock>();
  std::string id;
  int looks = 0;
  Fixture fx(
      nullptr,
      [&](std::uint64_t) {
        ++looks;
        EXPECT_TRUE(fx.database().with_conn([](Conn& conn) {
          return conn.exec_script("PRAGMA max_page_count = 1073741823; DROP TRIGGER fill;");
        }));
        return RoomShort::Nothing;
      },
      clock);
  ASSERT_TRUE(fx.database().with_conn([](Conn& conn) {
    return conn.exec_script(
        "CREATE TABLE filler (x BLOB);"
        "CREATE TRIGGER fill AFTER INSERT ON meeting_speakers BEGIN INSERT INTO filler VALUES (zeroblob(1000000)); "
        "END;");
  }));
  // Full from the speaker step on: its engine is made ready right before.
  fx.engine->on_prepare([&](const proto::ProgressFn&) -> proto::Result<void> {
    auto full = fx.database().with_conn([](Conn& conn) -> Result<void> {
      auto pages = QARN_TRY(conn.query_one("PRAGMA page_count", {}, [](const Row& row) { return row.int64(0); }));
      return conn.exec_script(fmt::format("PRAGMA max_page_count = {};", pages));
    });
    EXPECT_TRUE(full.has_value());
    return {};
  });
  fs::path folder;
  std::tie(id, folder) = fx.meeting(repo::Source::zoom);
  write_wav(folder / "mic.wav", 16000);

  auto ran = block_on(fx.pipeline->process(id));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(fx.row(id).status, repo::Status::ready);
  EXPECT_FALSE(log.contains("speaker identification failed"));
  auto speakers = fx.database().with_conn([&](Conn& conn) {
    return conn.query_one("SELECT COUNT(*) FROM meeting_speakers WHERE meeting_id = ?1", {id},
                          [](const Row& row) { return row.int64(0); });
  });
  ASSERT_TRUE(speakers.has_value());
  EXPECT_GT(*speakers, 0);
}

// Processes a recording whose mix meets a full disk, with `look` (given the
// meeting's folder) as the room check on a virtual clock, and expects it to
// end Ready; gives the clock's sleeps.
std::vector<std::chrono::nanoseconds> sleeps_until_ready(const std::function<RoomShort(const fs::path&)>& look) {
  auto clock = std::make_shared<testing_support::VirtualClock>();
  fs::path folder;
  Fixture fx(nullptr, [&](std::uint64_t) { return look(folder); }, clock);
  std::string id;
  std::tie(id, folder) = fx.recording_with_a_full_mix();

  auto ran = block_on(fx.pipeline->process(id));
  EXPECT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(fx.row(id).status, repo::Status::ready);
  return clock->sleeps;
}

// Each run that runs out of room again although the check found some (a
// quota the free space does not show) waits twice as long, up to a minute.
TEST(RoomWait, RunsThatRunOutAgainDespiteTheCheckLookLessOften) {
  using namespace std::chrono_literals;
  int looks = 0;
  const auto sleeps = sleeps_until_ready([&](const fs::path& folder) {
    if (++looks == 6) fs::remove(folder / "mix.flac");
    return RoomShort::Nothing;
  });
  EXPECT_EQ(sleeps, (std::vector<std::chrono::nanoseconds>{5s, 10s, 20s, 40s, 60s, 60s}));
}

// A room check that cannot run (it throws) does not hold the job back: the
// job runs again after the first look and finds room for itself.
TEST(RoomWait, ACheckThatThrowsLooksOnceAndTheJobRunsAgain) {
  using namespace std::chrono_literals;
  int looks = 0;
  const auto sleeps = sleeps_until_ready([&](const fs::path& folder) -> RoomShort {
    fs::remove(folder / "mix.flac");
    // A wait that looked again would end here, after four looks.
    if (++looks < 4) throw std::runtime_error("the disk cannot be asked");
    return RoomShort::Nothing;
  });
  EXPECT_EQ(looks, 1);
  EXPECT_EQ(sleeps, std::vector<std::chrono::nanoseconds>{5s});
}

// Without a room check, a job that runs out of room fails, saying the disk
// is full whichever file it could not write.
TEST(RoomWait, WithoutARoomCheckAJobThatRunsOutOfRoomFailsOnAFullDisk) {
  Fixture fx;
  auto [id, folder] = fx.meeting(repo::Source::import);
  write_wav(folder / "talk.wav", 16000);
  fx.add_track(id, repo::TrackKind::Mixed, "talk.wav");
  fs::create_symlink("/dev/full", folder / "mixed.flac");
  auto ran = block_on(fx.pipeline->process(id));
  ASSERT_FALSE(ran.has_value());
  EXPECT_TRUE(ran.error().no_room()) << ran.error().message();
  EXPECT_EQ(fx.row(id).status, repo::Status::failed);
  EXPECT_EQ(fx.row(id).error, std::optional<std::string>("The meeting could not be saved: the disk is full."));
}

}  // namespace
}  // namespace qarn_core::pipeline
