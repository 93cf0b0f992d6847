// Model downloads: the checks before one starts, the registry of downloads
// in flight, and the download task against the stand-in engine, whose
// "fetch" installs as the engine does (lock, progress file, marker).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "corvane/commands/models.hpp"
#include "corvane/recording/engine.hpp"
#include "models_test_support.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_engine_proto/model_files.hpp"
#include "qarn_engine_proto/model_pins.hpp"
#include "test_paths.hpp"

namespace corvane::commands::models {
namespace models_download_test {

namespace fs = std::filesystem;
namespace qep = qarn_engine_proto;
using models_testing::json;

constexpr std::string_view kSmall = "parakeet-tdt-110m-int8";
constexpr std::string_view kDefault = "parakeet-tdt-0.6b-v2-int8";
constexpr std::uint64_t kMiB = 1'048'576;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr std::string_view kRestrictedSentence =
    "In Restricted mode you cannot download a model here. Orvek still downloads a model that a meeting or "
    "dictation needs and does not have yet. To download one here, turn off Restricted mode in Settings, General, "
    "Advanced.";
constexpr std::string_view kBreakerSentence =
    "Something on this PC stopped part of the app. On a work computer that is usually security software. Ask IT, "
    "then press Try again.";

DownloadTarget target_of(std::string_view id) {
  auto target = download_checks(false, id);
  EXPECT_TRUE(target) << id;
  return target.value_or(DownloadTarget{});
}

TEST(DownloadChecks, RestrictedModeThenTheCatalog) {
  for (std::string_view id : {"parakeet-tdt-110m-int8", "silero-vad", "qwen2.5:7b", "no-such-model"})
    EXPECT_EQ(download_checks(true, id), std::unexpected(std::string(kRestrictedSentence))) << id;

  struct Case {
    std::string_view id;
    Answered<DownloadTarget> expected;
  };
  auto pinned_digest = [](std::string_view id) { return std::string(qep::model_pins::find(id)->sha256); };
  const Case cases[] = {
      {" parakeet-tdt-110m-int8\n",
       DownloadTarget{std::string(kSmall), "Parakeet TDT 110M", 108035095, pinned_digest(kSmall)}},
      {"silero-vad", DownloadTarget{"silero-vad", "Silero VAD", 643854, pinned_digest("silero-vad")}},
      {"qwen3-asr-1.7b", std::unexpected(std::string("Orvek does not download Qwen3-ASR 1.7B (GPU engine); it comes "
                                                     "with the GPU engine or your own AI server."))},
      {"qwen2.5:14b", std::unexpected(std::string("Orvek does not download Qwen2.5 14B; it comes with the GPU "
                                                  "engine or your own AI server."))},
      {"Parakeet-TDT-110m-int8", std::unexpected(std::string("Orvek cannot download that model."))},
  };
  for (const auto& c : cases) EXPECT_EQ(download_checks(false, c.id), c.expected) << c.id;
}

TEST(DownloadChecks, RefusalsInTheirOrder) {
  const DownloadTarget big = target_of(kDefault);
  struct Case {
    std::string_view name;
    bool installed;
    bool downloading;
    std::optional<std::uint64_t> free_bytes;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"downloading before installed", true, true, 0, "Parakeet TDT 0.6B v2 is already downloading."},
      {"installed", true, false, 0, "Parakeet TDT 0.6B v2 is already downloaded."},
      {"1.7 GiB free", false, false, (17 * kGiB + 9) / 10,
       "Parakeet TDT 0.6B v2 needs 1.8 GB free on this disk to download and unpack, and only 1.7 GB is free."},
      {"800 MiB free", false, false, 800 * kMiB,
       "Parakeet TDT 0.6B v2 needs 1.8 GB free on this disk to download and unpack, and only 800 MB is free."},
      {"exactly enough", false, false, 2 * big.size_bytes + kGiB, std::nullopt},
      {"free space unknown", false, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download_refusal(big, c.installed, c.downloading, c.free_bytes), c.expected) << c.name;
  EXPECT_EQ(download_refusal(target_of(kSmall), false, false, kGiB),
            "Parakeet TDT 110M needs 1.2 GB free on this disk to download and unpack, and only 1 GB is free.");
}

// A model whose digest is not recorded (the placeholder) can never verify;
// every model of the catalog has its digest recorded and may be downloaded.
TEST(DownloadChecks, OnlyAnUnrecordedDigestIsRefused) {
  for (const auto& pin : qep::model_pins::kPins)
    EXPECT_EQ(checksum_refusal(target_of(pin.id)), std::nullopt) << pin.id;
  DownloadTarget target = target_of(kSmall);
  target.sha256 = std::string(qep::model_pins::kPlaceholderDigest);
  EXPECT_EQ(checksum_refusal(target),
            "Parakeet TDT 110M cannot be downloaded by this version of Orvek, because its checksum is not recorded "
            "yet.");
}

TEST(DownloadChecks, FailureSentences) {
  EXPECT_EQ(failure_message("Silero VAD", qep::Error::breaker_open(std::string(kBreakerSentence))),
            kBreakerSentence);
  EXPECT_EQ(failure_message("Silero VAD", qep::Error::engine("no route to host")),
            "Silero VAD could not be downloaded. Check the internet connection and try again.");
}

TEST(DownloadRegistry, OneClaimPerModel) {
  auto first = claim("registry-test-model");
  ASSERT_TRUE(first);
  EXPECT_FALSE(claim("registry-test-model")) << "a second download of one model is refused";
  EXPECT_TRUE(running().contains("registry-test-model"));
  {
    Claimed moved = std::move(*first);
    first.reset();
    EXPECT_TRUE(running().contains("registry-test-model")) << "a moved claim still holds the id";
  }
  EXPECT_FALSE(running().contains("registry-test-model"));
  EXPECT_TRUE(claim("registry-test-model"));
}

class DownloadModel : public models_testing::ModelsApp {
 protected:
  // The stand-in engine as the CPU engine's command would start it.
  qep::EngineCommand fake_engine(std::vector<std::string> extra = {}) const {
    auto command = engine::onnx_command(qarn_test::from_test_program(QARN_FAKE_ENGINE), models_dir());
    command.args.insert(command.args.end(), extra.begin(), extra.end());
    return command;
  }

