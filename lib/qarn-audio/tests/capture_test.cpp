#include "qarn_audio/capture.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <numeric>

#include "audio_test_support.hpp"
#include "scripted_capture.hpp"

namespace qarn_audio::capture {
namespace {

using testing::chunk;
using testing::chunks;
using testing::scripted;
using testing::SimClock;
using testing::Step;
using testing::TempDir;
using testing::track_samples;
using testing::u32_at;

// Runs one track on the test thread until a stop at `stop_ms`.
struct SingleTrack {
  TempDir dir;
  std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();
  StopSignal stop;
  LevelCell level{0.0f};
  std::filesystem::path path = dir / "mic.wav";

  Result<TrackReport> run(std::vector<std::optional<std::vector<Step>>> opens, std::uint64_t stop_ms) {
    auto factory = scripted(*clock, std::move(opens));
    auto source = factory->open();
    EXPECT_TRUE(source.has_value());
    clock->at(stop_ms, [this] { stop.request(*clock); });
    auto wav = wav::TrackWav::create(path);
    EXPECT_TRUE(wav.has_value());
    return run_track(TrackKind::Mic, std::move(*source), *factory, std::move(*wav), *clock, stop, level);
  }
};

// A 16 kHz chunk whose samples are 1, 2, 3 ... thousandths, so positions show.
Step ramp(std::uint64_t at_ms, std::size_t frames, std::uint64_t when_ms) {
  source::Chunk c{std::vector<float>(frames), at_ms, 16000, 1};
  for (std::size_t i = 0; i < frames; ++i) c.samples[i] = static_cast<float>(i + 1) / 32767.0f;
  return {when_ms, std::move(c)};
}

bool all_zero(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
  return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(from), s.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::int16_t v) { return v == 0; });
}

TEST(TrackWriter, LateFirstChunkIsPaddedOnlyBeyondTheResyncWindow) {
  struct Case {
    std::uint64_t first_at_ms;
    std::size_t zeros;
  };
  for (Case c : {Case{35, 560}, Case{20, 0}, Case{24, 0}, Case{25, 400}}) {
    SCOPED_TRACE(c.first_at_ms);
    SingleTrack t;
    auto report = t.run({chunks(c.first_at_ms, 500)}, 500);
    ASSERT_TRUE(report.has_value()) << report.error().message();
    EXPECT_EQ(report->samples, 8000u);
    auto s = track_samples(t.path);
    ASSERT_EQ(s.size(), 8000u);
    EXPECT_TRUE(all_zero(s, 0, c.zeros));
    EXPECT_EQ(s[c.zeros], 16384);
  }
}

// Chunk B is stamped so that it lies exactly 384 or 385 samples away from
// where chunk A's audio ended.
TEST(TrackWriter, ResyncsOnlyBeyondThreeHundredEightyFourSamples) {
  struct Case {
    std::string name;
    std::size_t a_frames;
    std::uint64_t b_at_ms;
    std::size_t b_first_sample_at;  // where B's first sample lands
    std::size_t b_sample_shown;     // which of B's samples is there
  };
  const Case cases[] = {
      {"late by 384 continues", 256, 40, 256, 1},
      {"late by 385 pads to the stamp", 255, 40, 640, 1},
      {"early by 384 continues", 544, 10, 544, 1},
      {"early by 385 drops the overlap", 545, 10, 545, 386},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SingleTrack t;
    auto report = t.run({std::vector<Step>{ramp(0, c.a_frames, 50), ramp(c.b_at_ms, 1600, 150)}}, 1000);
    ASSERT_TRUE(report.has_value());
    auto s = track_samples(t.path);
    ASSERT_EQ(s.size(), 16000u);
    EXPECT_EQ(s[c.a_frames - 1], static_cast<std::int16_t>(c.a_frames));
    EXPECT_TRUE(all_zero(s, c.a_frames, c.b_first_sample_at));
    EXPECT_EQ(s[c.b_first_sample_at], static_cast<std::int16_t>(c.b_sample_shown));
  }
}

