// "import_recording" as the page calls it, through cmd-harness, on files
// the test makes with sox, ffmpeg, truncate and touch: the refusals and their
// sentences, which leave nothing behind; the types taken whatever their
// case; the start and title read from a file name in the zone TZ names; and
// a copy that fails because a plain file stands where the meetings folder
// belongs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "corvane/commands/import.hpp"
#include "import_harness_library.hpp"
#include "lib/qarn-core/tests/local_time_support.hpp"

namespace corvane::import_recording_harness_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::IsEmpty;
using ::testing::Not;
using qarn_core::testing::utc_ms;

constexpr const char* kUsEasternTz = "EST5EDT,M3.2.0,M11.1.0";

class ImportRecordingCommand : public testing::ImportHarnessLibrary {
 protected:
  json import(const fs::path& file, std::string_view prefix = {}) {
    last_ = testing::run_harness(dir_.path(), "import_recording", json{{"path", file.string()}}.dump(), prefix);
    return last_.answer();
  }
};

TEST_F(ImportRecordingCommand, RefusesWhatItCannotImportWithOneSentenceAndLeavesNothing) {
  const fs::path cut = tone("cut.m4a");
  // ffmpeg writes the index at the end, so the first half has none.
  make("truncate -s " + std::to_string(fs::file_size(cut) / 2) + " " + q(cut));
  testing::put(in_ / "talk.opus", "OggS");
  testing::put(in_ / "talk.webm", "x");
  testing::put(in_ / "talk", "x");
  testing::put(in_ / "noise.wav", "this is not a wave file");
  fs::create_directories(in_ / "folder.wav");
  const std::string type(commands::import::kTypeRefused);
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {in_ / "missing.wav", std::string(commands::import::kFileNotFound)},
      {in_ / "folder.wav", std::string(commands::import::kFileNotFound)},
      {in_ / "talk.opus", type},
      {in_ / "talk.webm", type},
      {in_ / "talk", type},
      {cut, std::string(commands::import::kCutShort)},
      {in_ / "noise.wav", std::string(commands::import::kNotAudio)},
  };
  for (const auto& [file, sentence] : cases) {
    EXPECT_EQ(import(file), json({{"ok", false}, {"error", sentence}})) << file;
    EXPECT_THAT(last_.updated(), IsEmpty()) << file;
  }
  EXPECT_EQ(number("SELECT COUNT(*) FROM meetings"), 0);
  EXPECT_TRUE(!fs::exists(dir_.path() / "meetings") || fs::is_empty(dir_.path() / "meetings"));
  EXPECT_THAT(last_.log_matching("import probe " + (in_ / "noise.wav").string() + ": "), Not(IsEmpty()));
}

TEST_F(ImportRecordingCommand, TakesEveryAudioTypeWhateverTheCaseOfItsExtension) {
  const fs::path oga = tone("talk-oga.ogg");
  fs::rename(oga, in_ / "Talk.OGA");
  const fs::path video = in_ / "Call.MP4";
  make("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=duration=1:size=64x64:rate=10 -f lavfi -i "
       "sine=frequency=440:duration=1 -shortest -c:v mpeg4 -c:a aac -f mp4 " + q(video));
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {in_ / "Talk.OGA", "import.oga"},
      {video, "import.mp4"},
      {tone("memo.mp3"), "import.mp3"},
      {tone("memo.flac"), "import.flac"},
  };
  for (const auto& [file, copy] : cases) {
    const auto answer = import(file);
    ASSERT_EQ(answer.value("ok", false), true) << file << ": " << answer.dump();
    const std::string id = answer["value"];
    EXPECT_EQ(text("SELECT file FROM tracks WHERE meeting_id = '" + id + "'"), copy);
    EXPECT_EQ(testing::file_text(dir_.path() / "meetings" / id / copy), testing::file_text(file));
    EXPECT_EQ(text("SELECT source FROM meetings WHERE id = '" + id + "'"), "import");
  }
}