  // Runs a download of the model to its end and gives its events.
  std::vector<json> download(std::string_view id, qep::EngineCommand command,
                             std::shared_ptr<qep::Breaker> breaker = nullptr) {
    auto claimed = claim(id);
    EXPECT_TRUE(claimed);
    models_testing::on_runtime(
        run_download(app_, std::move(command), std::move(breaker), std::move(*claimed), models_dir(), target_of(id)));
    EXPECT_FALSE(running().contains(id));
    return progress_events();
  }

  static json progress(std::string_view id, double fraction, std::string_view state, json error = nullptr) {
    return {{"id", id}, {"fraction", fraction}, {"state", state}, {"error", error}};
  }
};

TEST_F(DownloadModel, ProgressRisesThenOneInstalledEventAfterTheModelsAreApplied) {
  qarn_core::models::choices::ModelChoices choices;
  ASSERT_TRUE(choices.set(Task::Dictation, kSmall));
  ASSERT_TRUE(choices.save(data_dir()));

  const auto events = download(kSmall, fake_engine({"--fetch-ms", "2500"}));
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(events.front(), progress(kSmall, 0.0, "downloading"));
  EXPECT_EQ(events.back(), progress(kSmall, 1.0, "installed"));
  double previous = 0.0;
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["state"], "downloading") << events[i].dump();
    EXPECT_GE(events[i]["fraction"].get<double>(), previous) << events[i].dump();
    previous = events[i]["fraction"];
  }
  EXPECT_GT(previous, events[1]["fraction"].get<double>()) << "the fractions rise over the download";
  EXPECT_TRUE(qarn_core::models::choices::installed(models_dir(), kSmall));

