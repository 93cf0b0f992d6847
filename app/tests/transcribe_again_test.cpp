// "transcribe_again" as the page calls it, through cmd-harness and the real
// command table: a meeting whose transcription failed while its tracks stay
// is run through the program's own pipeline again, with the fake engine
// program as its speech engine; every other meeting is refused with its
// sentence and left as it was.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "corvane/commands/meetings.hpp"
#include "import_harness_library.hpp"

namespace corvane::transcribe_again_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::IsEmpty;

constexpr const char* kFailed = "01J0000000000000000000001A";
constexpr const char* kFailedImport = "01J0000000000000000000001B";
constexpr const char* kNoTracks = "01J0000000000000000000001C";
constexpr const char* kReady = "01J0000000000000000000001D";
constexpr const char* kRecording = "01J0000000000000000000001E";
constexpr const char* kProcessing = "01J0000000000000000000001F";
constexpr const char* kModelsFailure =
    "Transcription failed: cannot install model silero-vad: download of https://example.invalid/silero_vad.onnx "
    "failed: Could not resolve host: example.invalid";

class TranscribeAgain : public testing::ImportHarnessLibrary {
 protected:
  void SetUp() override {
    ImportHarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    sql(fmt::format(R"sql(
      INSERT INTO meetings (id, started_at, source, origin_device, status, error) VALUES
        ('{0}', 100, 'zoom', 'd', 'failed', '{6}'),
        ('{1}', 200, 'import', 'd', 'failed', 'The audio could not be processed.'),
        ('{2}', 300, 'zoom', 'd', 'failed', 'The transcription engine could not be started.'),
        ('{3}', 400, 'zoom', 'd', 'ready', NULL),
        ('{4}', 500, 'zoom', 'd', 'recording', NULL),
        ('{5}', 600, 'zoom', 'd', 'processing', NULL);
      INSERT INTO tracks (id, meeting_id, kind, file, sample_rate, duration_ms)
        VALUES ('01JK0000000000000000000001', '{1}', 'mixed', 'import.wav', NULL, NULL);
    )sql",
                    kFailed, kFailedImport, kNoTracks, kReady, kRecording, kProcessing, kModelsFailure));
    for (const char* id : {kFailed, kFailedImport, kNoTracks, kReady, kRecording, kProcessing})
      fs::create_directories(meetings() / id);
  }

  fs::path meetings() const { return dir_.path() / "meetings"; }
  // Each list row's `audioToTranscribe`, by id.
  std::map<std::string, json> audio_in_list() {
    std::map<std::string, json> out;
    for (const auto& row : answered("list_meetings", "{}")) out[row["id"]] = row["audioToTranscribe"];
    return out;
  }
  std::optional<std::string> column(const char* id, std::string_view name) {
    return text(fmt::format("SELECT {} FROM meetings WHERE id = '{}'", name, id));
  }
};

