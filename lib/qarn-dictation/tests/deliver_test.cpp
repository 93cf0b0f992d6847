// Delivery's choices against a scripted desktop: when the text is only
// copied and which sentence says why, the clipboard kept and put back once,
// the remote-desktop clients.
#include "qarn_dictation/deliver.hpp"

#include <gtest/gtest.h>

#include <condition_variable>

namespace qarn_dictation::deliver {
namespace {

using settings::Output;

class ScriptedDesktop final : public Desktop {
 public:
  Focus focus_value{.app = "Zenity", .bundle_id = "zenity"};
  bool trusted_value = true;
  // How many modifier polls still see a key down.
  int held_polls = 0;
  bool set_fails = false;
  bool press_fails = false;
  std::optional<std::string> read_error;

  std::mutex mutex;
  std::string clipboard = "before";
  std::uint64_t change = 0;
  std::vector<bool> marks;
  int presses = 0;
  std::vector<std::chrono::milliseconds> slept;

  Focus focus() override { return focus_value; }
  bool trusted() override { return trusted_value; }
  bool modifiers_down() override { return held_polls-- > 0; }
  qarn_support::Result<std::uint64_t, std::string> set_text(std::string_view text, bool mark) override {
    std::lock_guard lock(mutex);
    if (set_fails) return std::unexpected(std::string("refused"));
    clipboard = text;
    marks.push_back(mark);
    return ++change;
  }
  qarn_support::Result<Snapshot, std::string> read_clipboard(std::size_t) override {
    std::lock_guard lock(mutex);
    if (read_error) return std::unexpected(*read_error);
    return Snapshot{{{{"UTF8_STRING", clipboard}}}};
  }
  qarn_support::Result<bool, std::string> put_back(const Snapshot& saved,
                                                   std::optional<std::uint64_t> expected) override {
    std::lock_guard lock(mutex);
    if (expected && *expected != change) return false;
    clipboard = saved.items.empty() ? "" : saved.items.front().front().second;
    ++change;
    return true;
  }
  qarn_support::Result<void, std::string> press_paste() override {
    if (press_fails) return std::unexpected(std::string("no keys"));
    ++presses;
    return {};
  }
  bool wait_fetched(std::uint64_t, std::chrono::milliseconds) override { return true; }
  // The put-back thread waits here until the test lets it go.
  void sleep_for(std::chrono::milliseconds duration) override {
    std::unique_lock lock(mutex);
    slept.push_back(duration);
    if (duration >= kPutBackDelay) released.wait(lock, [this] { return let_go; });
  }
  void let_put_back_run() {
    {
      std::lock_guard lock(mutex);
      let_go = true;
    }
    released.notify_all();
  }
  std::string text() {
    std::lock_guard lock(mutex);
    return clipboard;
  }

