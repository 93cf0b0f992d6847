// The windows draw on the processor exactly when no GPU can draw them, or
// when the person asked Mesa for software drawing.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "../src/software_rendering.hpp"
#include "temp_dir.hpp"

namespace corvane::platform {
namespace {

TEST(SoftwareRendering, OnlyARenderNodeDrawsOnTheGpu) {
  struct Case {
    const char* machine;
    std::vector<const char*> devices;  // nullptr: no /dev/dri at all
    const char* always_software;
    bool software;
  };
  const Case cases[] = {
      {"no DRI folder", {nullptr}, nullptr, true},
      {"a display-only device", {"card0"}, nullptr, true},
      {"a GPU", {"card0", "renderD128"}, nullptr, false},
      {"a GPU, software asked for", {"card0", "renderD128"}, "1", true},
      {"a GPU, software asked for in words", {"renderD128"}, "True", true},
      {"a GPU, software turned off", {"renderD128"}, "0", false},
      {"a GPU, software turned off in words", {"renderD128"}, "false", false},
      {"a GPU, the variable empty", {"renderD128"}, "", false},
  };
  for (const Case& c : cases) {
    qarn_test::TempDir root;
    const auto dri = root.path() / "dri";
    if (c.devices.front() != nullptr) {
      std::filesystem::create_directories(dri);
      for (const char* device : c.devices) std::ofstream(dri / device).put('\0');
    }
    EXPECT_EQ(renders_in_software(dri, c.always_software), c.software) << c.machine;
  }
}

}  // namespace
}  // namespace corvane::platform
