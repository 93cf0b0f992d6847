#include "qarn_agent/brain/settings.hpp"

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/qarn-core/tests/env_guard.hpp"
#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "qarn_agent/brain/settings_changes.hpp"
#include "qarn_import/json_reader.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::brain::settings {
namespace brain_settings_test {

namespace fs = std::filesystem;
using qarn_core::pipeline::testing_support::LogCapture;
using qarn_core::testing::EnvGuard;
using templates::Template;

constexpr std::string_view kNormalDefaults =
    "{\n  \"folder\": {\n    \"mode\": \"none\"\n  },\n  \"customTemplates\": [],\n  \"defaultTemplate\": "
    "\"general\",\n  \"localContextTokens\": 8192,\n  \"previousAgents\": {}\n}";

class BrainSettingsFile : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "brain.json"; }
  void write(std::string_view text) const { std::ofstream(file(), std::ios::binary) << text; }
  std::string read(const fs::path& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir_.path())) out.push_back(entry.path().filename().string());
    std::ranges::sort(out);
    return out;
  }

  qarn_test::TempDir dir_{"brain-settings"};
  LogCapture log_;
};

TEST_F(BrainSettingsFile, WithoutAFileTheDefaultsAndNothingElse) {
  EXPECT_EQ(load(dir_.path()), BrainSettings::defaults());
  const auto defaults = BrainSettings::defaults();
  EXPECT_EQ(defaults.folder, FolderSetting::none());
  EXPECT_TRUE(defaults.custom_templates.empty());
  EXPECT_EQ(defaults.default_template, "automatic");
  EXPECT_EQ(defaults.local_context_tokens, 8192u);
  EXPECT_TRUE(defaults.previous_agents.empty());
  EXPECT_TRUE(names().empty());
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(BrainSettingsFile, AnUnusableFolderReadsAsNoneAndTheNextSaveWritesTheNormalForm) {
  write(R"({"folder":{"mode":"Vault","path":"/x"},"defaultTemplate":"general","x":1})");
  const auto loaded = load(dir_.path());
  EXPECT_EQ(loaded.folder, FolderSetting::none());
  EXPECT_EQ(loaded.default_template, "general");
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(log_.lines()[0].starts_with("brain.json: unknown folder setting (unknown variant `Vault`"))
      << log_.lines()[0];
  EXPECT_TRUE(log_.lines()[0].ends_with("), using none"));

  ASSERT_TRUE(update(dir_.path(), [](BrainSettings&) {}));
  EXPECT_EQ(read(file()), kNormalDefaults);
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(names(), std::vector<std::string>{"brain.json"});  // no temporary left
}

TEST_F(BrainSettingsFile, FolderValuesThatAreJsonButNoFolder) {
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"mode": "vault"})", true},
      {R"("vault")", true},
      {"null", true},
      {R"({"mode": 3, "path": "/x"})", true},
      {R"({"path": "/x"})", true},
      {R"({"mode": "none", "path": "/x"})", false},
      {R"({"mode": "none", "path": 7})", false},
  };
  for (const auto& [folder, logged] : cases) {
    LogCapture log;
    const auto text = fmt::format(R"({{"folder": {}, "defaultTemplate": "standup"}})", folder);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << folder << ": " << parsed.error();
    EXPECT_EQ(parsed->folder, FolderSetting::none()) << folder;
    EXPECT_EQ(parsed->default_template, "standup") << folder;
    EXPECT_EQ(log.lines().size(), logged ? 1u : 0u) << folder;
  }
  EXPECT_FALSE(parse(R"({"folder": {"mode": "vault", "path": "/x")"));  // not JSON: the file is invalid
  auto array_form = parse(R"({"folder": ["created", "/notes"]})");
  ASSERT_TRUE(array_form);
  EXPECT_EQ(array_form->folder, FolderSetting::created("/notes"));
}

