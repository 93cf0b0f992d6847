#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "qarn_core/models/overview.hpp"
#include "qarn_core/settings/settings.hpp"

namespace qarn_core::models::overview {
namespace models_overview_test {

using catalog::Task;
using choices::ModelChoices;
using hardware::Hardware;
using settings::EngineChoice;

constexpr std::uint64_t kGiB = 1'073'741'824;
constexpr std::string_view kParakeet = "parakeet-tdt-0.6b-v2-int8";
constexpr std::string_view kSmall = "parakeet-tdt-110m-int8";
constexpr std::string_view kQwenAsr = "qwen3-asr-1.7b";

Hardware laptop() {
  Hardware h;
  h.cpu.cores = 8;
  h.ram = 16 * kGiB;
  h.free_disk = 100 * kGiB;
  return h;
}

ModelChoices chosen(std::string_view transcription, std::string_view dictation, std::string_view summaries) {
  return {std::string(transcription), std::string(dictation), std::string(summaries)};
}

// The inputs of one models page, changed per test.
struct Page {
  std::set<std::string, std::less<>> installed_ids;
  std::map<std::string, double, std::less<>> downloading;
  Hardware hardware = laptop();
  ModelChoices choices;
  SummaryProfile summary = NoSource{};
  EngineChoice engine = EngineChoice::Auto;
  bool gpu_ready = false;

  ModelsOverview build() const {
    const IsInstalled installed = [this](std::string_view id) { return installed_ids.contains(id); };
    const ProgressOf progress = [this](std::string_view id) -> std::optional<double> {
      const auto found = downloading.find(id);
      return found == downloading.end() ? std::nullopt : std::optional(found->second);
    };
    return build_overview({.installed = installed,
                           .progress = progress,
                           .models_dir = "/data/models",
                           .disk_used_bytes = 1234,
                           .hardware = hardware,
                           .choices = choices,
                           .summary = summary,
                           .engine = engine,
                           .gpu_ready = gpu_ready});
  }

