#include <gtest/gtest.h>

#include <map>

#include "corvane_engine/models/manifest.hpp"
#include "qarn_engine_proto/model_pins.hpp"

namespace corvane_engine::models {
namespace {

TEST(Manifest, BuiltInTextParsesWithFiveModels) {
  auto m = manifest();
  ASSERT_TRUE(m) << m.error().chain();
  std::vector<std::string> ids;
  for (const auto& [id, entry] : m->models) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::string>{"parakeet-tdt-0.6b-v2-int8", "parakeet-tdt-110m-int8", "pyannote-seg-3.0",
                                           "silero-vad", "titanet-large"}));
  EXPECT_EQ(m->asr_ids(), (std::vector<std::string>{"parakeet-tdt-0.6b-v2-int8", "parakeet-tdt-110m-int8"}));
  EXPECT_EQ(m->models.at("silero-vad").file, "silero_vad.onnx");
  EXPECT_EQ(m->models.at("parakeet-tdt-0.6b-v2-int8").size, 482440461u);
}

// The app's catalog takes its sizes and digests from the same pins (its own
// test checks that side), so equal pins here mean the models page and the
// engine agree on every download and every ".ok" marker. Every digest is
// recorded: a placeholder would keep its model from ever being downloaded.
TEST(Manifest, BuiltInEntriesAreExactlyTheSharedPins) {
  const auto m = manifest().value();
  std::map<std::string, std::pair<std::uint64_t, std::string>> pinned, listed;
  for (const auto& pin : qarn_engine_proto::model_pins::kPins)
    pinned[std::string(pin.id)] = {pin.size_bytes, std::string(pin.sha256)};
  for (const auto& [id, entry] : m.models) listed[id] = {entry.size, entry.sha256};
  EXPECT_EQ(listed, pinned);
  for (const auto& [id, entry] : m.models) {
    EXPECT_EQ(entry.sha256.size(), 64u) << id;
    EXPECT_EQ(entry.sha256.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_FALSE(qarn_engine_proto::model_pins::is_placeholder(entry.sha256)) << id;
  }
}

TEST(Manifest, CheckAsrNamesTheChoices) {
  auto m = manifest().value();
  EXPECT_TRUE(m.check_asr("parakeet-tdt-110m-int8"));
  EXPECT_TRUE(m.check_asr("parakeet-tdt-0.6b-v2-int8"));
  const std::string choices = "; choose one of: parakeet-tdt-0.6b-v2-int8, parakeet-tdt-110m-int8";
  for (const char* id : {"silero-vad", "pyannote-seg-3.0", "titanet-large"})
    EXPECT_EQ(m.check_asr(id).error().chain(),
              std::string("--asr-model ") + id + " is not a speech recognition model this engine can load" + choices);
  EXPECT_EQ(m.check_asr("Parakeet-TDT-0.6b-v2-int8").error().chain(),
            "--asr-model Parakeet-TDT-0.6b-v2-int8 is not in the model manifest" + choices);
}

TEST(Manifest, ReadingRules) {
  const char* entry = R"(url = "https://h/x"
sha256 = "ab"
size = 3
)";
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {std::string("[models.a]\n") + entry + "format = \"file\"\nfile = \"x\"\nlicense = \"MIT\"\n[other]\nk = 1\n", true},
      {std::string("[models.a]\n") + entry + "format = \"zip\"\n", false},
      {std::string("[models.a]\n") + entry + "format = \"file\"\ntask = \"tts\"\n", false},
      {"[models.a]\nurl = \"https://h/x\"\nsize = 3\nformat = \"file\"\n", false},
      {"[elsewhere]\nx = 1\n", false},
      {"models = { a = [\"https://h/x\", \"ab\", 3, \"tar.bz2\", \"top\"] }\n", true},
      {"[models.a\n", false},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text);
    EXPECT_EQ(m.has_value(), c.ok) << c.text << (m ? "" : m.error().chain());
    if (!m) {
      EXPECT_TRUE(m.error().chain().starts_with("manifest.toml does not parse: "));
    }
  }
  // A task on a single-file model does not make it a recognition model.
  auto m = parse_manifest(std::string("[models.a]\n") + entry + "format = \"file\"\ntask = \"asr-transducer\"\n");
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->asr_ids().empty());
  auto arr = parse_manifest("models = { a = [\"https://h/x\", \"ab\", 3, \"tar.bz2\", \"top\"] }\n").value();
  EXPECT_EQ(arr.models.at("a").strip, "top");
}

}  // namespace
}  // namespace corvane_engine::models
