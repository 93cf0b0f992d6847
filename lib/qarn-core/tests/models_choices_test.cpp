#include <gtest/gtest.h>

#include <fstream>

#include "file_text.hpp"
#include "qarn_core/models/choices.hpp"
#include "qarn_core/settings/settings.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_engine_proto/model_files.hpp"
#include "temp_dir.hpp"

namespace qarn_core::models::choices {
namespace models_choices_test {

namespace fs = std::filesystem;
using catalog::Task;
using qarn_test::TempDir;
using settings::EngineChoice;

constexpr std::string_view kParakeet = "parakeet-tdt-0.6b-v2-int8";
constexpr std::string_view kSmall = "parakeet-tdt-110m-int8";
constexpr std::string_view kQwenAsr = "qwen3-asr-1.7b";

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

ModelChoices choices(std::string_view transcription, std::string_view dictation, std::string_view summaries) {
  return {std::string(transcription), std::string(dictation), std::string(summaries)};
}

TEST(ModelChoicesFile, LoadsEachValidEntryAndFallsBackPerEntry) {
  struct Case {
    std::optional<std::string_view> file;  // none: no file at all
    ModelChoices expected;
  };
  const auto defaults = ModelChoices{};
  const Case cases[] = {
      {R"({"transcription":"qwen3-asr-1.7b","dictation":"qwen3-asr-1.7b","summaries":7})",
       choices(kQwenAsr, "recommended", "recommended")},
      {R"({"transcription":"parakeet-tdt-110m-int8","dictation":"parakeet-tdt-110m-int8","summaries":"qwen2.5:14b","x":1})",
       choices(kSmall, kSmall, "qwen2.5:14b")},
      {R"({"transcription":"Parakeet-TDT-110m-int8","dictation":" parakeet-tdt-110m-int8","summaries":"qwen3-asr-1.7b"})",
       defaults},
      {R"(["parakeet-tdt-110m-int8"])", defaults},
      {"", defaults},
      {"{not json", defaults},
      {std::nullopt, defaults},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.file) write(dir / "models.json", *c.file);
    EXPECT_EQ(load(dir.path()), c.expected) << c.file.value_or("<no file>");
  }
}

TEST(ModelChoicesFile, SavesTheExactBytesAndReadsThemBack) {
  TempDir dir;
  const fs::path data = dir / "nested" / "data";
  ASSERT_TRUE(ModelChoices{}.save(data).has_value());
  EXPECT_EQ(qarn_test::file_text(data / "models.json"),
            "{\n  \"transcription\": \"recommended\",\n  \"dictation\": \"recommended\",\n  \"summaries\": "
            "\"recommended\"\n}");

  // A temporary file left by a failed save is reused.
  write(data / "models.json.tmp", "left over from a crash, longer than the new file will be");
  const auto mine = choices("recommended", kSmall, "qwen2.5:7b");
  ASSERT_TRUE(mine.save(data).has_value());
  EXPECT_EQ(qarn_test::file_text(data / "models.json"),
            "{\n  \"transcription\": \"recommended\",\n  \"dictation\": \"parakeet-tdt-110m-int8\",\n  \"summaries\": "
            "\"qwen2.5:7b\"\n}");
  EXPECT_FALSE(fs::exists(data / "models.json.tmp"));
  EXPECT_EQ(load(data), mine);
}

TEST(ModelChoicesFile, SaveIntoAFileInsteadOfAFolderFailsAsIo) {
  TempDir dir;
  write(dir / "data", "a file");
  const auto saved = ModelChoices{}.save(dir / "data");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), Error::Kind::Io);
  EXPECT_EQ(qarn_test::file_text(dir / "data"), "a file");
}

TEST(ModelChoicesSet, StoresOnlyWhatTheTaskAccepts) {
  ModelChoices c;
  EXPECT_FALSE(c.set(Task::Dictation, kQwenAsr));
  EXPECT_FALSE(c.set(Task::Transcription, "qwen2.5:7b"));
  EXPECT_FALSE(c.set(Task::Transcription, "Parakeet-tdt-110m-int8"));
  EXPECT_FALSE(c.set(Task::Summaries, " qwen2.5:7b"));
  EXPECT_EQ(c, ModelChoices{});
  EXPECT_TRUE(c.set(Task::Transcription, kQwenAsr));
  EXPECT_TRUE(c.set(Task::Dictation, kSmall));
  EXPECT_TRUE(c.set(Task::Summaries, "qwen2.5:14b"));
  EXPECT_TRUE(c.set(Task::Summaries, "recommended"));
  EXPECT_EQ(c, choices(kQwenAsr, kSmall, "recommended"));
}