  // The models in force were applied before the final event went out.
  EXPECT_EQ(*state_->dictation_model, kSmall);
  EXPECT_THAT(dictation_->events_at_release, ::testing::ElementsAre(events.size() - 1));

  // Nothing follows the final event.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(progress_events().size(), events.size());
}

TEST_F(DownloadModel, AMarkerThatDoesNotVerifyEndsWithTheLastFractionSeen) {
  const auto events = download(kSmall, fake_engine({"--fetch-ms", "1200", "--fetch-digest", std::string(64, 'a')}));
  ASSERT_GE(events.size(), 2u);
  const double last_seen = events.size() > 2 ? events[events.size() - 2]["fraction"].get<double>() : 0.0;
  EXPECT_EQ(events.back(), progress(kSmall, last_seen, "failed",
                                    "Parakeet TDT 110M was downloaded but could not be verified. Try again."));
  EXPECT_EQ(std::ranges::count_if(events, [](const json& e) { return e["state"] != "downloading"; }), 1);
  EXPECT_FALSE(qarn_core::models::choices::installed(models_dir(), kSmall));
}

TEST_F(DownloadModel, AnOpenBreakerEndsAtOnce) {
  auto breaker = std::make_shared<qep::Breaker>(data_dir() / "incidents");
  ASSERT_TRUE(breaker->record_unasked(qep::ChildKind::Engine,
                                      qep::Death{.exit_code = 3, .process = "corvane-engine", .alive = {}}));
  const auto events = download(kSmall, fake_engine(), breaker);
  EXPECT_THAT(events, ::testing::ElementsAre(progress(kSmall, 0.0, "downloading"),
                                             progress(kSmall, 0.0, "failed", kBreakerSentence)));
}

TEST_F(DownloadModel, AnEngineThatCannotFetchEndsFailed) {
  const std::string sentence = "Silero VAD could not be downloaded. Check the internet connection and try again.";
  const fs::path engine_state = data_dir() / "engine-state";
  fs::create_directories(engine_state);
  const std::vector<std::string> crashing = {"--state", engine_state.string(), "--script", "crash,crash"};
  for (const auto& extra : {std::vector<std::string>{"--ops", "hello,transcribe"}, crashing}) {
    const std::size_t before = progress_events().size();
    const auto events = download("silero-vad", fake_engine(extra));
    ASSERT_EQ(events.size(), before + 2) << extra.front();
    EXPECT_EQ(events.back(), progress("silero-vad", 0.0, "failed", sentence)) << extra.front();
  }
  EXPECT_FALSE(qarn_core::models::choices::installed(models_dir(), "silero-vad"));
}

// The command itself refuses before anything is claimed. (A download it
// starts goes to the engine: the platform tests' model road.)
TEST_F(DownloadModel, TheCommandChecksBeforeClaiming) {
  models_testing::mark_installed(models_dir(), "silero-vad");
  EXPECT_EQ(refused("models_download", {{"id", "silero-vad"}}), "Silero VAD is already downloaded.");
  {
    auto claimed = claim(kSmall);
    EXPECT_EQ(refused("models_download", {{"id", kSmall}}), "Parakeet TDT 110M is already downloading.");
  }
  EXPECT_TRUE(running().empty());
  EXPECT_TRUE(progress_events().empty());

  qarn_core::settings::Settings restricted = state_->settings();
  restricted.work_pc_mode = true;
  {
    std::lock_guard lock(state_->settings_cell->mutex);
    state_->settings_cell->value = restricted;
  }
  EXPECT_EQ(refused("models_download", {{"id", "whatever"}}), kRestrictedSentence);
}

}  // namespace models_download_test
}  // namespace corvane::commands::models