  SpeechModels speech() const {
    const IsInstalled installed = [this](std::string_view id) { return installed_ids.contains(id); };
    return speech_models(hardware, engine, gpu_ready, choices, installed);
  }
};

const ModelOption& option(const TaskModels& task, std::string_view id) {
  for (const auto& o : task.options)
    if (o.id == id) return o;
  throw std::out_of_range(std::string(id));
}

std::vector<std::string> option_ids(const TaskModels& task) {
  std::vector<std::string> ids;
  for (const auto& o : task.options) ids.push_back(o.id);
  return ids;
}

TEST(ModelSizeText, MegabytesBelowAGibibyteAndTenthsAbove) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0 MB"},           {1'048'575, "0 MB"},         {482440461, "460 MB"},    {108035095, "103 MB"},
      {kGiB - 1, "1023 MB"}, {kGiB, "1 GB"},              {2147483647, "1.9 GB"},   {4700000000, "4.3 GB"},
      {9000000000, "8.3 GB"}, {20 * kGiB, "20 GB"},       {UINT64_MAX, "17179869183.9 GB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(size_text(bytes), text) << bytes;
}

TEST(SpeechModelsInForce, FollowTheEngineChoiceAndWhatIsInstalled) {
  struct Case {
    std::string_view name;
    Page page;
    SpeechModels expected;
  };
  const std::string parakeet(kParakeet), small(kSmall), qwen(kQwenAsr);
  const Case cases[] = {
      {"the GPU engine takes meeting transcripts over",
       Page{.installed_ids = {small}, .choices = chosen(kSmall, kSmall, "recommended"), .gpu_ready = true},
       {qwen, std::nullopt, parakeet, small, std::nullopt}},
      {"a GPU choice without a GPU engine",
       Page{.choices = chosen(kQwenAsr, "recommended", "recommended"), .engine = EngineChoice::Gpu},
       {parakeet, "The GPU engine is not set up on this computer, so Parakeet TDT 0.6B v2 is used.", parakeet,
        parakeet, std::nullopt}},
      {"the processor engine chosen on a computer with a GPU engine",
       Page{.installed_ids = {small}, .choices = chosen(kSmall, "recommended", "recommended"),
            .engine = EngineChoice::Onnx, .gpu_ready = true},
       {small, std::nullopt, small, parakeet, std::nullopt}},
      {"chosen models not downloaded yet",
       Page{.choices = chosen(kSmall, kSmall, "recommended"), .engine = EngineChoice::Onnx},
       {parakeet,
        "Parakeet TDT 110M is not downloaded yet, so Parakeet TDT 0.6B v2 is used until you download it.",
        parakeet,
        parakeet,
        "Parakeet TDT 110M is not downloaded yet, so Parakeet TDT 0.6B v2 is used until you download it."}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.page.speech(), c.expected) << c.name;
}

TEST(ModelsOverviewPage, NothingInstalledYet) {
  const ModelsOverview page = Page{}.build();
  ASSERT_EQ(page.tasks.size(), 3u);
  EXPECT_EQ(page.tasks[0].task, Task::Transcription);
  EXPECT_EQ(page.tasks[1].task, Task::Dictation);
  EXPECT_EQ(page.tasks[2].task, Task::Summaries);
  EXPECT_EQ(page.tasks[0].title, "Meeting transcripts");
  EXPECT_EQ(page.tasks[1].title, "Dictation");
  EXPECT_EQ(page.tasks[2].title, "Local summaries");

  const TaskModels& transcription = page.tasks[0];
  EXPECT_EQ(transcription.chosen, "recommended");
  EXPECT_EQ(transcription.recommended, std::string(kParakeet));
  EXPECT_EQ(transcription.recommended_reason, "Parakeet TDT 0.6B v2 is accurate and runs on any processor.");
  EXPECT_EQ(transcription.effective, std::string(kParakeet));
  EXPECT_EQ(transcription.fallback_reason, std::nullopt);
  EXPECT_EQ(option_ids(transcription), (std::vector<std::string>{std::string(kParakeet), std::string(kQwenAsr),
                                                                  std::string(kSmall)}));
  const ModelOption& parakeet = option(transcription, kParakeet);
  EXPECT_EQ(parakeet.state, ModelState::NotInstalled);
  EXPECT_EQ(parakeet.reason, "Downloads by itself before the first meeting, or download it now (460 MB).");
  EXPECT_TRUE(parakeet.downloadable);
  EXPECT_FALSE(parakeet.removable);
  EXPECT_EQ(parakeet.size_bytes, 482440461u);
  EXPECT_EQ(option(transcription, kSmall).reason, "Not downloaded yet (103 MB).");
  const ModelOption& gpu = option(transcription, kQwenAsr);
  EXPECT_EQ(gpu.state, ModelState::Unavailable);
  EXPECT_EQ(gpu.reason, "Needs the GPU engine, which is not set up on this computer.");
  EXPECT_EQ(gpu.size_bytes, std::nullopt);
  EXPECT_FALSE(gpu.downloadable);

  ASSERT_EQ(page.pinned.size(), 3u);
  EXPECT_EQ(page.pinned[0].id, "silero-vad");
  EXPECT_EQ(page.pinned[2].id, "titanet-large");
  EXPECT_EQ(page.pinned[2].size_bytes, 101405493u);
  for (const auto& pinned : page.pinned) EXPECT_EQ(pinned.state, ModelState::NotInstalled) << pinned.id;

  // 16 GB and no Apple graphics: no local summary model suits, and none is
  // wanted, so nothing needs explaining.
  const TaskModels& summaries = page.tasks[2];
  EXPECT_EQ(summaries.recommended, std::nullopt);
  EXPECT_EQ(summaries.effective, std::nullopt);
  EXPECT_EQ(summaries.fallback_reason, std::nullopt);
  EXPECT_EQ(option(summaries, "qwen2.5:7b").reason,
            "Runs on your own AI server, for example with ollama pull qwen2.5:7b, a 4.3 GB download.");
  EXPECT_EQ(option(summaries, "qwen2.5:7b").state, ModelState::External);

  EXPECT_EQ(page.hardware.summary, "8 cores, 16 GB memory, no graphics card found");
  EXPECT_EQ(page.hardware.free_disk_bytes, 100 * kGiB);
  EXPECT_EQ(page.models_dir, "/data/models");
  EXPECT_EQ(page.disk_used_bytes, 1234u);
}

TEST(ModelsOverviewPage, InstalledDownloadingAndInUse) {
  Page page{.installed_ids = {std::string(kSmall), std::string(kParakeet), "silero-vad"},
            .downloading = {{"titanet-large", 1.7}, {"pyannote-seg-3.0", -0.2}},
            .choices = chosen("recommended", kSmall, "recommended"),
            .gpu_ready = true};
  auto overview = page.build();
  // Dictation uses the small model, the processor engine the default one.
  EXPECT_FALSE(option(overview.tasks[1], kSmall).removable);
  EXPECT_EQ(option(overview.tasks[1], kSmall).state, ModelState::Installed);
  EXPECT_EQ(option(overview.tasks[1], kSmall).reason, std::nullopt);
  EXPECT_FALSE(option(overview.tasks[0], kParakeet).removable);
  const ModelOption& gpu = option(overview.tasks[0], kQwenAsr);
  EXPECT_EQ(gpu.state, ModelState::External);
  EXPECT_EQ(gpu.reason, "Runs in the GPU engine, which is set up on this computer.");
  EXPECT_EQ(overview.tasks[0].effective, std::string(kQwenAsr));
  EXPECT_EQ(overview.pinned[0].state, ModelState::Installed);
  EXPECT_EQ(overview.pinned[1].state, ModelState::Downloading);
  EXPECT_EQ(overview.pinned[1].progress, 0.0);
  EXPECT_EQ(overview.pinned[2].progress, 1.0);

  // Used by nothing, the small model may go; a download under way shows its
  // fraction and offers no button.
  page.choices = ModelChoices{};
  page.downloading = {{std::string(kParakeet), 0.25}};
  overview = page.build();
  EXPECT_TRUE(option(overview.tasks[1], kSmall).removable);
  const ModelOption& loading = option(overview.tasks[0], kParakeet);
  EXPECT_EQ(loading.state, ModelState::Downloading);
  EXPECT_EQ(loading.progress, 0.25);
  EXPECT_FALSE(loading.downloadable);
  EXPECT_FALSE(loading.removable);
  EXPECT_EQ(loading.reason, std::nullopt);
}

TEST(ModelsOverviewPage, SummariesFollowTheAssistantsAiSource) {
  struct Case {
    std::string_view name;
    SummaryProfile summary;
    Hardware hardware;
    std::string_view stored;
    std::string chosen;
    std::optional<std::string> effective;
    std::optional<std::string> fallback;
    std::vector<std::string> options;
  };
  Hardware big = laptop();
  big.ram = 64 * kGiB;
  const std::vector<std::string> catalog_only{"qwen2.5:7b", "qwen2.5:14b"};
  const Case cases[] = {
      {"a server model the catalog lacks", Local{"llama3.1:8b"}, laptop(), "recommended", "llama3.1:8b",
       "llama3.1:8b", std::nullopt, {"qwen2.5:7b", "qwen2.5:14b", "llama3.1:8b"}},
      {"a server model of the catalog", Local{"qwen2.5:14b"}, laptop(), "qwen2.5:7b", "qwen2.5:14b", "qwen2.5:14b",
       std::nullopt, catalog_only},
      {"a server without a model and nothing wanted", Local{}, laptop(), "recommended", "recommended", std::nullopt,
       std::nullopt, catalog_only},
      {"a server without a model", Local{}, laptop(), "qwen2.5:7b", "qwen2.5:7b", std::nullopt,
       "Orvek's AI source has no model picked yet, so no local model is used.", catalog_only},
      {"no AI source", NoSource{}, laptop(), "qwen2.5:14b", "qwen2.5:14b", std::nullopt,
       "Orvek's AI source is not set up yet, so no local model is used.", catalog_only},
      {"an AI key with a recommendation", Remote{}, big, "recommended", "recommended", std::nullopt,
       "Orvek's summaries use your AI key now, so no local model is used.", catalog_only},
  };
  for (const auto& c : cases) {
    Page page{.hardware = c.hardware, .choices = chosen("recommended", "recommended", c.stored), .summary = c.summary};
    const TaskModels summaries = page.build().tasks[2];
    EXPECT_EQ(summaries.chosen, c.chosen) << c.name;
    EXPECT_EQ(summaries.effective, c.effective) << c.name;
    EXPECT_EQ(summaries.fallback_reason, c.fallback) << c.name;
    EXPECT_EQ(option_ids(summaries), c.options) << c.name;
  }
  Page page{.summary = Local{"llama3.1:8b"}};
  const ModelOption added = option(page.build().tasks[2], "llama3.1:8b");
  EXPECT_EQ(added, (ModelOption{.id = "llama3.1:8b",
                                .name = "llama3.1:8b",
                                .description = "The model Orvek's summaries use on your AI server now.",
                                .quality = 3,
                                .speed = 3,
                                .runs_on = catalog::RunsOn::Server,
                                .license = "Not known",
                                .source = "Your AI server",
                                .state = ModelState::External,
                                .reason = "Picked in Orvek's AI source; Orvek does not manage it."}));
}

TEST(ModelsOverviewJson, CamelCaseKeysInOrderAndNullForNonFiniteNumbers) {
  Page page{.downloading = {{"silero-vad", std::nan("")}}};
  const auto text = to_json(page.build());
  ASSERT_TRUE(text.has_value()) << text.error().message();
  const auto value = nlohmann::ordered_json::parse(*text);
  auto keys = [](const nlohmann::ordered_json& object) {
    std::vector<std::string> out;
    for (const auto& [key, _] : object.items()) out.push_back(key);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(value), (V{"hardware", "tasks", "pinned", "modelsDir", "diskUsedBytes"}));
  EXPECT_EQ(keys(value["hardware"]), (V{"os", "cpu", "ramBytes", "gpus", "freeDiskBytes", "onBattery", "summary"}));
  EXPECT_EQ(value["hardware"]["os"], "linux");
  EXPECT_TRUE(value["hardware"]["onBattery"].is_null());
  EXPECT_EQ(keys(value["hardware"]["cpu"]), (V{"name", "cores", "features"}));
  EXPECT_EQ(keys(value["tasks"][0]), (V{"task", "title", "chosen", "recommended", "recommendedReason", "effective",
                                        "fallbackReason", "options"}));
  EXPECT_EQ(value["tasks"][2]["task"], "summaries");
  EXPECT_EQ(keys(value["tasks"][0]["options"][0]),
            (V{"id", "name", "description", "quality", "speed", "runsOn", "sizeBytes", "license", "source", "state",
               "progress", "reason", "downloadable", "removable"}));
  EXPECT_EQ(value["tasks"][0]["options"][1]["runsOn"], "gpu");
  EXPECT_EQ(value["tasks"][0]["options"][0]["state"], "not_installed");
  EXPECT_EQ(keys(value["pinned"][0]), (V{"id", "name", "purpose", "sizeBytes", "license", "state", "progress"}));
  EXPECT_EQ(value["pinned"][0]["state"], "downloading");
  EXPECT_TRUE(value["pinned"][0]["progress"].is_null());

  const auto progress = to_json(ModelProgress{.id = "titanet-large", .fraction = 0.5});
  EXPECT_EQ(progress.value(), R"({"id":"titanet-large","fraction":0.5,"state":"downloading","error":null})");
  const auto failed = to_json(ModelProgress{.id = "m",
                                            .fraction = std::numeric_limits<double>::infinity(),
                                            .state = ProgressState::Failed,
                                            .error = "No network."});
  EXPECT_EQ(failed.value(), R"({"id":"m","fraction":null,"state":"failed","error":"No network."})");
}

}  // namespace models_overview_test
}  // namespace qarn_core::models::overview