TEST_F(BrainSettingsFile, DamagedFilesAreKeptAsideAndTheDefaultsUsed) {
  const std::string_view damaged[] = {
      "",
      R"({"defaultTemplate":"general","defaultTemplate":"standup"})",
      R"({"localContextTokens":1.5})",
      R"({"localContextTokens":-1})",
      R"({"previousAgents":{"01J":3}})",
      R"({"customTemplates":[{"id":"custom-a","name":"A"}]})",
      R"({"defaultTemplate":null})",
      R"([{"mode":"none"},[],"automatic",8192,{},1])",
      R"({"folder":{"mode":"none"}} x)",
      "\"text\"",
  };
  for (const auto& text : damaged) {
    write(text);
    LogCapture log;
    EXPECT_EQ(load(dir_.path()), BrainSettings::defaults()) << text;
    EXPECT_FALSE(fs::exists(file())) << text;
    ASSERT_EQ(log.lines().size(), 1u) << text;
    EXPECT_TRUE(log.lines()[0].starts_with("brain.json: it is not valid (")) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("; using the defaults, the file was kept as " + dir_.path().string()),
              std::string::npos)
        << log.lines()[0];
  }
  // Every one was kept, none overwrote another.
  EXPECT_EQ(names().size(), std::size(damaged));
}

TEST_F(BrainSettingsFile, ASecondDamagedFileInTheSameSecondGetsACounter) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // Both seconds the load may fall in are taken already.
  for (auto s : {now, now + 1}) std::ofstream(dir_.path() / fmt::format("brain.json.bad-{}", s)) << "old";
  write("{");
  EXPECT_EQ(load(dir_.path()), BrainSettings::defaults());
  const bool second_of_now = fs::exists(dir_.path() / fmt::format("brain.json.bad-{}-2", now));
  const bool next_second = fs::exists(dir_.path() / fmt::format("brain.json.bad-{}-2", now + 1));
  EXPECT_TRUE(second_of_now || next_second);
  EXPECT_EQ(read(dir_.path() / fmt::format("brain.json.bad-{}", now)), "old");
}

TEST_F(BrainSettingsFile, ReadsTheArrayFormAndWritesTheObject) {
  write(R"([{"mode":"vault","path":"/v"},[["custom-a","A","i"]],"custom-a",4096,{"01B":null,"01A":"Tovik"}])");
  const auto loaded = load(dir_.path());
  EXPECT_EQ(loaded.folder, FolderSetting::vault("/v"));
  EXPECT_EQ(loaded.custom_templates, (std::vector<Template>{{"custom-a", "A", "i", false}}));
  EXPECT_EQ(loaded.default_template, "custom-a");
  EXPECT_EQ(loaded.local_context_tokens, 4096u);
  EXPECT_EQ(loaded.previous_agents.at("01A"), "Tovik");
  EXPECT_EQ(loaded.previous_agents.at("01B"), std::nullopt);
  EXPECT_TRUE(log_.lines().empty());

  ASSERT_TRUE(update(dir_.path(), [](BrainSettings&) {}));
  const auto text = read(file());
  EXPECT_EQ(text,
            "{\n  \"folder\": {\n    \"mode\": \"vault\",\n    \"path\": \"/v\"\n  },\n  \"customTemplates\": [\n"
            "    {\n      \"id\": \"custom-a\",\n      \"name\": \"A\",\n      \"instructions\": \"i\",\n"
            "      \"builtin\": false\n    }\n  ],\n  \"defaultTemplate\": \"custom-a\",\n  \"localContextTokens\": "
            "4096,\n  \"previousAgents\": {\n    \"01A\": \"Tovik\",\n    \"01B\": null\n  }\n}");
  EXPECT_EQ(parse(text), loaded);
  EXPECT_EQ(parse("[]"), BrainSettings::defaults());
  // The settings sync's value forms agree with the file's.
  EXPECT_EQ(from_value(to_value(loaded)), loaded);
}

TEST_F(BrainSettingsFile, TheLenientFolderReaderStopsOnlyAtInputThatIsNotJson) {
  qarn_import::json::Reader good(R"({"mode":"created","path":"/c","extra":[1,2]})");
  EXPECT_EQ(lenient_folder(good), FolderSetting::created("/c"));
  qarn_import::json::Reader broken(R"({"mode":)");
  EXPECT_FALSE(lenient_folder(broken));
}