TEST(ModelInstalled, TheMarkerMustHoldTheCatalogDigest) {
  TempDir dir;
  const std::string digest(*catalog::sha256_of(kSmall));
  const fs::path marker = dir / std::string(kSmall) / ".ok";
  EXPECT_FALSE(installed(dir.path(), kSmall));  // no marker
  write(marker, ascii_upper(digest) + "\n");
  EXPECT_TRUE(installed(dir.path(), kSmall));
  write(marker, "  " + digest + "0\n");
  EXPECT_FALSE(installed(dir.path(), kSmall));
  write(marker, digest.substr(1));
  EXPECT_FALSE(installed(dir.path(), kSmall));
  // Models the program never downloads are never installed.
  write(dir / "qwen2.5:7b" / ".ok", digest);
  EXPECT_FALSE(installed(dir.path(), "qwen2.5:7b"));
  write(dir / std::string(kQwenAsr) / ".ok", digest);
  EXPECT_FALSE(installed(dir.path(), kQwenAsr));
  // The placeholder digests have no letters; real ones compare without
  // ASCII case, as the engine compares them.
  write(dir / "m" / ".ok", "\tABCDEF0123\r\n");
  EXPECT_TRUE(qarn_engine_proto::model_files::is_complete(dir / "m", "abcdef0123"));
}

TEST(ModelChoicesEngine, TranscriptionChoiceFollowsTheEngineChoice) {
  struct Case {
    EngineChoice engine;
    std::string_view stored;
    std::string_view in_force;
  };
  const Case cases[] = {
      {EngineChoice::Auto, kSmall, "recommended"},
      {EngineChoice::Gpu, kSmall, kQwenAsr},
      {EngineChoice::Onnx, kQwenAsr, kParakeet},
      {EngineChoice::Onnx, "recommended", kParakeet},
      {EngineChoice::Onnx, kSmall, kSmall},
  };
  for (const auto& c : cases)
    EXPECT_EQ(transcription_choice(c.engine, c.stored), c.in_force)
        << settings::to_text(c.engine) << " " << c.stored;

  // What the choose command stores comes back unchanged.
  for (std::string_view choice : {std::string_view("recommended"), kParakeet, kSmall, kQwenAsr})
    EXPECT_EQ(transcription_choice(engine_for_transcription(choice), choice), choice);
  EXPECT_EQ(engine_for_transcription("qwen2.5:7b"), EngineChoice::Auto);
}

TEST(ModelChoicesResolve, NotesSayWhyTheFallbackRuns) {
  const IsInstalled nothing = [](std::string_view) { return false; };
  const IsInstalled everything = [](std::string_view) { return true; };
  struct Case {
    std::string_view chosen;
    const IsInstalled* installed;
    Resolved expected;
  };
  const std::string fallback(kParakeet);
  const Case cases[] = {
      {kParakeet, &nothing, {std::nullopt, fallback}},
      {"recommended", &nothing, {std::nullopt, std::string(kSmall)}},
      {kSmall, &everything, {std::nullopt, std::string(kSmall)}},
      {kSmall,
       &nothing,
       {"Parakeet TDT 110M is not downloaded yet, so Parakeet TDT 0.6B v2 is used until you download it.", fallback}},
      {kQwenAsr,
       &everything,
       {"Qwen3-ASR 1.7B (GPU engine) does not run on the processor, so Parakeet TDT 0.6B v2 is used.", fallback}},
      {"qwen2.5:7b",
       &everything,
       {"Qwen2.5 7B does not run on the processor, so Parakeet TDT 0.6B v2 is used.", fallback}},
      {"whisper-large",
       &everything,
       {"That model is not available on this computer, so Parakeet TDT 0.6B v2 is used.", fallback}},
  };
  // "recommended" gives the recommended id as it is, installed or not.
  for (const auto& c : cases)
    EXPECT_EQ(resolve_in(catalog::MODELS, c.chosen, kSmall, *c.installed), c.expected) << c.chosen;
}

}  // namespace models_choices_test
}  // namespace qarn_core::models::choices
