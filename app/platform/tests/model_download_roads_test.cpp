// A new user's models on a fresh data folder, through cmd-harness, the real
// command table and the real speech engine: a download from the models page,
// and the first meeting, which fetches what it needs before transcribing.
// The engine goes to the published addresses of its manifest, which no test
// may reach: every HTTPS request goes through a loopback proxy port where
// nothing listens, as on a computer without a connection.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "qarn_core/db/db.hpp"

namespace corvane::model_download_roads_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::string_view kVadAddress =
    "https://github.com/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx";

class ModelDownloadRoads : public ::testing::Test {
 protected:
  // The real engine, with no proxy exceptions and the proxy at a loopback
  // port nothing listens on.
  testing::HarnessRun run(const std::vector<std::string>& steps) {
    const fs::path engine = qarn_test::binary_dir() / "bin" / "corvane-engine";
    return testing::run_harness_steps(data_.path(), steps,
                                      "env -u no_proxy -u NO_PROXY -u all_proxy -u ALL_PROXY "
                                      "https_proxy=http://127.0.0.1:1 HTTPS_PROXY=http://127.0.0.1:1 "
                                      "CMD_HARNESS_ENGINE=" +
                                          qarn_test::shell_quoted(engine.string()));
  }

  // The models folder holds nothing of the model but its lock file.
  void expect_nothing_installed(std::string_view id) const {
    const fs::path models = data_.path() / "models";
    for (std::string_view left : {"", ".download", ".staging", ".progress", ".progress.tmp"})
      EXPECT_FALSE(fs::exists(models / (std::string(id) + std::string(left)))) << id << left;
  }

  testing::TempDir data_;
};

// The download starts, since every model's digest is recorded, and ends
// with the sentence for an address that cannot be reached.
TEST_F(ModelDownloadRoads, ADownloadOnAFreshDataFolderGoesToThePublishedAddress) {
  const auto road = run({"models_download", R"({"id":"silero-vad"})", "--wait-ms", "5000"});
  const auto answers = road.answers();
  ASSERT_EQ(answers.size(), 1u) << ::testing::PrintToString(road.lines);
  EXPECT_EQ(answers[0].value("ok", false), true) << answers[0].dump();

  const auto progress = road.events("models://progress");
  ASSERT_GE(progress.size(), 2u) << ::testing::PrintToString(road.lines);
  EXPECT_EQ(progress.front(), json({{"id", "silero-vad"}, {"fraction", 0.0}, {"state", "downloading"}, {"error", nullptr}}));
  EXPECT_EQ(progress.back(),
            json({{"id", "silero-vad"},
                  {"fraction", 0.0},
                  {"state", "failed"},
                  {"error", "Silero VAD could not be downloaded. Check the internet connection and try again."}}));
  const auto failed = road.log_matching("model silero-vad download failed: ");
  ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(road.log);
  EXPECT_THAT(failed[0], HasSubstr(fmt::format("cannot install model silero-vad: download of {} failed", kVadAddress)));
  EXPECT_THAT(road.log_matching("checksum is not recorded"), IsEmpty());
  expect_nothing_installed("silero-vad");
}

// The first meeting fetches the voice-activity model before anything is
// transcribed, and fails with the engine's reason when it cannot.
TEST_F(ModelDownloadRoads, TheFirstMeetingOnAFreshDataFolderFetchesItsModels) {
  const fs::path wav = data_.path() / "in" / "first.wav";
  fs::create_directories(wav.parent_path());
  ASSERT_EQ(std::system(
                ("sox -n -r 16000 -c 1 -b 16 " + qarn_test::shell_quoted(wav.string()) + " synth 2 sine 440").c_str()),
            0);
  const auto road = run({"import_recording", json{{"path", wav.string()}}.dump(), "--wait-ms", "8000"});
  const auto answers = road.answers();
  ASSERT_EQ(answers.size(), 1u) << ::testing::PrintToString(road.lines);
  ASSERT_EQ(answers[0].value("ok", false), true) << answers[0].dump();
  const std::string id = answers[0]["value"];

  auto db = qarn_core::Db::open(data_.path() / "corvane.db");
  ASSERT_TRUE(db);
  auto column = [&](std::string_view name) {
    auto value = db->with_conn([&](qarn_core::Conn& conn) {
      return conn.query_opt_text(fmt::format("SELECT {} FROM meetings WHERE id = ?1", name), {id});
    });
    EXPECT_TRUE(value) << value.error().debug();
    return value ? value->value_or("") : "";
  };
  EXPECT_EQ(column("status"), "failed") << ::testing::PrintToString(road.log);
  EXPECT_THAT(column("error"),
              HasSubstr(fmt::format("Transcription failed: cannot install model silero-vad: download of {} failed",
                                    kVadAddress)));
  expect_nothing_installed("silero-vad");
}

}  // namespace
}  // namespace corvane::model_download_roads_test