TEST_F(BrainSettingsFile, AnUnreadableFileIsAnErrorForUpdateAndTheDefaultsForLoad) {
  fs::create_directory(file());  // a folder where the file should be
  EXPECT_EQ(load(dir_.path()), BrainSettings::defaults());
  ASSERT_EQ(log_.lines().size(), 1u);
  EXPECT_TRUE(log_.lines()[0].starts_with("brain.json: it could not be read ("));
  bool called = false;
  EXPECT_FALSE(update(dir_.path(), [&](BrainSettings&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(BrainSettingsFile, ConcurrentTemplateSavesLoseNothing) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) ASSERT_EQ(save_template_in(dir_.path(), std::nullopt, "T", "Notes."), std::nullopt);
    });
  for (auto& thread : threads) thread.join();
  const auto saved = load(dir_.path());
  ASSERT_EQ(saved.custom_templates.size(), 400u);
  EXPECT_EQ(saved.custom_templates.front().id, "custom-t");
  EXPECT_EQ(saved.custom_templates[1].id, "custom-t-2");
  EXPECT_EQ(saved.custom_templates.back().id, "custom-t-400");
}

TEST_F(BrainSettingsFile, TemplateChanges) {
  const auto dir = dir_.path();
  EXPECT_EQ(save_template_in(dir, std::nullopt, "Weekly", "Decisions."), std::nullopt);
  EXPECT_EQ(save_template_in(dir, std::nullopt, " ", "x"), "Give the template a name.");
  EXPECT_EQ(save_template_in(dir, std::string("custom-weekly"), "Renamed", " Owners. "), std::nullopt);
  EXPECT_EQ(save_template_in(dir, std::string("custom-gone"), "X", "y"), "That template no longer exists.");
  EXPECT_EQ(save_template_in(dir, std::string("general"), "X", "y"), "That template no longer exists.");
  EXPECT_EQ(load(dir).custom_templates, (std::vector<Template>{{"custom-weekly", "Renamed", "Owners.", false}}));

  EXPECT_EQ(set_default_template_in(dir, "custom-nope"), false);
  EXPECT_EQ(load(dir).default_template, "automatic");
  EXPECT_EQ(set_default_template_in(dir, "custom-weekly"), true);
  EXPECT_EQ(delete_template_in(dir, "custom-nope"), false);
  EXPECT_EQ(load(dir).default_template, "custom-weekly");
  EXPECT_EQ(delete_template_in(dir, "custom-weekly"), true);
  const auto after = load(dir);
  EXPECT_TRUE(after.custom_templates.empty());
  EXPECT_EQ(after.default_template, "automatic");
  EXPECT_EQ(find_template(after, " lecture ")->name, "Lecture or class");
  EXPECT_EQ(find_template(after, "Lecture"), std::nullopt);
}

TEST_F(BrainSettingsFile, FolderAndAiSourceChanges) {
  const auto dir = dir_.path();
  ASSERT_TRUE(set_folder(dir, FolderSetting::vault("/home/u/Vault")));
  ASSERT_TRUE(save_ai_source(dir, 16384u, {{"01B", "Tovik"}, {"01A", std::nullopt}}));
  ASSERT_TRUE(save_ai_source(dir, std::nullopt, {{"01B", "Pellam"}}));
  auto saved = load(dir);
  EXPECT_EQ(saved.folder, FolderSetting::vault("/home/u/Vault"));
  EXPECT_EQ(saved.local_context_tokens, 16384u);
  EXPECT_EQ(saved.previous_agents, (std::map<std::string, std::optional<std::string>>{{"01A", std::nullopt},
                                                                                      {"01B", "Pellam"}}));
  ASSERT_TRUE(forget_previous_agents(dir, {"01A", "01Z"}));
  EXPECT_EQ(load(dir).previous_agents.size(), 1u);
}

TEST(BrainSettingsPaths, EffectiveAndDefaultPaths) {
  EXPECT_EQ(effective_path(FolderSetting::none()), std::nullopt);
  EXPECT_EQ(effective_path(FolderSetting::created("/p")), fs::path("/p"));
  EXPECT_EQ(effective_path(FolderSetting::vault("/p")), fs::path("/p/Orvek"));
  {
    EnvGuard home("HOME", "/home/ana");
    EXPECT_EQ(default_brain_path(), fs::path("/home/ana/Documents/Orvek Brain"));
  }
  EnvGuard home("HOME", "");
  {
    EnvGuard profile("USERPROFILE", "/users/ana");
    EXPECT_EQ(default_brain_path(), fs::path("/users/ana/Documents/Orvek Brain"));
  }
  EnvGuard profile("USERPROFILE", std::nullopt);
  EXPECT_EQ(default_brain_path(), fs::path("./Documents/Orvek Brain"));
}

}  // namespace brain_settings_test
}  // namespace qarn_agent::brain::settings