// The job of a just-stopped recording: "processing" with the failure
// cleared, then its stages from "queued" on, and "ready" at the end; for a
// recording's microphone track as for an import's mixed track, which the
// page offers to transcribe again by the same rule.
TEST_F(TranscribeAgain, AFailedMeetingWithItsAudioIsTranscribedByTheSameJobAsAResumedOne) {
  const std::pair<const char*, const char*> cases[] = {{kFailed, "mic.wav"}, {kFailedImport, "import.wav"}};
  for (const auto& [id, file] : cases) {
    SCOPED_TRACE(id);
    make("sox -n -r 16000 -c 1 -b 16 " + q(meetings() / id / file) + " synth 3 sine 440");
    const std::string args = json{{"id", std::string(id)}}.dump();
    EXPECT_EQ(answered("get_meeting", args)["audioToTranscribe"], true);
    EXPECT_EQ(audio_in_list()[id], true);
    // Pressed twice: the second press finds it queued.
    last_ = testing::run_harness_steps(dir_.path(), {"transcribe_again", args, "transcribe_again", args, "--wait-ms",
                                                     "8000"},
                                       with_fake_engine());
    const auto answers = last_.answers();
    ASSERT_EQ(answers.size(), 2u) << ::testing::PrintToString(last_.lines);
    ASSERT_EQ(answers[0], json({{"ok", true}, {"value", nullptr}})) << ::testing::PrintToString(last_.log);
    EXPECT_EQ(answers[1], json({{"ok", false}, {"error", commands::meetings::kStillProcessing}}));

    EXPECT_EQ(column(id, "status"), "ready") << column(id, "error").value_or("") << "\n"
                                             << ::testing::PrintToString(last_.log);
    EXPECT_EQ(column(id, "error"), std::nullopt);
    std::vector<std::string> stages;
    for (const auto& progress : last_.events("pipeline://progress"))
      if (progress.value("id", "") == id && (stages.empty() || stages.back() != progress.value("stage", "")))
        stages.push_back(progress.value("stage", ""));
    ASSERT_FALSE(stages.empty());
    EXPECT_EQ(stages.front(), "queued");
    EXPECT_EQ(std::ranges::count(stages, "queued"), 1) << "one job";
    EXPECT_THAT(stages, ::testing::IsSupersetOf({"audio", "transcribe", "store"}));
    EXPECT_THAT(last_.updated(), ::testing::Contains(id));
    EXPECT_THAT(last_.log_matching("processing failed"), IsEmpty());
  }
}

TEST_F(TranscribeAgain, AnyOtherMeetingIsRefusedAndLeftAsItWas) {
  // A meeting that is not failed keeps its audio: it is refused for what it
  // is, not for audio that is gone.
  for (const char* id : {kReady, kRecording, kProcessing})
    make("sox -n -r 16000 -c 1 -b 16 " + q(meetings() / id / "mic.wav") + " synth 1 sine 440");
  const std::string no_audio(commands::meetings::kNoAudioLeft);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {kNoTracks, no_audio},
      // The import's file is named by its track row and is not in its folder.
      {kFailedImport, no_audio},
      {kReady, std::string(commands::meetings::kAlreadyTranscribed)},
      {kRecording, std::string(commands::meetings::kStillRecording)},
      {kProcessing, std::string(commands::meetings::kStillProcessing)},
      {"01J0000000000000000000009Z", std::string(commands::kMeetingGone)},
      {"not an id", std::string(commands::kMeetingGone)},
  };
  for (const auto& [id, sentence] : cases) {
    // Not offered where there is no audio to transcribe.
    if (sentence == no_audio) {
      EXPECT_EQ(answered("get_meeting", json{{"id", id}}.dump())["audioToTranscribe"], false);
    }
    const auto before = text(fmt::format("SELECT status || ':' || COALESCE(error, '') FROM meetings WHERE id = '{}'", id));
    EXPECT_EQ(refused("transcribe_again", json{{"id", id}}.dump()), sentence) << id;
    EXPECT_THAT(updated(), IsEmpty()) << id;
    EXPECT_THAT(last_.events("pipeline://progress"), IsEmpty()) << id;
    EXPECT_EQ(text(fmt::format("SELECT status || ':' || COALESCE(error, '') FROM meetings WHERE id = '{}'", id)),
              before)
        << id;
  }
  // The list shows why each failed meeting failed, and nothing for others.
  const auto rows = answered("list_meetings", "{}");
  std::map<std::string, json> errors;
  for (const auto& row : rows) errors[row["id"]] = row["error"];
  EXPECT_EQ(errors[kFailed], kModelsFailure);
  EXPECT_EQ(errors[kNoTracks], "The transcription engine could not be started.");
  EXPECT_EQ(errors[kReady], nullptr);
  // Its rows offer Transcribe again where the page does: not where the
  // audio is gone, nor on a meeting that did not fail, audio or not.
  auto audio = audio_in_list();
  for (const char* id : {kNoTracks, kFailedImport, kReady, kRecording, kProcessing})
    EXPECT_EQ(audio[id], false) << id;
}

}  // namespace
}  // namespace corvane::transcribe_again_test
