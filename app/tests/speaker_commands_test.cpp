// The speaker repair commands as the page calls them: "merge_speakers" and
// "redetect_speakers" through cmd-harness, the re-detection with the fake
// engine program answering from speaker sidecars beside the tracks; the
// sentences of `speakers_error`; and a re-detection refused while an update
// installs, in this process, where the install can be held.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "../../lib/qarn-audio/tests/fake_device_host.hpp"
#include "../../lib/qarn-core/tests/pipeline_wav_support.hpp"
#include "corvane/commands/speakers.hpp"
#include "corvane/entry/table.hpp"
#include "corvane/shell/state.hpp"
#include "harness_library.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/pipeline/speakers.hpp"
#include "qarn_core/pipeline/speakers/repair.hpp"
#include "speaker_sidecar.hpp"
#include "test_voices.hpp"
#include "run_within.hpp"

namespace corvane::commands::speakers::commands_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::MemoryLog;

constexpr const char* kMeeting = "01J0000000000000000000000S";
constexpr const char* kNoMeeting = "01J0000000000000000000000Z";
constexpr std::uint32_t kSampleRate = 16000;

std::string args(std::string_view meeting, std::string_view keep = {}, std::string_view drop = {}) {
  json a = {{"meetingId", meeting}};
  if (!keep.empty()) a["keepKey"] = keep;
  if (!drop.empty()) a["dropKey"] = drop;
  return a.dump();
}

TEST(SpeakersError, EveryKindGetsItsSentenceAndOnlyUserSentencesPassUnchanged) {
  auto& log = MemoryLog::install();
  namespace core = qarn_core;
  namespace repair = qarn_core::pipeline::speakers::repair;
  const std::string db(kDatabaseFailed), detect(kNotDetected);
  const std::vector<std::pair<core::Error, std::string>> cases = {
      {core::Error::sqlite(5, 5, "database is locked"), db},
      {core::Error::json("bad"), db},
      {core::Error::voice_kept_off(), db},
      {core::Error::sync("offline"), db},
      {core::Error::schema_too_new(99, 20), db},
      {core::Error::io(std::make_error_code(std::errc::io_error), "mic.wav"), detect},
      {core::Error::no_audio("silence"), detect},
      {core::Error(qarn_engine_proto::Error::engine("no model")), detect},
      {core::Error::not_found("meeting X"), std::string(kGone)},
      {core::Error::key("key file readable by others"), std::string(kVoicesLocked)},
      {core::Error::invalid("track file is not a plain name: \"../mic.wav\""), std::string(kNotMade)},
      {core::Error::invalid("Pick a different speaker"), std::string(kNotMade)},
      {core::Error::invalid(" Pick a different speaker."), std::string(kNotMade)},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(speakers_error(error), sentence) << error.debug();
  for (std::string_view own : {repair::kPickDifferent, repair::kNotInMeeting, core::pipeline::kStillProcessing,
                               core::pipeline::kNoTranscript, core::pipeline::kNothingDiarized,
                               core::pipeline::kAudioGone, core::pipeline::admission::kInstallingText,
                               repair::kSameTrackOnly, repair::kNamedApart,
                               core::pipeline::speakers::kConfirmedNameLost}) {
    EXPECT_EQ(speakers_error(core::Error::invalid(std::string(own))), own);
  }
  // The log names the kind, never the core's own text.
  EXPECT_THAT(log.matching("corvane::commands: speakers: voice storage off"), Not(IsEmpty()));
  EXPECT_THAT(log.matching("corvane::commands: speakers: invalid request"), Not(IsEmpty()));
  EXPECT_THAT(log.matching("database is locked"), IsEmpty());
}

class SpeakerMergeCommand : public testing::HarnessLibrary {
 protected:
  void SetUp() override {
    HarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    sql(R"sql(
      INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES
        ('01J0000000000000000000000S', 100, 'zoom', 'd', 'ready');
      INSERT INTO meeting_speakers (meeting_id, speaker_key, state, speech_ms) VALUES
        ('01J0000000000000000000000S', 'mic:0', 'unknown', 20000),
        ('01J0000000000000000000000S', 'mic:1', 'short', 1000);
      INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, speaker_key) VALUES
        ('01J0000000000000000000000S', 'mic', 0, 0, 400, 'hello', 'mic:0'),
        ('01J0000000000000000000000S', 'mic', 1, 950, 1300, 'there', 'mic:1');
      INSERT INTO speaker_spans (meeting_id, speaker_key, spans) VALUES
        ('01J0000000000000000000000S', 'mic:0', '0-1000,5000-6000'),
        ('01J0000000000000000000000S', 'mic:1', '900-2000');
    )sql");
  }
};

