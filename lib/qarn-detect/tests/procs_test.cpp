#include <gtest/gtest.h>

#include "qarn_detect/mac.hpp"
#include "qarn_detect/procs.hpp"

namespace procs_test {

using qarn_detect::procs::MicProcess;
using qarn_detect::procs::MicUsers;

TEST(MicUsers, KeepsOneRecordPerPidTheOneThatSortsFirst) {
  MicUsers users({MicProcess{.pid = 9, .exe = "/usr/bin/zoom"},
                  MicProcess{.pid = 4, .bundle_id = "b", .exe = "/usr/bin/firefox"},
                  MicProcess{.pid = 4, .exe = "/usr/bin/firefox"}});
  ASSERT_EQ(users.processes().size(), 2u);
  // An absent identifier sorts before a present one.
  EXPECT_EQ(users.processes()[0], (MicProcess{.pid = 4, .exe = "/usr/bin/firefox"}));
  EXPECT_EQ(users.processes()[1].pid, 9);
}

TEST(MicUsers, CountsAsInUseOnlyWhenSomebodyElseCaptures) {
  EXPECT_FALSE(MicUsers({MicProcess{.pid = 77}}).any_in_use(77));
  EXPECT_TRUE(MicUsers({MicProcess{.pid = 77}, MicProcess{.pid = 78}}).any_in_use(77));
  EXPECT_TRUE(MicUsers({MicProcess{.pid = -1}}).any_in_use(-1));
  EXPECT_FALSE(MicUsers().any_in_use(77));
}

TEST(MicProcess, GivesPackageIdBeforeSoundServerIdAndTheExecutableName) {
  MicProcess p{.pid = 1, .bundle_id = "Firefox", .exe = "/app/lib/firefox/firefox", .app_bundle_id = "org.mozilla.firefox"};
  EXPECT_EQ(p.bundle_ids(), (std::vector<std::string_view>{"org.mozilla.firefox", "Firefox"}));
  EXPECT_EQ(p.exe_name(), "firefox");
  EXPECT_EQ((MicProcess{.pid = 1, .exe = "/usr/bin/"}).exe_name(), std::nullopt);
  EXPECT_EQ((MicProcess{.pid = 1}).exe_name(), std::nullopt);
}

TEST(MicProcess, RecognisesWebKitHelpersByIdentifierOrExecutable) {
  EXPECT_TRUE((MicProcess{.pid = 1, .bundle_id = "com.apple.WebKit.GPU"}).is_webkit());
  EXPECT_TRUE((MicProcess{.pid = 1, .bundle_id = "COM.APPLE.WEBKIT.GPU"}).is_webkit());
  EXPECT_TRUE((MicProcess{.pid = 1, .exe = "/System/x/com.apple.WebKit.WebContent"}).is_webkit());
  EXPECT_FALSE((MicProcess{.pid = 1, .bundle_id = "com.apple.WebKitX"}).is_webkit());
  EXPECT_FALSE((MicProcess{.pid = 1, .bundle_id = "com.apple.WebKit."}).is_webkit());
  EXPECT_FALSE((MicProcess{.pid = 1, .exe = "/x/com.apple.webkit.WebContent"}).is_webkit());
}

TEST(OuterApp, GivesTheOutermostBundle) {
  using qarn_detect::mac::outer_app;
  EXPECT_EQ(outer_app("/Applications/Google Chrome.app/Contents/Frameworks/Helpers/Google Chrome "
                      "Helper.app/Contents/MacOS/Google Chrome Helper"),
            "/Applications/Google Chrome.app");
  EXPECT_EQ(outer_app("/Applications/Zoom.APP/Contents/MacOS/zoom"), "/Applications/Zoom.APP");
  EXPECT_EQ(outer_app("/usr/bin/zoom"), std::nullopt);
  EXPECT_EQ(outer_app("/Applications/.app/Contents/MacOS/x"), std::nullopt);
}

}  // namespace procs_test