TEST(TrackWriter, SilencePaddingIsTakenBackForLateAudioButNotPastRealAudio) {
  struct Case {
    std::uint64_t late_at_ms;
    std::size_t lands_at;       // where the late audio's first kept sample is
    std::int16_t first_kept;    // which of its samples that is
  };
  // 100 ms of audio, then the source hears nothing until 600 ms (Silent every
  // 100 ms), then audio stamped in the past arrives.
  for (Case c : {Case{300, 4800, 1}, Case{50, 1600, 801}}) {
    SCOPED_TRACE(c.late_at_ms);
    SingleTrack t;
    std::vector<Step> script = {ramp(0, 1600, 100)};
    for (std::uint64_t ms = 200; ms <= 600; ms += 100) script.push_back({ms, source::Silent{ms}});
    script.push_back(ramp(c.late_at_ms, 1600, 650));
    auto report = t.run({script}, 1000);
    ASSERT_TRUE(report.has_value());
    auto s = track_samples(t.path);
    ASSERT_EQ(s.size(), 16000u);
    EXPECT_EQ(s[1599], 1600);
    EXPECT_TRUE(all_zero(s, 1600, c.lands_at));
    EXPECT_EQ(s[c.lands_at], c.first_kept);
  }
}

TEST(TrackWriter, EarlyAudioWithoutPaddingCutsNothing) {
  SingleTrack t;
  // 300 ms of real audio, then a chunk stamped 100 ms back.
  auto report = t.run({std::vector<Step>{ramp(0, 4800, 300), ramp(200, 3200, 400)}}, 1000);
  ASSERT_TRUE(report.has_value());
  auto s = track_samples(t.path);
  EXPECT_EQ(s[4799], 4800);
  // The first 1600 samples of the late chunk overlap and are dropped.
  EXPECT_EQ(s[4800], 1601);
}

TEST(TrackWriter, LostSourceIsReopenedWithGrowingDelaysAndLeavesAGap) {
  SingleTrack t;
  std::vector<Step> first = chunks(0, 1000);
  first.push_back({1000, source::Lost{}});
  auto report = t.run({first, std::nullopt, std::nullopt, chunks(2750, 4000)}, 4000);
  ASSERT_TRUE(report.has_value()) << report.error().message();
  EXPECT_EQ(report->gaps, (std::vector<Gap>{{1000, 2750, TrackKind::Mic}}));
  auto s = track_samples(t.path);
  ASSERT_EQ(s.size(), 64000u);
  EXPECT_EQ(s[15999], 16384);
  EXPECT_TRUE(all_zero(s, 16000, 44000));
  EXPECT_EQ(s[44000], 16384);
}

TEST(TrackWriter, StopWhileLostRecordsTheGapUpToTheStop) {
  SingleTrack t;
  std::vector<Step> first = chunks(0, 1000);
  first.push_back({1000, source::Lost{}});
  auto report = t.run({first}, 2200);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->gaps, (std::vector<Gap>{{1000, 2200, TrackKind::Mic}}));
  EXPECT_EQ(report->samples, 16u * 2200);
}

TEST(TrackWriter, AudioArrivingAfterTheStopIsWaitedForAtMostTwoSeconds) {
  SingleTrack t;
  // The source keeps delivering audio stamped before the stop time.
  std::vector<Step> script = chunks(0, 1000);
  for (std::uint64_t when = 1100; when <= 6000; when += 100) {
    script.push_back(chunk(990, 10));
    script.back().when_ms = when;
  }
  auto report = t.run({script}, 1000);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->samples, 16000u);
  EXPECT_GT(t.clock->now_ms(), 3000u);
  EXPECT_LE(t.clock->now_ms(), 3100u);
}