TEST_F(SpeakerMergeCommand, RefusesWhatItCannotMergeWithOneSentence) {
  const std::string not_understood(kNotUnderstood);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {args("not-an-id", "mic:0", "mic:1"), not_understood},
      {args(kMeeting, "mic:x", "mic:1"), not_understood},
      {args(kMeeting, "mic:0", "speaker"), not_understood},
      {args(kNoMeeting, "mic:0", "mic:0"), "Pick a different speaker."},
      {args(kMeeting, "unknown", "mic:0"), "Only speakers heard on the same track can be merged."},
      {args(kNoMeeting, "mic:0", "mic:1"), std::string(kGone)},
      {args(kMeeting, "mic:0", "mic:5"), "That speaker is not in this meeting."},
  };
  for (const auto& [request, sentence] : cases) {
    EXPECT_EQ(refused("merge_speakers", request), sentence) << request;
    EXPECT_THAT(updated(), IsEmpty()) << request;
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM meeting_speakers"), 2);
}

TEST_F(SpeakerMergeCommand, AMergeAnswersNullJoinsTheTalkAndTellsThePage) {
  EXPECT_EQ(answered("merge_speakers", args(" 01j0000000000000000000000s ", "mic:0", "mic:1")), json(nullptr));
  EXPECT_THAT(updated(), ElementsAre(kMeeting));
  EXPECT_EQ(text("SELECT group_concat(speaker_key || '=' || spans, ';') FROM speaker_spans"), "mic:0=0-2000,5000-6000");
  EXPECT_EQ(text("SELECT group_concat(speaker_key) FROM meeting_speakers"), "mic:0");
  EXPECT_EQ(text("SELECT group_concat(speaker_key || ':' || text, ' ') FROM turns"), "mic:0:hello there");
}

// A meeting of two tracks whose speakers the fake engine knows from the
// sidecars: one person at the microphone with a short aside the stage folds
// into them, and two far-side voices.
class SpeakerRedetectCommand : public testing::HarnessLibrary {
 protected:
  void SetUp() override {
    HarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    folder_ = dir_.path() / "meetings" / kMeeting;
    fs::create_directories(folder_);
    sql(R"sql(
      INSERT INTO meetings (id, started_at, source, origin_device, status) VALUES
        ('01J0000000000000000000000S', 100, 'zoom', 'd', 'ready');
      INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, speaker_key) VALUES
        ('01J0000000000000000000000S', 'mic', 0, 1000, 1400, 'hello', 'you'),
        ('01J0000000000000000000000S', 'mic', 1, 26000, 26400, 'yes', 'you'),
        ('01J0000000000000000000000S', 'system', 0, 31000, 31400, 'morning', 'others'),
        ('01J0000000000000000000000S', 'system', 1, 56000, 56400, 'agreed', 'others');
    )sql");
    // The fake engine keeps every request it reads in the state folder.
    fs::create_directories(dir_.path() / "engine-state");
    engine_ = dir_.path() / "engine.sh";
    testing::put(engine_, "#!/bin/sh\nexec " +
                              qarn_test::shell_quoted(qarn_test::from_test_program(QARN_FAKE_ENGINE).string()) +
                              " --state " + qarn_test::shell_quoted((dir_.path() / "engine-state").string()) +
                              " \"$@\"\n");
    ::chmod(engine_.c_str(), 0755);
  }

  void track(std::string_view kind, std::string_view file, const std::vector<qarn_engine_proto::DiarTurn>& turns,
             const std::map<std::uint32_t, qarn_test::Voice>& voices) {
    qarn_core::pipeline::testing_support::write_wav(folder_ / file, kSampleRate * 80);
    ASSERT_TRUE(qarn_test::write_speaker_sidecar(folder_ / file, turns, voices));
    sql("INSERT INTO tracks (id, meeting_id, kind, file, sample_rate, duration_ms) VALUES ('t-" + std::string(kind) +
        "', '" + kMeeting + "', '" + std::string(kind) + "', '" + std::string(file) + "', 16000, 80000)");
  }
  void mic_track() {
    track("mic", "mic.wav", {{0, 20000, 0}, {25000, 27000, 1}}, {{0, qarn_test::voice_from_seed(1)}});
  }
  void system_track() {
    track("system", "system.wav", {{30000, 50000, 0}, {55000, 75000, 1}},
          {{0, qarn_test::voice_from_seed(2)}, {1, qarn_test::voice_from_seed(3)}});
  }

  testing::HarnessRun redetect(std::string_view meeting = kMeeting) {
    last_ = testing::run_harness(dir_.path(), "redetect_speakers", args(meeting),
                                 "env CMD_HARNESS_ENGINE=" + qarn_test::shell_quoted(engine_.string()));
    return last_;
  }

  // The audio files the engine was asked to diarize, in order.
  std::vector<std::string> diarized() const {
    std::vector<std::string> files;
    const auto requests = qarn_test::file_text(dir_.path() / "engine-state" / "requests");
    for (const auto& line : testing::text_lines(requests)) {
      auto request = json::parse(line, nullptr, false);
      if (!request.is_object() || request.value("op", "") != "diarize") continue;
      files.push_back(fs::path(request.value("audio_path", "")).filename().string());
    }
    return files;
  }

  bool masked_copy_left() const { return fs::exists(folder_ / "mic.speakers.wav"); }

  std::vector<double> progress() const {
    std::vector<double> fractions;
    for (const auto& line : last_.lines) {
      auto value = json::parse(line, nullptr, false);
      if (value.is_object() && value.value("event", "") == "pipeline://progress")
        fractions.push_back(value["payload"].value("fraction", -1.0));
    }
    return fractions;
  }

  fs::path folder_;
  fs::path engine_;
};

