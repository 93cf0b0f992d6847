// Marks of the running recording from the page and from the mark chord:
// what is stored and sent, the identifiers the commands accept, and the
// chord's press and release.
#include <gtest/gtest.h>

#include "corvane/detect/mark_hotkey.hpp"
#include "corvane/detect/marks.hpp"
#include "detect_test_support.hpp"
#include "qarn_support/text.hpp"

namespace detect_marks_test {

using corvane::testing::DetectShell;
using corvane::testing::MemoryLog;
using nlohmann::json;
namespace marks = corvane::detect::marks;

constexpr std::string_view kNotUnderstood = "That request could not be understood.";

bool soon(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(DetectMarks, MarkTheRunningRecordingListAndDeleteThem) {
  DetectShell shell;
  EXPECT_EQ(shell.refusal("mark_moment"), "Nothing is recording.");
  const std::string meeting = shell.start_recording();
  shell.rig.backend->capture->elapsed = 4'200;

  auto plain = shell.call("mark_moment", R"({"note":"   "})");
  ASSERT_TRUE(plain["ok"]) << plain;
  EXPECT_EQ(plain["value"]["kind"], "mark");
  EXPECT_EQ(plain["value"]["text"], nullptr);
  EXPECT_EQ(plain["value"]["meetingId"], meeting);
  EXPECT_EQ(plain["value"]["atMs"], 4'200);
  shell.rig.backend->capture->elapsed = 9'000;
  auto note = shell.call("mark_moment", R"({"note":"  the budget  "})");
  EXPECT_EQ(note["value"]["kind"], "note");
  EXPECT_EQ(note["value"]["text"], "the budget");

  const auto marked = shell.sent(marks::kMarkedEvent);
  ASSERT_EQ(marked.size(), 2u);
  EXPECT_EQ(json::parse(marked[0]), plain["value"]);
  std::vector<std::string> keys;
  const auto second = nlohmann::ordered_json::parse(marked[1]);
  for (const auto& [key, value] : second.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "meetingId", "atMs", "kind", "text", "createdAt"}));

  // Lower case with spaces around is the same identifier.
  std::string lower = qarn_support::ascii_lower(meeting);
  auto listed = shell.call("list_marks", json{{"meetingId", "  " + lower + " "}}.dump());
  EXPECT_EQ(listed["value"], json::array({plain["value"], note["value"]}));

  const std::string id = plain["value"]["id"];
  for (const std::string& bad : {id.substr(1), id + "0", "8" + id.substr(1), id.substr(0, 25) + "U"})
    EXPECT_EQ(shell.refusal("delete_mark", json{{"id", bad}}.dump()), kNotUnderstood) << bad;
  EXPECT_EQ(shell.call("delete_mark", json{{"id", id}}.dump()), json({{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(shell.refusal("delete_mark", json{{"id", id}}.dump()), "That mark no longer exists.");
  EXPECT_EQ(shell.call("list_marks", json{{"meetingId", meeting}}.dump())["value"].size(), 1u);
}

TEST(DetectMarkChord, APressMarksOnceAndNothingRecordingOnlyLogs) {
  auto& log = MemoryLog::install();
  DetectShell shell;
  const auto chord = corvane::hotkey::parse("Ctrl+Alt+Shift+M");
  ASSERT_TRUE(chord);
  EXPECT_FALSE(corvane::detect::hotkey::handle(shell.app, *corvane::hotkey::parse("Ctrl+Alt+Shift+N"), false));

  EXPECT_TRUE(corvane::detect::hotkey::handle(shell.app, *chord, false));
  EXPECT_TRUE(soon([&] { return !log.matching("Ctrl+Alt+Shift+M with nothing recording").empty(); }));
  EXPECT_TRUE(shell.sent("app://error").empty());

  const std::string meeting = shell.start_recording();
  EXPECT_TRUE(corvane::detect::hotkey::handle(shell.app, *chord, false));
  EXPECT_TRUE(corvane::detect::hotkey::handle(shell.app, *chord, true));
  EXPECT_TRUE(soon([&] { return shell.sent(marks::kMarkedEvent).size() == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(shell.sent(marks::kMarkedEvent).size(), 1u) << "the release marks nothing";
  EXPECT_EQ(shell.call("list_marks", json{{"meetingId", meeting}}.dump())["value"].size(), 1u);
  EXPECT_EQ(log.matching("with nothing recording").size(), 1u);
}

}  // namespace detect_marks_test