TEST_F(ImportRecordingCommand, ANameWithADateStartsTheMeetingThenInTheComputersZone) {
  const fs::path named = tone("2024-03-05 14-30 Weekly_sync.m4a");
  const auto answer = import(named, std::string("env TZ=") + kUsEasternTz);
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  const std::string id = answer["value"];
  EXPECT_EQ(number("SELECT started_at FROM meetings WHERE id = '" + id + "'"), utc_ms(2024, 3, 5, 19, 30));
  EXPECT_EQ(text("SELECT title FROM meetings WHERE id = '" + id + "'"), "Weekly sync");

  // 31 February is no date: the start comes from the file itself.
  const fs::path impossible = tone("2024-02-31 10-00 x.m4a");
  make("touch -d @" + std::to_string(utc_ms(2024, 6, 1, 8, 0, 1) / 1000) + " " + q(impossible));
  const auto fallback = import(impossible, std::string("env TZ=") + kUsEasternTz);
  ASSERT_EQ(fallback.value("ok", false), true) << fallback.dump();
  const std::string other = fallback["value"];
  const auto started = number("SELECT started_at FROM meetings WHERE id = '" + other + "'");
  EXPECT_GE(started, utc_ms(2024, 6, 1, 8, 0, 0) - 100);  // modified at 08:00:01, about a second long
  EXPECT_LE(started, utc_ms(2024, 6, 1, 8, 0, 0) + 100);
  EXPECT_EQ(text("SELECT title FROM meetings WHERE id = '" + other + "'"), "x");
}

TEST_F(ImportRecordingCommand, AFailedCopyLeavesNoMeetingAndNoFolder) {
  const fs::path wav = in_ / "call.wav";
  make("sox -n -r 16000 -c 1 -b 16 " + q(wav) + " synth 1 sine 440");
  testing::put(dir_.path() / "meetings", "a plain file where the folder belongs");
  EXPECT_EQ(import(wav), json({{"ok", false}, {"error", commands::import::kCopyFailed}}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM meetings"), 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM tracks"), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_.path() / "meetings"));
  EXPECT_THAT(last_.log_matching("import copy " + wav.string() + " -> "), Not(IsEmpty()));
  EXPECT_THAT(last_.updated(), IsEmpty());
}

// Through the program's own state and pipeline, with the fake engine program
// as its speech engine: the imported meeting is queued once and transcribed.
TEST_F(ImportRecordingCommand, TheImportedMeetingIsTranscribedOnceByTheProgramsPipeline) {
  const fs::path wav = in_ / "Standup recording.wav";
  make("sox -n -r 16000 -c 1 -b 16 " + q(wav) + " synth 3 sine 440");
  last_ = testing::run_harness_steps(
      dir_.path(),
      {"import_recording", json{{"path", wav.string()}}.dump(), "--wait-ms", "8000", "sidebar_counts", "{}"},
      with_fake_engine());
  const auto answers = last_.answers();
  ASSERT_FALSE(answers.empty());
  ASSERT_EQ(answers[0].value("ok", false), true) << answers[0].dump();
  const std::string id = answers[0]["value"];
  EXPECT_EQ(text("SELECT title FROM meetings WHERE id = '" + id + "'"), "Standup");
  EXPECT_EQ(text("SELECT status FROM meetings WHERE id = '" + id + "'"), "ready")
      << text("SELECT error FROM meetings WHERE id = '" + id + "'").value_or("") << "\n"
      << ::testing::PrintToString(last_.log);
  int queued = 0;
  for (const auto& progress : last_.events("pipeline://progress"))
    queued += progress.value("id", "") == id && progress.value("stage", "") == "queued";
  EXPECT_EQ(queued, 1);
  EXPECT_EQ(last_.updated().front(), id);
}

// The harness has no desktop to show a panel on, as a panel the desktop
// refuses.
TEST_F(ImportRecordingCommand, APickerWithoutAPanelAnswersItsSentence) {
  for (const char* command : {"pick_audio_file", "pick_audio_files"}) {
    last_ = testing::run_harness(dir_.path(), command, "{}");
    EXPECT_EQ(last_.answer(), json({{"ok", false}, {"error", commands::import::kPickerFailed}})) << command;
    EXPECT_THAT(last_.log_matching("file picker: the main thread did not show the panel in time"), Not(IsEmpty()));
  }
}

}  // namespace
}  // namespace corvane::import_recording_harness_test
