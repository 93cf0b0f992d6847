#include <gtest/gtest.h>

#include <map>

#include "qarn_core/models/catalog.hpp"
#include "qarn_engine_proto/model_pins.hpp"

namespace qarn_core::models::catalog {
namespace models_catalog_test {

std::vector<std::string_view> ids_of(const std::vector<const Model*>& models) {
  std::vector<std::string_view> ids;
  for (const auto* model : models) ids.push_back(model->id);
  return ids;
}

// The engine's test checks that its manifest is exactly the shared pins; this
// side checks the catalog against the same pins, so every model the engine
// downloads has the catalog's size and digest, and the catalog lists no
// download the engine lacks.
TEST(ModelCatalog, DownloadsAreExactlyTheEnginePins) {
  std::map<std::string_view, std::pair<std::uint64_t, std::string_view>> pinned, listed;
  for (const auto& pin : qarn_engine_proto::model_pins::kPins) pinned[pin.id] = {pin.size_bytes, pin.sha256};
  for (const auto& model : MODELS)
    if (const auto* download = std::get_if<EngineDownload>(&model.delivery))
      listed[model.id] = {download->size_bytes, download->sha256};
  for (const auto& model : PINNED) listed[model.id] = {model.size_bytes, model.sha256};
  EXPECT_EQ(listed, pinned);
  for (const auto& [id, pin] : listed) {
    EXPECT_EQ(pin.second.size(), 64u) << id;
    EXPECT_EQ(pin.second.find_first_not_of("0123456789abcdef"), std::string_view::npos) << id;
  }
}

TEST(ModelCatalog, LookupsAreExactAndKeepTheTwoListsApart) {
  for (std::string_view id : {"recommended", "", "Parakeet-TDT-0.6b-v2-int8", " qwen2.5:7b", "silero-vad"})
    EXPECT_EQ(find(id), nullptr) << id;
  EXPECT_EQ(find_pinned("parakeet-tdt-0.6b-v2-int8"), nullptr);
  ASSERT_NE(find("qwen2.5:7b"), nullptr);
  EXPECT_EQ(find("qwen2.5:7b")->name, "Qwen2.5 7B");
  ASSERT_NE(find_pinned("titanet-large"), nullptr);
  EXPECT_EQ(find_pinned("titanet-large")->name, "TitaNet-Large");

  struct Case {
    std::string_view id;
    std::optional<std::uint64_t> size;
    bool digest;
  };
  const Case cases[] = {
      {"parakeet-tdt-0.6b-v2-int8", 482440461, true},
      {"parakeet-tdt-110m-int8", 108035095, true},
      {"titanet-large", 101405493, true},
      {"silero-vad", 643854, true},
      {"pyannote-seg-3.0", 6958444, true},
      {"qwen3-asr-1.7b", std::nullopt, false},
      {"qwen2.5:7b", std::nullopt, false},
      {"qwen2.5:14b", std::nullopt, false},
      {"unknown", std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_size(c.id), c.size) << c.id;
    EXPECT_EQ(sha256_of(c.id).has_value(), c.digest) << c.id;
  }
}

TEST(ModelCatalog, OptionsFollowCatalogOrder) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(ids_of(options(Task::Transcription)),
            (V{"parakeet-tdt-0.6b-v2-int8", "qwen3-asr-1.7b", "parakeet-tdt-110m-int8"}));
  EXPECT_EQ(ids_of(options(Task::Dictation)), (V{"parakeet-tdt-0.6b-v2-int8", "parakeet-tdt-110m-int8"}));
  EXPECT_EQ(ids_of(options(Task::Summaries)), (V{"qwen2.5:7b", "qwen2.5:14b"}));
}

TEST(ModelCatalog, TaskReaderTakesExactlyTheThreeTexts) {
  EXPECT_EQ(task_from_json(R"("transcription")").value(), Task::Transcription);
  EXPECT_EQ(task_from_json(R"("summaries")").value(), Task::Summaries);
  const auto capital = task_from_json(R"("Dictation")");
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().kind(), Error::Kind::Json);
  EXPECT_EQ(capital.error().text(),
            R"(task: unknown value "Dictation", expected one of "transcription", "dictation", "summaries")");
  const auto number = task_from_json("0");
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().kind(), Error::Kind::Json);
}

}  // namespace models_catalog_test
}  // namespace qarn_core::models::catalog