TEST_F(SpeakerRedetectCommand, DetectsTheSpeakersAgainFromAMaskedMicrophoneCopyThatIsGoneAfterwards) {
  mic_track();
  system_track();
  auto run = redetect();
  EXPECT_EQ(run.answer(), json::parse(R"({"ok":true,"value":{"speakers":3,"folded":1,"droppedEcho":0}})"))
      << ::testing::PrintToString(run.log);
  EXPECT_THAT(run.updated(), ElementsAre(kMeeting));
  EXPECT_THAT(progress(), ElementsAre(0.0, 0.25, 0.5, 1.0));
  EXPECT_THAT(diarized(), ElementsAre("mic.speakers.wav", "system.wav"));
  EXPECT_FALSE(masked_copy_left());
  EXPECT_EQ(text("SELECT group_concat(speaker_key, ',') FROM (SELECT speaker_key FROM meeting_speakers ORDER BY "
                 "speaker_key)"),
            "mic:0,sys:0,sys:1");
  EXPECT_EQ(text("SELECT group_concat(speaker_key, ',') FROM (SELECT speaker_key FROM words ORDER BY track_kind, "
                 "idx)"),
            "mic:0,mic:0,sys:0,sys:1");
  EXPECT_THAT(run.log_matching(std::string("meeting ") + kMeeting + ": speakers detected again: 3 speakers"),
              Not(IsEmpty()));
}

TEST_F(SpeakerRedetectCommand, AMicrophoneAloneIsDiarizedAsItIsWithoutACopy) {
  mic_track();
  auto run = redetect();
  EXPECT_EQ(run.answer().value("ok", false), true) << run.answer().dump();
  EXPECT_THAT(diarized(), ElementsAre("mic.wav"));
  EXPECT_FALSE(masked_copy_left());
}

TEST_F(SpeakerRedetectCommand, AFailedDetectionLeavesNoCopyAndTheSpeakersAsTheyWere) {
  mic_track();
  system_track();
  sql("INSERT INTO meeting_speakers (meeting_id, speaker_key, state) VALUES ('01J0000000000000000000000S', "
      "'mic:4', 'unknown')");
  // Sidecars the engine cannot read: every track fails to diarize.
  testing::put(folder_ / "mic.json", "{");
  testing::put(folder_ / "system.json", "{");
  auto run = redetect();
  EXPECT_EQ(run.answer().value("error", ""), kNotDetected);
  EXPECT_THAT(diarized(), ElementsAre("mic.speakers.wav", "system.wav"));
  EXPECT_FALSE(masked_copy_left());
  EXPECT_THAT(progress(), ElementsAre(0.0, 0.25, 0.5, 1.0));
  EXPECT_THAT(run.updated(), IsEmpty());
  EXPECT_EQ(text("SELECT group_concat(speaker_key) FROM meeting_speakers"), "mic:4");
}

TEST_F(SpeakerRedetectCommand, RefusesWithoutTheAudioOrWithABadId) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"01J0000000000000000000000", std::string(kNotUnderstood)},
      {kNoMeeting, std::string(kGone)},
      {kMeeting, "The recording's audio is not on this device."},
  };
  for (const auto& [meeting, sentence] : cases) {
    EXPECT_EQ(redetect(meeting).answer().value("error", ""), sentence) << meeting;
  }
  // A track row whose file is not here.
  sql("INSERT INTO tracks (id, meeting_id, kind, file) VALUES ('t-mic', '01J0000000000000000000000S', 'mic', "
      "'mic.wav')");
  EXPECT_EQ(redetect().answer().value("error", ""), "The recording's audio is not on this device.");
  EXPECT_TRUE(diarized().empty());
}

// In this process, so that the install can be held while the command runs.
TEST_F(SpeakerRedetectCommand, RefusesWhileAnUpdateInstalls) {
  MemoryLog::install();
  auto opened = state::open_with_breaker(dir_.path(), nullptr, {}, nullptr,
                                         std::make_shared<qarn_audio::testing::FakeHost>());
  ASSERT_TRUE(opened) << opened.error().why;
  auto install = qarn_core::pipeline::admission::global()->enter_install();
  ASSERT_TRUE(install);
  testing::RecordingApp app;
  app.states().manage(opened->state);
  const Dispatcher dispatcher(command_table());
  std::promise<Answer> answered;
  auto future = answered.get_future();
  ASSERT_TRUE(dispatcher.dispatch(app, "redetect_speakers", args(kMeeting),
                                  [&](Answer a) { answered.set_value(std::move(a)); }));
  const Answer answer = qarn_test::get_within(future, "a command's answer");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, json_string("An update is installing, try again in a minute."));
  EXPECT_TRUE(app.events().empty());
}

}  // namespace
}  // namespace corvane::commands::speakers::commands_test