TEST(TrackWriter, LevelFollowsTheLastHundredMilliseconds) {
  SingleTrack t;
  // Full-scale audio (0 dBFS) for 200 ms, then the stop.
  auto report = t.run({chunks(0, 200, 16000, 1, 1.0f)}, 150);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(t.level.load(), 0.0f) << "a finished track shows no level";

  TempDir dir;
  auto wav = wav::TrackWav::create(dir / "l.wav");
  auto clock = std::make_shared<SimClock>();
  auto factory = scripted(*clock, {chunks(0, 100, 16000, 1, 0.1f)});
  StopSignal stop;
  LevelCell level{0.0f};
  std::vector<float> seen;
  clock->at(150, [&] { seen.push_back(level.load()); });  // after the first 100 ms block
  clock->at(1000, [&] { stop.request(*clock); });
  auto source = factory->open();
  ASSERT_TRUE(run_track(TrackKind::Mic, std::move(*source), *factory, std::move(*wav), *clock, stop, level));
  ASSERT_EQ(seen.size(), 1u);
  // 0.1 is -20 dBFS: two thirds of the way from -60 to 0.
  EXPECT_NEAR(seen[0], 2.0f / 3.0f, 1e-3);
}

TEST(TrackWriter, BadChunkFormatEndsTheTrackWithAResampleError) {
  SingleTrack t;
  auto report = t.run({std::vector<Step>{chunk(0, 10, 0, 1)}}, 1000);
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().message(), "resample error: invalid input format 0 Hz x 1 ch");
  // The file is still a valid track.
  auto b = testing::read_bytes(t.path);
  EXPECT_EQ(u32_at(b, 40), b.size() - 44);
}

struct TwoTracks {
  TempDir dir;
  std::shared_ptr<SimClock> clock = std::make_shared<SimClock>();

  Result<RecordingResult> record(std::vector<std::optional<std::vector<Step>>> mic,
                                 std::vector<std::optional<std::vector<Step>>> system, std::uint64_t stop_ms,
                                 const std::function<void(Recorder&)>& during = {}) {
    auto recorder = Recorder::start_with(dir.path() / "meeting", scripted(*clock, std::move(mic)),
                                         scripted(*clock, std::move(system)), clock);
    EXPECT_TRUE(recorder.has_value());
    if (!recorder) return std::unexpected(recorder.error());
    Recorder* r = &*recorder;
    clock->at(stop_ms, [r] { r->request_stop(); });
    if (during) during(*r);
    clock->wait_for(stop_ms);
    return std::move(*recorder).stop();
  }
};

void expect_track(const std::filesystem::path& p, std::uint64_t samples) {
  auto b = testing::read_bytes(p);
  ASSERT_EQ(b.size(), 44 + 2 * samples) << p;
  EXPECT_EQ(u32_at(b, 4), 36 + 2 * samples);
  EXPECT_EQ(u32_at(b, 40), 2 * samples);
}

TEST(Recorder, TracksEndAtTheStopTimeWithSixteenSamplesPerMillisecond) {
  TwoTracks t;
  // The microphone's first chunk arrives 35 ms late; system audio is 48 kHz stereo.
  auto result = t.record({chunks(35, 3000)}, {chunks(0, 3000, 48000, 2)}, 1234);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->elapsed_ms, 1234u);
  EXPECT_TRUE(result->gaps.empty());
  EXPECT_EQ(result->mic_path, t.dir.path() / "meeting" / "mic.wav");
  expect_track(result->mic_path, 16 * 1234);
  expect_track(result->system_path, 16 * 1234);
  auto mic = track_samples(result->mic_path);
  EXPECT_TRUE(all_zero(mic, 0, 560));
  EXPECT_EQ(mic[560], 16384);
  auto system = track_samples(result->system_path);
  EXPECT_NE(system[100], 0);
}

