#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "lib/qarn-core/tests/pipeline_log_capture.hpp"
#include "qarn_agent/brain/folder/pass_data.hpp"
#include "qarn_agent/brain/schema.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/time/clock.hpp"
#include "temp_dir.hpp"

namespace qarn_agent::brain::folder {
namespace brain_folder_pass_data_test {

using qarn_core::pipeline::testing_support::LogCapture;
namespace repo = qarn_core::repo;

constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;

class NotesFolderPassData : public ::testing::Test {
 protected:
  void exec(std::string_view sql, qarn_core::Params params = {}) const {
    auto done = db_.with_conn([&](qarn_core::Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << sql << ": " << done.error().message();
  }
  std::string meeting(std::string_view status, std::optional<std::string> title, std::int64_t started_at) const {
    auto id = qarn_core::new_id();
    exec("INSERT INTO meetings (id, title, started_at, source, origin_device, status, created_at, updated_at) "
         "VALUES (?1, ?2, ?3, 'import', 'dev', ?4, 1, 1)",
         {id, title, started_at, status});
    return id;
  }
  std::string person(std::string_view name) const {
    auto id = qarn_core::new_id();
    exec("INSERT INTO people (id, name, color_idx, created_at, updated_at) VALUES (?1, ?2, 1, 1, 1)", {id, name});
    return id;
  }
  void speaker(const std::string& meeting_id, std::string_view key, std::string_view state,
               std::optional<std::string> person_id) const {
    exec("INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id, state) VALUES (?1, ?2, ?3, ?4)",
         {meeting_id, key, person_id, state});
  }
  void word(const std::string& meeting_id, int idx, std::int64_t start_ms, std::string_view key) const {
    exec("INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, speaker_key) "
         "VALUES (?1, 'mixed', ?2, ?3, ?3 + 10, 'w', ?4)",
         {meeting_id, idx, start_ms, key});
  }
  void summary_and_brief(const std::string& meeting_id, std::string_view summary_agent,
                         std::optional<std::string> brief_agent, std::string_view body) const {
    exec("UPDATE meetings SET summary_md = 'sum', summary_agent = ?2, topics = '[\"t\"]' WHERE id = ?1",
         {meeting_id, summary_agent});
    exec("INSERT INTO meeting_briefs (meeting_id, body, agent_name, created_at, updated_at) VALUES (?1, ?2, ?3, 1, 1)",
         {meeting_id, body, brief_agent});
  }

  qarn_test::TempDir dir_{"notes-pass-data"};
  qarn_core::Db db_ = [this] {
    auto db = qarn_core::Db::open(dir_ / "corvane.db");
    if (!db) std::abort();
    return std::move(*db);
  }();
  LogCapture log_;
};

TEST_F(NotesFolderPassData, MeetingsWithSpeakersBriefsAndTranscripts) {
  const auto recording = meeting("recording", "Live", 500);
  const auto ready = meeting("ready", "  Weekly \n sync ", 2000);
  const auto untitled = meeting("processing", "   ", 1000);
  const auto failed = meeting("failed", std::nullopt, 3000);
  const auto robin = person("Robin  Vale");
  const auto sam = person("Sam");

  // Ordinals follow the first words: sys:2, mic:0, sys:1; "you" has none.
  speaker(ready, "mic:0", "confirmed", robin);
  speaker(ready, "sys:1", "auto", robin);
  speaker(ready, "sys:2", "suggested", sam);
  speaker(ready, "you", "unknown", std::nullopt);
  word(ready, 0, 0, "sys:2");
  word(ready, 1, 100, "mic:0");
  word(ready, 2, 200, "sys:1");
  exec("INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) VALUES "
       "('t1', ?1, 'mixed', 'mic:0', 0, 5000, 'abc'), ('t2', ?1, 'mixed', 'sys:1', 5000, 9000, 'de')",
       {ready});

  schema::Brief brief;
  brief.tldr = "Agreed.";
  summary_and_brief(ready, " Orvek ", "orvek", schema::to_json_text(brief));
  summary_and_brief(failed, "Orvek", "Claude", schema::to_json_text(brief));
  summary_and_brief(untitled, "Orvek", "Orvek", "not json");

  const auto data = gather(db_);
  ASSERT_TRUE(data) << data.error().message();
  ASSERT_EQ(data->meetings.size(), 3u);
  EXPECT_EQ(data->meetings[0].meeting.id, untitled);
  EXPECT_EQ(data->meetings[1].meeting.id, ready);
  EXPECT_EQ(data->meetings[2].meeting.id, failed);
  EXPECT_TRUE(data->meeting_ids.contains(recording));
  EXPECT_EQ(data->meeting_ids.size(), 4u);

  const auto& r = data->meetings[1];
  EXPECT_EQ(r.title, "Weekly sync");
  EXPECT_EQ(r.date, summarize::date_local(2000));
  EXPECT_EQ(r.speakers, (std::vector<std::pair<std::string, std::string>>{
                            {"sys:2", "Speaker 1"}, {"mic:0", "Robin Vale"}, {"sys:1", "Robin Vale"}, {"you", "You"}}));
  EXPECT_EQ(r.attendees, std::vector<std::string>{robin});
  EXPECT_EQ(r.summary.summary_md, "sum");
  EXPECT_EQ(r.summary.topics, std::vector<std::string>{"t"});
  EXPECT_EQ(r.brief, brief);
  EXPECT_EQ(r.transcript, (TranscriptSize{2, 9000, 5}));

  EXPECT_EQ(data->meetings[0].title, "Untitled meeting");
  EXPECT_EQ(data->meetings[0].brief, std::nullopt);
  EXPECT_EQ(data->meetings[0].transcript, TranscriptSize{});
  EXPECT_TRUE(log_.contains(fmt::format("brain folder: the brief of {} could not be read: ", untitled)));
  EXPECT_EQ(data->meetings[2].title, "Untitled meeting");
  EXPECT_EQ(data->meetings[2].brief, std::nullopt);  // another agent's brief

  // A brief whose agent or the summary's agent is missing is left out too.
  exec("UPDATE meetings SET summary_agent = NULL WHERE id = ?1", {ready});
  const auto again = gather(db_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->meetings[1].brief, std::nullopt);
}

TEST_F(NotesFolderPassData, FollowUpsFactsAndCollectionPaths) {
  const auto robin = person("Robin");
  const auto now = qarn_core::now_ms();
  exec("INSERT INTO follow_ups (id, text, state, created_at, updated_at) VALUES "
       "('f-open', 'open', 'open', 1, 1), ('f-29', 'recent', 'done', 1, ?1), ('f-31', 'old', 'done', 1, ?2), "
       "('f-28', 'newer', 'done', 1, ?3), ('f-drop', 'dropped', 'dropped', 1, ?1)",
       {now - 29 * kDay, now - 31 * kDay, now - 28 * kDay});
  exec("INSERT INTO person_facts (id, person_id, text, state, created_at) VALUES "
       "('x1', ?1, 'kept', 'high', 1), ('x2', ?1, 'gone', 'retracted', 2)",
       {robin});

  std::string parent = "col_work";
  std::string deepest;
  for (int depth = 0; depth < 20; ++depth) {
    deepest = qarn_core::new_id();
    exec("INSERT INTO collections (id, name, parent_id, created_at) VALUES (?1, ?2, ?3, ?4)",
         {deepest, fmt::format("c{}", depth), parent, depth + 1});
    parent = deepest;
  }

  const auto data = gather(db_);
  ASSERT_TRUE(data) << data.error().message();
  ASSERT_EQ(data->open_follow_ups.size(), 1u);
  std::vector<std::string> done;
  for (const auto& f : data->done_follow_ups) done.push_back(f.id);
  EXPECT_EQ(done, (std::vector<std::string>{"f-28", "f-29"}));
  ASSERT_EQ(data->facts.at(robin).size(), 1u);
  EXPECT_EQ(data->facts.at(robin)[0].text, "kept");

  // Itself and its 16 nearest ancestors: c3 to c19.
  std::vector<std::string> names;
  for (int depth = 3; depth < 20; ++depth) names.push_back(fmt::format("c{}", depth));
  EXPECT_EQ(data->collection_paths.at(deepest), fmt::format("{}", fmt::join(names, "/")));
  EXPECT_EQ(data->collection_paths.at("col_work"), "Work");

  // A loop among parents ends; a missing parent ends the path.
  const std::vector<repo::Collection> loop = {{"a", "A", 0, "b", 0}, {"b", "B", 0, "a", 0}, {"c", "C", 0, "gone", 0}};
  const auto paths = collection_paths(loop);
  EXPECT_EQ(std::ranges::count(paths.at("a"), '/'), 16);
  EXPECT_TRUE(paths.at("a").ends_with("B/A"));
  EXPECT_EQ(paths.at("c"), "C");
}

}  // namespace brain_folder_pass_data_test
}  // namespace qarn_agent::brain::folder
