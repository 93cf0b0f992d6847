// The window's search command finds the passages of the shared table of
// scripts, and the transcript kept aside from an import, as the page asks
// for them: every query of the table in one run of the harness.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "script_search_cases.hpp"

namespace corvane::commands {
namespace {

using nlohmann::json;

// Every meeting id the answer names, however its hits are grouped.
void meetings_named(const json& answer, std::set<std::string>& ids) {
  if (answer.is_object()) {
    if (auto id = answer.find("meetingId"); id != answer.end() && id->is_string()) ids.insert(id->get<std::string>());
    for (const auto& [key, value] : answer.items()) meetings_named(value, ids);
  } else if (answer.is_array()) {
    for (const auto& value : answer) meetings_named(value, ids);
  }
}

TEST(ScriptSearchCommand, EveryScriptAndTheTranscriptKeptAsideAreFound) {
  testing::TempDir dir;
  std::map<std::string, std::string> key_of;  // by meeting id
  {
    auto db = qarn_core::Db::open(dir.path() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    int n = 0;
    for (const auto& sentence : qarn_test::kScriptSentences) {
      const std::string id = fmt::format("01J0000000000000000000{:04}", ++n);
      ASSERT_TRUE(db->with_conn([&](qarn_core::Conn& conn) {
        return conn.execute("INSERT INTO meetings (id, title, started_at, source, origin_device, status) "
                            "VALUES (?1, 'Call', ?2, 'import', 'd', 'ready')",
                            {id, n});
      }));
      ASSERT_TRUE(qarn_core::repo::TranscriptRepo(*db).replace(
          id, {}, {{.id = sentence.key, .start_ms = 0, .end_ms = 1000, .text = sentence.text}}));
      key_of[id] = sentence.key;
    }
    // A meeting whose transcript came with its audio, kept aside until the
    // audio is transcribed; its passage is placed at its own moment.
    ASSERT_TRUE(db->with_conn([](qarn_core::Conn& conn) {
      return conn.exec_script(
          "INSERT INTO meetings (id, title, started_at, source, origin_device, status) "
          "VALUES ('01J00000000000000000009999', 'Imported', 9999, 'import', 'd', 'ready');"
          "INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text) "
          "VALUES ('01J00000000000000000009999', 0, 'Aki', 61000, 62000, '再来週の打ち合わせは延期です');");
    }));
    key_of["01J00000000000000000009999"] = "imported";
  }
  std::vector<std::string> steps;
  for (const auto& q : qarn_test::kScriptQueries) {
    steps.emplace_back("search");
    steps.push_back(json{{"q", q.query}}.dump());
  }
  steps.insert(steps.end(), {"search", R"({"q":"打ち合わせ 延期"})"});
  // A NUL pasted into the box parts words, as in the text indexed.
  steps.insert(steps.end(), {"search", R"({"q":"延期\u0000"})"});
  const auto run = testing::run_harness_steps(dir.path(), steps);
  ASSERT_EQ(run.status, 0) << ::testing::PrintToString(run.log);
  const auto answers = run.answers();
  ASSERT_EQ(answers.size(), std::size(qarn_test::kScriptQueries) + 2);
  auto found = [&](std::size_t i) {
    EXPECT_TRUE(answers[i].value("ok", false)) << answers[i].dump();
    std::set<std::string> ids, keys;
    meetings_named(answers[i]["value"], ids);
    for (const auto& id : ids) keys.insert(key_of[id]);
    return keys;
  };
  for (std::size_t i = 0; i < std::size(qarn_test::kScriptQueries); ++i) {
    const auto& q = qarn_test::kScriptQueries[i];
    const auto wanted = qarn_test::script_keys(q.finds);
    EXPECT_EQ(found(i), std::set<std::string>(wanted.begin(), wanted.end())) << q.query;
  }
  EXPECT_EQ(found(std::size(qarn_test::kScriptQueries)), std::set<std::string>{"imported"});
  EXPECT_EQ(answers[std::size(qarn_test::kScriptQueries)]["value"][0]["hits"][0]["startMs"], 61000)
      << answers[std::size(qarn_test::kScriptQueries)].dump();
  EXPECT_EQ(found(std::size(qarn_test::kScriptQueries) + 1), std::set<std::string>{"imported"});
}

}  // namespace
}  // namespace corvane::commands
