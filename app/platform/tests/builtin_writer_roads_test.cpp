// The built-in agent's brief writer in the real program: the page points
// the built-in agent at the fake-llm program as a "compatible" source and
// asks for a finished meeting's summary; the hand-off executor runs the
// built-in writer, the library holds the brief with the meeting's summary
// rendered from it, and the page reads the brief back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop_sandbox.hpp"
#include "qarn_agent/brain/markdown.hpp"
#include "qarn_agent/brain/schema.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/settings/settings.hpp"

namespace corvane::testing {
namespace builtin_writer_roads_test {

using namespace qarn_core;

// A finished meeting of two turns, ready to be summarized; gives its id.
std::string finished_meeting(const fs::path& library) {
  auto db = Db::open(library / "corvane.db");
  EXPECT_TRUE(db) << db.error().debug();
  if (!db) return {};
  // No collection hands its meetings to an agent on its own.
  EXPECT_TRUE(db->with_conn([](Conn& conn) { return conn.exec_script("UPDATE collections SET agent_name = NULL"); }));
  const repo::MeetingRepo meetings(*db);
  auto meeting = meetings.create({.title = "Call", .started_at = 1'000'000, .origin_device = "Road box"});
  EXPECT_TRUE(meeting) << meeting.error().debug();
  if (!meeting) return {};
  const std::vector<repo::Turn> turns = {
      {.id = new_id(), .speaker_key = "S1", .start_ms = 0, .end_ms = 4'000, .text = "Let us plan the third quarter."},
      {.id = new_id(), .speaker_key = "S2", .start_ms = 5'000, .end_ms = 9'000, .text = "I send the deck by Friday."}};
  const std::vector<repo::WordRow> words = {
      {.idx = 0, .start_ms = 0, .end_ms = 4'000, .text = "plan", .speaker_key = "S1"},
      {.idx = 1, .start_ms = 5'000, .end_ms = 9'000, .text = "deck", .speaker_key = "S2"}};
  auto written = repo::TranscriptRepo(*db).replace(meeting->id, words, turns);
  EXPECT_TRUE(written) << written.error().debug();
  EXPECT_TRUE(meetings.set_status(meeting->id, repo::Status::ready, std::nullopt));
  return meeting->id;
}

// fake-llm's one reply: the model calls submit_summary with this brief.
nlohmann::json submitted_summary() {
  const nlohmann::json brief = {{"title", "Q3 planning"},
                                {"tldr", "The team plans the third quarter."},
                                {"people", nlohmann::json::array()},
                                {"action_items", {{{"text", "Send the deck"}, {"due", "Friday"}}}}};
  const nlohmann::json call = {{"id", "call_1"},
                               {"type", "function"},
                               {"function", {{"name", "submit_summary"}, {"arguments", brief.dump()}}}};
  const nlohmann::json message = {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", {call}}};
  return nlohmann::json::array(
      {{{"status", 200}, {"body", {{"choices", {{{"message", message}, {"finish_reason", "tool_calls"}}}}}}}});
}

TEST(BuiltinWriterRoads, ThePageSetsACompatibleSourceAndTheExecutorWritesTheBrief) {
  Sandbox box;
  auto saved = settings::Settings::first_run("Road box", settings::DeviceClass::Laptop);
  ASSERT_TRUE(saved.save(box.data() / "settings.json"));
  const std::string meeting_id = finished_meeting(box.data());
  ASSERT_FALSE(meeting_id.empty());
  std::ofstream(box.out() / "llm_script.json") << submitted_summary().dump();

  static const fs::path script = qarn_test::source_dir() / "app" / "platform" / "tests" / "builtin_writer_session.sh";
  EXPECT_EQ(box.run_in_session(script.string() + " " + kCorvane.string() + " " + qarn_test::from_test_program(QARN_FAKE_LLM).string() +
                                   " " + box.out().string() + " " + meeting_id,
                               300),
            0)
      << file_text(box.out() / "run.log");
  EXPECT_EQ(file_text(box.out() / "problems"), "")
      << file_text(box.data() / "logs" / "app.log") << file_text(box.out() / "page.txt");

  const std::string db = (box.data() / "corvane.db").string();
  const auto select = [&](const std::string& query, const fs::path& into) {
    box.run("{ sqlite3 '" + db + "' \"" + query + "\" > '" + into.string() + "'; }");
    return file_text(into);
  };
  const std::string body =
      select("SELECT body FROM meeting_briefs WHERE meeting_id = '" + meeting_id + "'", box.out() / "brief.json");
  auto brief = qarn_agent::brain::schema::from_json_text(body);
  ASSERT_TRUE(brief) << body;
  EXPECT_EQ(brief->title, "Q3 planning");
  EXPECT_EQ(select("SELECT summary_md FROM meetings WHERE id = '" + meeting_id + "'", box.out() / "summary.md"),
            qarn_agent::brain::markdown::render_markdown(*brief) + "\n");
  const std::string jobs = "SELECT id FROM handoff_jobs WHERE meeting_id = '" + meeting_id + "'";
  EXPECT_EQ(select("SELECT state FROM handoff_jobs WHERE id IN (" + jobs +
                       "); SELECT engine, status FROM agent_runs WHERE job_id IN (" + jobs + ")",
                   box.out() / "jobs.txt"),
            "done\nlocal|ok\n");

  const std::string page = file_text(box.out() / "brief_page.txt");
  EXPECT_NE(page.find("Q3 planning"), std::string::npos) << page;
  EXPECT_NE(page.find("Send the deck"), std::string::npos) << page;
}

}  // namespace builtin_writer_roads_test
}  // namespace corvane::testing