 private:
  std::condition_variable released;
  bool let_go = false;
};

TEST(DictationDelivery, CopiesInsteadOfPastingAndSaysWhy) {
  struct Case {
    std::string name;
    std::function<void(ScriptedDesktop&)> arrange;
    Output output;
    Used used;
    std::optional<std::string_view> message;
  };
  const std::vector<Case> cases = {
      {"copy asked", [](ScriptedDesktop& d) { d.focus_value.secure = true; }, Output::Copy, Used::Copy, std::nullopt},
      {"no typing", [](ScriptedDesktop& d) { d.trusted_value = false; }, Output::Paste, Used::Copy, kAllowTyping},
      {"grabbed", [](ScriptedDesktop& d) { d.focus_value.secure = true; }, Output::Paste, Used::Copy, kPasswordField},
      {"held", [](ScriptedDesktop& d) { d.held_polls = 1000; }, Output::Paste, Used::Copy, kKeysHeld},
      {"keys fail", [](ScriptedDesktop& d) { d.press_fails = true; }, Output::Paste, Used::Copy, kPasteFailed},
      {"no clipboard", [](ScriptedDesktop& d) { d.set_fails = true; }, Output::Copy, Used::None,
       kClipboardUnreachable},
  };
  for (const auto& c : cases) {
    auto desktop = std::make_shared<ScriptedDesktop>();
    c.arrange(*desktop);
    const Delivery delivery = deliver(desktop, "Hello world", c.output, true);
    EXPECT_EQ(delivery.used, c.used) << c.name;
    EXPECT_EQ(delivery.message, c.message) << c.name;
    EXPECT_EQ(delivery.app, std::optional<std::string>("Zenity")) << c.name;
    EXPECT_EQ(desktop->presses, 0) << c.name;
    if (c.used == Used::Copy) {
      EXPECT_EQ(desktop->text(), "Hello world") << c.name;
      // The copy itself is never marked.
      EXPECT_FALSE(desktop->marks.back()) << c.name;
    }
  }
}

TEST(DictationDelivery, WaitsForHeldKeysUpToOneAndAHalfSeconds) {
  auto desktop = std::make_shared<ScriptedDesktop>();
  desktop->held_polls = 149;
  const Delivery delivery = deliver(desktop, "Hello world", Output::Paste, false);
  EXPECT_EQ(delivery.used, Used::Paste);
  EXPECT_EQ(delivery.message, std::nullopt);
  EXPECT_EQ(desktop->slept.size(), 149u);
  EXPECT_EQ(desktop->presses, 1);
}

TEST(DictationDelivery, NothingHeardInspectsNothing) {
  auto desktop = std::make_shared<ScriptedDesktop>();
  const Delivery delivery = deliver(desktop, " \n ", Output::Paste, true);
  EXPECT_EQ(delivery.used, Used::None);
  EXPECT_EQ(delivery.message, kNothingHeard);
  EXPECT_EQ(delivery.app, std::nullopt);
  EXPECT_EQ(desktop->text(), "before");
}

TEST(DictationDelivery, PutsTheClipboardBackOnceUnlessTheUserChangedIt) {
  auto desktop = std::make_shared<ScriptedDesktop>();
  const Delivery first = deliver(desktop, "Hello world", Output::Paste, true);
  ASSERT_EQ(first.used, Used::Paste);
  EXPECT_EQ(desktop->marks, std::vector<bool>{true});
  EXPECT_EQ(desktop->text(), "Hello world");
  // The next delivery puts the first one's clipboard back before its own
  // snapshot.
  const Delivery second = deliver(desktop, "Second", Output::Paste, true);
  ASSERT_EQ(second.used, Used::Paste);
  second.restore->run();
  EXPECT_EQ(desktop->text(), "before");
  first.restore->run();  // already ran: changes nothing
  EXPECT_EQ(desktop->text(), "before");

  // The user copies something after the paste: it stays.
  deliver(desktop, "Third", Output::Paste, true);
  ASSERT_TRUE(desktop->set_text("the user's", false));
  flush_restore();
  EXPECT_EQ(desktop->text(), "the user's");
  desktop->let_put_back_run();
}

TEST(DictationDelivery, ATooLargeClipboardIsNotKept) {
  auto desktop = std::make_shared<ScriptedDesktop>();
  desktop->read_error = "the clipboard holds more than 67108864 bytes";
  const Delivery delivery = deliver(desktop, "Hello world", Output::Paste, true);
  EXPECT_EQ(delivery.used, Used::Paste);
  EXPECT_EQ(delivery.message, kClipboardTooLarge);
  EXPECT_EQ(delivery.restore, nullptr);
}

TEST(DictationDelivery, RemoteDesktopClientsByNameOrClass) {
  EXPECT_TRUE(is_remote_client("Screen SHARING", std::nullopt));
  EXPECT_TRUE(is_remote_client(std::nullopt, "com.microsoft.rdc.macos"));
  EXPECT_TRUE(is_remote_client("Vinagre", "com.utmapp.UTM"));
  EXPECT_FALSE(is_remote_client("Zenity", "zenity"));
  EXPECT_FALSE(is_remote_client(std::nullopt, std::nullopt));
  // Linux clients as the X focus reports them: (class, instance).
  const std::vector<std::pair<std::string, std::string>> linux_windows = {
      {"Org.remmina.Remmina", "org.remmina.Remmina"},  // Remmina 1.4
      {"Remmina", "remmina"},
      {"xfreerdp", "xfreerdp"},
      {"TigerVNC Viewer", "TigerVNC Viewer"},
      {"Vncviewer", "vncviewer"},
  };
  for (const auto& [window_class, instance] : linux_windows) {
    EXPECT_TRUE(is_remote_client(window_class, std::nullopt)) << window_class;
    EXPECT_TRUE(is_remote_client(std::nullopt, instance)) << instance;
  }
  for (const char* program : {"wlfreerdp", "xfreerdp3", "wlfreerdp3", "xtigervncviewer"})
    EXPECT_TRUE(is_remote_client(program, std::nullopt)) << program;
  EXPECT_FALSE(is_remote_client("Org.gnome.Terminal", "gnome-terminal-server"));

  auto desktop = std::make_shared<ScriptedDesktop>();
  desktop->focus_value.app = "screen sharing";
  ASSERT_EQ(deliver(desktop, "Hello world", Output::Paste, true).used, Used::Paste);
  EXPECT_EQ(desktop->marks, std::vector<bool>{false});
  desktop->let_put_back_run();
  flush_restore();
}

}  // namespace
}  // namespace qarn_dictation::deliver
