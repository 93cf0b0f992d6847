// The speaker tidy-up pass on a real library and settings file: it runs once
// and is remembered in settings.json, and every way it can fail leaves the
// flag unset so that the next start tries again.
#include <gtest/gtest.h>

#include "app_test_support.hpp"
#include "corvane/commands/speaker_tidy.hpp"
#include "corvane/shell/state.hpp"

namespace corvane {
namespace speaker_tidy_test {

namespace fs = std::filesystem;
using qarn_core::settings::DeviceClass;
using qarn_core::settings::Settings;
using testing::file_text;
using testing::MemoryLog;
using testing::put;
using testing::TempDir;

constexpr std::string_view kCounts =
    "speaker tidy: 0 meeting(s) changed, 0 empty speaker(s) removed, 0 fragment(s) folded";

struct TidyDevice {
  TempDir dir{"corvane-tidy"};
  fs::path db = dir / "corvane.db";
  fs::path settings_file = dir / "settings.json";
  state::SharedSettings settings;

  explicit TidyDevice(std::string device_name = "Desk") {
    settings.value = Settings::first_run(std::move(device_name), DeviceClass::Other);
    EXPECT_TRUE(settings.value.save(settings_file));
  }
  bool flag_in_file() const {
    auto read = Settings::load_or_first_run(settings_file, "", DeviceClass::Other);
    return read && read->speakers_tidied_v1;
  }
};

TEST(SpeakerTidy, APassRunsOnceAndIsRememberedInTheSettingsFile) {
  auto& log = MemoryLog::install();
  TidyDevice device;
  speaker_tidy::run_pass(device.db, device.settings_file, device.settings);
  EXPECT_EQ(log.matching(kCounts).size(), 1u);
  EXPECT_TRUE(device.flag_in_file());
  EXPECT_TRUE(device.settings.value.speakers_tidied_v1);

  // The next start reads the flag from the file and skips the pass.
  state::SharedSettings next_start;
  next_start.value = *Settings::load_or_first_run(device.settings_file, "Desk", DeviceClass::Other);
  speaker_tidy::run_pass(device.db, device.settings_file, next_start);
  EXPECT_EQ(log.matching("speaker tidy:").size(), 1u);
}

TEST(SpeakerTidy, EveryFailureLeavesTheFlagUnsetForTheNextStart) {
  struct Case {
    const char* name;
    std::string device_name;
    std::function<void(TidyDevice&)> spoil;
    std::string logged;
  };
  const Case cases[] = {
      {"no device name", " \t", [](TidyDevice&) {}, std::string(speaker_tidy::kNoName)},
      {"no database", "Desk",
       [](TidyDevice& d) {
         put(d.dir / "not-a-folder", "x");
         d.db = d.dir / "not-a-folder" / "corvane.db";
       },
       "WARN corvane::speaker_tidy: speaker tidy: file"},
      {"settings file spoilt meanwhile", "Desk", [](TidyDevice& d) { put(d.settings_file, "{ not json"); },
       std::string(speaker_tidy::kUnreadable)},
      {"settings file cannot be written", "Desk",
       [](TidyDevice& d) {
         put(d.dir / "not-a-folder", "x");
         d.settings_file = d.dir / "not-a-folder" / "settings.json";
       },
       "ERROR corvane::speaker_tidy: cannot save " },
  };
  for (const auto& c : cases) {
    auto& log = MemoryLog::install();
    const std::size_t before = log.matching(c.logged).size();
    TidyDevice device(c.device_name);
    c.spoil(device);
    const std::string file_before = file_text(device.dir / "settings.json");
    speaker_tidy::run_pass(device.db, device.settings_file, device.settings);
    EXPECT_EQ(log.matching(c.logged).size(), before + 1) << c.name;
    EXPECT_FALSE(device.settings.value.speakers_tidied_v1) << c.name;
    EXPECT_EQ(file_text(device.dir / "settings.json"), file_before) << c.name;
  }
}

}  // namespace speaker_tidy_test
}  // namespace corvane
