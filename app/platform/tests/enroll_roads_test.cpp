// Teaching the program the owner's voice as the page does it, through
// cmd-harness and the real command table, recording from a private sound
// server's microphone: with the fake engine answering from a sidecar in the
// enrolment folder, and once with the real engine on synthetic models while
// espeak-ng speech plays into the microphone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "corvane/commands/enroll.hpp"
#include "pulse_server.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/enroll/temp_folder.hpp"
#include "speaker_sidecar.hpp"
#include "synth_speech.hpp"
#include "test_voices.hpp"

namespace corvane::commands::enroll {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::run_harness_steps;

json enroll_answer(std::string_view value_json) { return {{"ok", true}, {"value", json::parse(value_json)}}; }
json enroll_refusal(std::string_view sentence) { return {{"ok", false}, {"error", sentence}}; }

class EnrollRoads : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ready()); }

  // What the fake engine answers for any recording of the enrolment folder.
  void engine_hears(qarn_engine_proto::VadResult vad, std::optional<std::uint64_t> embed_speech_ms = std::nullopt) {
    const fs::path folder = qarn_core::enroll::temp_dir(data_.path());
    fs::create_directories(folder);
    qarn_test::SpeakerSidecar sidecar{.turns = {{0, 60000, 0}},
                                      .voices = {{0, qarn_test::voice_from_seed(5)}},
                                      .vad = std::move(vad),
                                      .embed_speech_ms = embed_speech_ms};
    auto written = qarn_test::write_sidecar(qarn_test::folder_sidecar_path(folder / "enroll-0.wav"), sidecar);
    ASSERT_TRUE(written) << written.error();
  }

  testing::HarnessRun run(const std::vector<std::string>& steps, const fs::path& engine) {
    return run_harness_steps(data_.path(), steps, "env CMD_HARNESS_ENGINE=" + engine.string());
  }
  testing::HarnessRun run(const std::vector<std::string>& steps) {
    return run(steps, qarn_test::from_test_program(QARN_FAKE_ENGINE));
  }

  std::int64_t library_count(std::string_view sql) {
    auto db = qarn_core::Db::open(data_.path() / "corvane.db");
    EXPECT_TRUE(db);
    auto n = db->with_conn([&](qarn_core::Conn& conn) { return conn.query_int64(sql); });
    EXPECT_TRUE(n) << n.error().debug();
    return n.value_or(-1);
  }

  // No recording is left behind.
  bool no_recordings() const {
    for (const auto& entry : fs::directory_iterator(qarn_core::enroll::temp_dir(data_.path())))
      if (entry.path().extension() == ".wav") return false;
    return true;
  }

  qarn_audio::testing::PulseServer server_;
  testing::TempDir data_;
};

TEST_F(EnrollRoads, AReadingIsSavedAsTheOwnersOneConfirmedSampleWhileTheLevelComesEveryTenthSecond) {
  engine_hears({{{0, 45000}}, 45000, 60000}, 40000);
  auto road = run({"enroll_stop", R"({"name":"Ada"})", "enroll_start", "{}", "enroll_start", "{}", "--wait-ms", "1500",
                   "enroll_stop", R"({"name":" Ada "})", "owner_status", "{}", "enroll_stop", R"({"name":"Ada"})"});
  EXPECT_THAT(road.answers(), ::testing::ElementsAre(enroll_refusal(kNotOpen), enroll_answer("1"),
                                                     enroll_refusal(kAlreadyTeaching),
                                                     enroll_answer(R"({"speechMs":40000,"ok":true})"),
                                                     enroll_answer(R"({"enrolled":true,"name":"Ada"})"),
                                                     enroll_refusal(kNotOpen)));
  EXPECT_EQ(library_count("SELECT count(*) FROM voice_samples WHERE source = 'confirmed' AND meeting_id = 'enroll' "
                          "AND cluster_key = 'enroll' AND speech_ms = 40000 AND owner_kind = 'person' AND owner_id = "
                          "(SELECT id FROM people WHERE is_owner = 1 AND name = 'Ada' AND keep_voice = 1)"),
            1);
  EXPECT_EQ(library_count("SELECT count(*) FROM voice_samples"), 1);
  EXPECT_TRUE(no_recordings());

  // About ten a second over the 1.5 s of reading (loosely: the machine may
  // be busy), each with the microphone's level and a growing elapsed time.
  const auto levels = road.events(kLevelEvent);
  EXPECT_GE(levels.size(), 6u);
  EXPECT_LE(levels.size(), 25u);
  std::uint64_t last = 0;
  for (const auto& level : levels) {
    ASSERT_TRUE(level["level"].is_number() && level["elapsedMs"].is_number_unsigned()) << level;
    EXPECT_GE(level["elapsedMs"].get<std::uint64_t>(), last);
    last = level["elapsedMs"].get<std::uint64_t>();
  }
  EXPECT_GE(last, 1000u);
}