TEST(Recorder, ReopenedSourceLeavesAGapAndBothTracksKeepTheirLength) {
  TwoTracks t;
  std::vector<Step> mic = chunks(0, 1000);
  mic.push_back({1000, source::Lost{}});
  auto result = t.record({mic, std::nullopt, std::nullopt, chunks(2750, 5000)}, {chunks(0, 5000)}, 4000);
  ASSERT_TRUE(result.has_value()) << result.error().message();
  EXPECT_EQ(result->gaps, (std::vector<Gap>{{1000, 2750, TrackKind::Mic}}));
  expect_track(result->mic_path, 64000);
  expect_track(result->system_path, 64000);
  auto s = track_samples(result->mic_path);
  EXPECT_TRUE(all_zero(s, 16000, 44000));
  EXPECT_EQ(s[44000], 16384);
}

TEST(Recorder, FailingSystemTrackEndsTheMicTrackAtTheSameTime) {
  TwoTracks t;
  std::vector<Step> system = chunks(0, 500);
  system.push_back(chunk(500, 10, 0, 1));  // a format the converter refuses, delivered at 510 ms
  auto result = t.record({chunks(0, 5000)}, {system}, 4000);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "resample error: invalid input format 0 Hz x 1 ch");
  expect_track(t.dir.path() / "meeting" / "mic.wav", 16 * 510);
}

