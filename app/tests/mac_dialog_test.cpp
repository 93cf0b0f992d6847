// The native panels' exchange between a worker and the main thread, over a
// scripted panel layer whose main thread is a thread of the test: answers,
// the refusals and their texts, a main thread busy past the start limit, and
// how requests and extension lists are built.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "app_test_support.hpp"
#include "corvane/desktop/mac_dialog.hpp"
#include "scripted_panels.hpp"
#include "run_within.hpp"

namespace corvane {
namespace mac_dialog_test {

using namespace std::chrono_literals;
using mac_dialog::AnswerPanel;
using mac_dialog::PanelAnswer;
using mac_dialog::Refused;
using testing::RecordingApp;
using testing::ScriptedPanels;

struct PanelApp {
  RecordingApp app;
  std::shared_ptr<ScriptedPanels> panels = std::make_shared<ScriptedPanels>();
  PanelApp() { app.states().manage<mac_dialog::PanelLayer>(panels); }
};

TEST(NativePanels, ThePersonsAnswerComesBackToTheWorker) {
  struct Case {
    const char* name;
    std::function<void(AnswerPanel)> person;
    qarn_support::Result<std::vector<std::string>, Refused> opened;
    qarn_support::Result<std::optional<std::string>, Refused> saved;
  };
  const Refused unexpected{.kind = Refused::Kind::UnexpectedResponse, .response = -5};
  const Refused no_answer{.kind = Refused::Kind::NoAnswer};
  const Case cases[] = {
      {"cancel", [](AnswerPanel a) { a({0, {}}); }, std::vector<std::string>{}, std::optional<std::string>{}},
      {"confirm", [](AnswerPanel a) { a({1, {"/x/a.wav", "/x/b.wav"}}); },
       std::vector<std::string>{"/x/a.wav", "/x/b.wav"}, std::optional<std::string>{"/x/a.wav"}},
      {"confirm without a path", [](AnswerPanel a) { a({1, {}}); }, std::vector<std::string>{},
       std::optional<std::string>{}},
      {"answered twice", [](AnswerPanel a) {
         a({1, {"/first"}});
         a({0, {}});
       },
       std::vector<std::string>{"/first"}, std::optional<std::string>{"/first"}},
      {"another response", [](AnswerPanel a) { a({-5, {}}); }, std::unexpected(unexpected),
       std::unexpected(unexpected)},
      {"closed unanswered", [](AnswerPanel) {}, std::unexpected(no_answer), std::unexpected(no_answer)},
      {"answered later from elsewhere", [](AnswerPanel a) {
         std::thread([a = std::move(a)] {
           std::this_thread::sleep_for(50ms);
           a({1, {"/later"}});
         }).detach();
       },
       std::vector<std::string>{"/later"}, std::optional<std::string>{"/later"}},
  };
  for (const auto& c : cases) {
    PanelApp shell;
    shell.panels->person = c.person;
    EXPECT_EQ(mac_dialog::open(shell.app, mac_dialog::Open{.title = "Import"}), c.opened) << c.name;
    EXPECT_EQ(mac_dialog::save(shell.app, mac_dialog::Save::of("Save", "pair.orvek", {})), c.saved) << c.name;
  }
  EXPECT_EQ(unexpected.text(), "the panel answered -5");
  EXPECT_EQ(no_answer.text(), "the panel closed without an answer");
}

TEST(NativePanels, TheMainThreadIsRefusedAtOnceAndWorkOffItIsRefusedToo) {
  PanelApp shell;
  std::promise<qarn_support::Result<std::vector<std::string>, Refused>> from_main;
  shell.panels->queue_on_main([&] { from_main.set_value(mac_dialog::open(shell.app, mac_dialog::Open{})); });
  auto refused = qarn_test::get_within(from_main.get_future(), "the main thread's answer");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "a panel cannot be awaited on the main thread");

  shell.panels->misplaced = true;
  auto misplaced = mac_dialog::open(shell.app, mac_dialog::Open{});
  ASSERT_FALSE(misplaced);
  EXPECT_EQ(misplaced.error().text(), "the panel work did not run on the main thread");
  shell.panels->settle();
  EXPECT_TRUE(shell.panels->shown_titles.empty());
}

TEST(NativePanels, AMainThreadBusyPastTheLimitShowsNoPanelLater) {
  PanelApp shell;
  shell.panels->queue_on_main([] { std::this_thread::sleep_for(400ms); });
  auto late = mac_dialog::open(shell.app, mac_dialog::Open{.title = "Late"}, 100ms);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text(), "the main thread did not show the panel in time");
  shell.panels->settle();
  EXPECT_TRUE(shell.panels->shown_titles.empty());

  // Work the main thread drops unrun ends the wait at once.
  shell.panels->drops_work = true;
  const auto asked = std::chrono::steady_clock::now();
  auto dropped = mac_dialog::open(shell.app, mac_dialog::Open{}, 10s);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().kind, Refused::Kind::NotShownInTime);
}

TEST(NativePanels, RequestsAndExtensionListsAreBuiltAsAsked) {
  const auto folder = mac_dialog::Open::folder("Notes folder", true);
  EXPECT_EQ(folder.prompt, "Choose");
  EXPECT_EQ(folder.pick, mac_dialog::Pick::Folder);
  EXPECT_TRUE(folder.can_create_folders);
  EXPECT_TRUE(folder.types.empty());
  EXPECT_EQ(mac_dialog::Open::folder("Import", false).with_prompt("Import").prompt, "Import");

  struct Case {
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {{" .MP3", "mp3", "Wav", "..wav", "m4a "}, {"mp3", "wav", "m4a"}},
      {{"", "  ", "...", " . "}, {}},
      {{". m4a", "ÄB", "Txt"}, {" m4a", "Äb", "txt"}},
  };
  for (const auto& c : cases) EXPECT_EQ(mac_dialog::file_types(c.in), c.out);
  EXPECT_EQ(mac_dialog::Save::of("Save", "pair", std::vector<std::string>{"ORVEK", ".orvek"}).types, std::vector<std::string>{"orvek"});
}

}  // namespace mac_dialog_test
}  // namespace corvane