TEST_F(EnrollRoads, TooLittleOrInconsistentSpeechStoresNothingAndACancelEndsTheReading) {
  const struct {
    qarn_engine_proto::VadResult vad;
    std::optional<std::uint64_t> embed_speech_ms;
    json answer;
  } cases[] = {
      {{{{0, 31000}}, 31000, 60000}, 29000, enroll_answer(R"({"speechMs":29000,"ok":false})")},
      {{{{500, 500}}, 0, 60000}, std::nullopt, enroll_refusal("the engine returned inconsistent speech spans")},
  };
  for (const auto& c : cases) {
    engine_hears(c.vad, c.embed_speech_ms);
    auto road = run({"enroll_start", "{}", "enroll_stop", R"({"name":"Ada"})"});
    EXPECT_EQ(road.answers().back(), c.answer);
    EXPECT_TRUE(no_recordings());
  }

  auto cancelled = run({"enroll_start", "{}", "enroll_cancel", R"({"session":1})", "enroll_stop", R"({"name":"Ada"})",
                        "owner_status", "{}"});
  EXPECT_THAT(cancelled.answers(),
              ::testing::ElementsAre(enroll_answer("1"), enroll_answer("null"), enroll_refusal(kNotOpen),
                                     enroll_answer(R"({"enrolled":false,"name":""})")));
  EXPECT_TRUE(no_recordings());
  EXPECT_EQ(library_count("SELECT count(*) FROM voice_samples"), 0);
  EXPECT_EQ(library_count("SELECT count(*) FROM people"), 0);
}

// 45 s of reading with the real engine. Its voice-activity model is the real
// one; the speaker model is synthetic (random weights), which still gives a
// finite 192-value embedding in the right space, so the whole road runs.
TEST_F(EnrollRoads, FortyFiveSecondsOfRealSpeechWithTheRealEngineTeachTheOwnersVoice) {
  auto generated = qarn_test::generate_synth_models(data_.path() / "synth");
  ASSERT_TRUE(generated) << generated.error();
  auto installed = qarn_test::install_synth_models(data_.path() / "models", data_.path() / "synth");
  ASSERT_TRUE(installed) << installed.error();

  qarn_test::Sounds sounds(data_.path());
  const std::string text =
      "Good morning. I am reading this page so that the program learns my voice. The weather today is bright and "
      "clear, with a light wind from the west. Yesterday we talked about the budget for the next quarter, the new "
      "office on the second floor, and the plans for the summer holiday. Please remember to send the report before "
      "Friday, and to book the meeting room for Tuesday afternoon. The quick brown fox jumps over the lazy dog, and "
      "the five boxing wizards jump quickly. We will meet again next week to look at the numbers once more, and to "
      "decide who takes care of the customers in the north. Thank you all for listening, and have a pleasant day. "
      "One more time: the quick brown fox jumps over the lazy dog, while the clock on the wall strikes twelve and "
      "the coffee slowly gets cold on the table beside the window.";
  const fs::path reading = sounds.speak("reading", "en-us", text);
  ASSERT_TRUE(sounds.made()) << sounds.made().error();

  qarn_audio::testing::Child speaker({"paplay", "-d", "micfeed", reading.string()});
  ASSERT_TRUE(speaker.running());
  const fs::path engine = qarn_test::binary_dir() / "bin" / "corvane-engine";
  auto road = run({"enroll_start", "{}", "--wait-ms", "45000", "enroll_stop", R"({"name":"Ada"})", "owner_status",
                   "{}"},
                  engine);
  ASSERT_EQ(road.answers().size(), 3u) << ::testing::PrintToString(road.log);
  const json saved = road.answers()[1];
  ASSERT_EQ(saved["ok"], true) << saved << ::testing::PrintToString(road.log_matching("enroll"));
  EXPECT_EQ(saved["value"]["ok"], true) << saved;
  EXPECT_GE(saved["value"]["speechMs"].get<std::uint64_t>(), 30000u) << saved;
  EXPECT_EQ(road.answers()[2], enroll_answer(R"({"enrolled":true,"name":"Ada"})"));
  EXPECT_EQ(library_count("SELECT count(*) FROM voice_samples WHERE meeting_id = 'enroll' AND space = "
                          "'titanet-large-v1'"),
            1);
  EXPECT_TRUE(no_recordings());
}

}  // namespace
}  // namespace corvane::commands::enroll