// Gives this process, single-threaded as a child just forked is, a file
// system of `bytes` at `dir` in user and mount namespaces of its own: past
// it a write fails for want of room, as on a full disk. False when the
// system refuses the namespaces.
bool small_disk_at(const std::filesystem::path& dir, std::size_t bytes) {
  const auto uid = ::getuid();
  const auto gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
  std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
  const std::string size = "size=" + std::to_string(bytes);
  return ::mount("none", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

// The recording on a disk that fills after about a second of its two tracks;
// empty when all is as it should be, else what was not.
std::string record_until_the_disk_fills(const std::filesystem::path& dir) {
  auto clock = std::make_shared<SimClock>();
  auto recorder = Recorder::start_with(dir / "meeting", scripted(*clock, {chunks(0, 10'000)}),
                                       scripted(*clock, {chunks(0, 10'000)}), clock);
  if (!recorder) return "start: " + recorder.error().message();
  Recorder* r = &*recorder;
  clock->at(9'000, [r] { r->request_stop(); });
  // Returns once both writers ended: the one that found no room, and the
  // other, stopped at the time it failed.
  clock->wait_for(9'000);
  if (r->fault() != Fault::NoRoom) return "no fault was seen before the stop";
  const std::uint64_t failed_at = r->elapsed_ms();
  if (failed_at == 0 || failed_at >= 2'000) return "failed at " + std::to_string(failed_at) + " ms";
  auto stopped = std::move(*recorder).stop();
  if (stopped) return "the stop succeeded";
  if (!stopped.error().no_room()) return "the stop failed with " + stopped.error().message();
  // What was written before is kept as a track.
  auto frames = wav::repair(dir / "meeting" / kMicFile);
  if (!frames || *frames == 0 || *frames > 16 * failed_at) return "the microphone's track is not kept";
  return {};
}

TEST(Recorder, ATrackThatFindsTheDiskFullStopsTheRecordingThere) {
  TempDir dir;
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    if (!small_disk_at(dir.path(), 64 * 1024)) ::_exit(2);
    const std::string fault = record_until_the_disk_fills(dir.path());
    if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
    ::_exit(fault.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no user and mount namespaces here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "see the child's line above";
}

TEST(Recorder, EarlierStopStandsAndPausedAudioIsSilence) {
  TwoTracks t;
  auto result = t.record({chunks(0, 3000)}, {chunks(0, 3000)}, 2000, [&](Recorder& r) {
    t.clock->at(300, [&r] { r.set_paused(true); });
    t.clock->at(600, [&r] { r.set_paused(false); });
    t.clock->at(1500, [&r] { r.request_stop(); });
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->elapsed_ms, 1500u);
  expect_track(result->mic_path, 24000);
  for (const auto& p : {result->mic_path, result->system_path}) {
    auto s = track_samples(p);
    EXPECT_EQ(s[16 * 300 - 1], 16384);
    EXPECT_TRUE(all_zero(s, 16 * 300, 16 * 600));
    EXPECT_EQ(s[16 * 600], 16384);
  }
}

TEST(Recorder, MissingSourceFailsTheStart) {
  TempDir dir;
  auto clock = std::make_shared<SimClock>();
  auto r = Recorder::start_with(dir / "m", scripted(*clock, {chunks(0, 10)}), scripted(*clock, {std::nullopt}), clock);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "audio device error: no such device");
  EXPECT_FALSE(std::filesystem::exists(dir / "m" / "mic.wav"));
}

TEST(MicRecorder, RecordsOneTrackIntoItsFile) {
  TempDir dir;
  auto clock = std::make_shared<SimClock>();
  auto path = dir / "voice" / "sample.wav";
  auto r = MicRecorder::start_with(path, scripted(*clock, {chunks(0, 2000, 44100)}), clock);
  ASSERT_TRUE(r.has_value());
  MicRecorder* rec = &*r;
  clock->at(1000, [rec] { rec->request_stop(); });
  clock->wait_for(1000);
  EXPECT_EQ(r->elapsed_ms(), 1000u);
  auto result = std::move(*r).stop();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->path, path);
  EXPECT_EQ(result->elapsed_ms, 1000u);
  expect_track(path, 16000);
}

TEST(PauseSpans, OpensOneSpanAndClosesOnlyAnOpenOne) {
  SimClock clock;
  pause::PauseSpans spans;
  spans.set(false, clock);
  EXPECT_TRUE(spans.spans().empty());
  spans.set(true, clock);
  spans.set(true, clock);
  ASSERT_EQ(spans.spans().size(), 1u);
  spans.set(false, clock);
  ASSERT_EQ(spans.spans().size(), 1u);
  EXPECT_EQ(spans.spans()[0].end_ms, 0u);
}

TEST(PausingSource, SilencesWholeChunksThatTouchAPause) {
  auto clock = std::make_shared<SimClock>();
  auto spans = std::make_shared<pause::PauseSpans>();
  clock->at(100, [&] { spans->set(true, *clock); });
  clock->at(200, [&] { spans->set(false, *clock); });
  // 10 ms chunks: [90, 100) ends where the pause starts; [91, 101) overlaps it by 1 ms.
  auto factory = scripted(*clock, {std::vector<Step>{{300, chunk(90, 10).answer},
                                                     {300, chunk(91, 10).answer},
                                                     {300, chunk(199, 10).answer},
                                                     {300, chunk(200, 10).answer}}});
  pause::PausingFactory pausing(std::move(factory), spans);
  auto source = pausing.open();
  ASSERT_TRUE(source.has_value());
  std::vector<float> firsts;
  for (int i = 0; i < 4; ++i) firsts.push_back(std::get<source::Chunk>((*source)->next()).samples[0]);
  EXPECT_EQ(firsts, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.5f}));
}

TEST(Join, ReportsAPanickedWriterAndASecondJoin) {
  ::testing::internal::CaptureStderr();
  auto writer = spawn_track_writer("qarn-audio-mic-writer", []() -> Result<TrackReport> {
    throw std::runtime_error("device callback failed");
  });
  ASSERT_TRUE(writer.has_value());
  std::optional<TrackWriter> slot = std::move(*writer);
  auto first = join(slot);
  std::string report = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().message(), "audio thread error: track writer panicked");
  EXPECT_NE(report.find("thread 'qarn-audio-mic-writer' panicked"), std::string::npos) << report;
  auto second = join(slot);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "audio thread error: track writer already joined");
}

}  // namespace
}  // namespace qarn_audio::capture
