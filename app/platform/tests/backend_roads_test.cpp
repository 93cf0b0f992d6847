// The back end of the real program end to end: the real `corvane` and
// `corvane-engine` on synthetic speech models and espeak-ng speech, under
// Xvfb with a session bus, a private sound server and, for sleep, a mock
// logind. backend_session.sh drives each road; the tests prepare the library
// and read what it holds afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "desktop_sandbox.hpp"
#include "sqlite_shell.hpp"
#include <nlohmann/json.hpp>

#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/settings/settings.hpp"
#include "synth_speech.hpp"
#include "test_paths.hpp"

namespace corvane::testing {
namespace {

using ::testing::HasSubstr;
using namespace qarn_core;

class Roads : public ::testing::Test {
 protected:
  void SetUp() override {
    auto generated = qarn_test::generate_synth_models(box_.root() / "synth");
    ASSERT_TRUE(generated) << generated.error();
    auto installed = qarn_test::install_synth_models(box_.data() / "models", box_.root() / "synth");
    ASSERT_TRUE(installed) << installed.error();
  }

  // Runs one road of the session script; what went wrong is in "problems".
  void drive(const std::string& road, int seconds = 280) { box_.drive_road(road, seconds); }

  std::string log() const { return file_text(box_.data() / "logs" / "app.log"); }

  Db library() const {
    auto db = Db::open(box_.data() / "corvane.db");
    EXPECT_TRUE(db.has_value());
    return std::move(*db);
  }

  // A meeting left "processing" by an earlier run, its folder holding `files`.
  std::string unfinished_meeting(std::int64_t started_at, const std::vector<std::pair<std::string, fs::path>>& files) {
    Db db = library();
    repo::MeetingRepo meetings(db);
    auto meeting = meetings.create(repo::NewMeeting{"Call", started_at, repo::Source::zoom, "test box"});
    EXPECT_TRUE(meeting.has_value());
    EXPECT_TRUE(meetings.set_status(meeting->id, repo::Status::processing, std::nullopt).has_value());
    const fs::path folder = box_.data() / "meetings" / meeting->id;
    fs::create_directories(folder);
    for (const auto& [name, from] : files) fs::copy_file(from, folder / name);
    return meeting->id;
  }

  repo::Meeting meeting(const std::string& id) const {
    Db db = library();
    auto found = repo::MeetingRepo(db).get(id);
    EXPECT_TRUE(found.has_value() && found->has_value()) << id;
    return found && *found ? **found : repo::Meeting{};
  }

  // The only meeting the library holds.
  repo::Meeting only_meeting() const {
    Db db = library();
    auto all = repo::MeetingRepo(db).list_by_status(
        {repo::Status::recording, repo::Status::processing, repo::Status::ready, repo::Status::failed});
    EXPECT_TRUE(all.has_value() && all->size() == 1u);
    return all && all->size() == 1u ? all->front() : repo::Meeting{};
  }

  // A ready meeting: words of both tracks, turns, FLAC tracks and no WAV
  // left; a word of it is found through the search index by the sqlite3
  // shell, as any other program reading the library would.
  void expect_transcribed(const std::string& id) {
    const repo::Meeting m = meeting(id);
    EXPECT_EQ(m.status, repo::Status::ready) << m.error.value_or("") << log();
    Db db = library();
    auto words = repo::TranscriptRepo(db).words(id).value_or(std::vector<repo::WordRow>{});
    auto turns = repo::TranscriptRepo(db).turns(id).value_or(std::vector<repo::Turn>{});
    auto tracks = repo::TrackRepo(db).for_meeting(id).value_or(std::vector<repo::Track>{});
    std::set<repo::TrackKind> spoken;
    for (const auto& w : words) spoken.insert(w.track_kind);
    EXPECT_EQ(spoken, (std::set<repo::TrackKind>{repo::TrackKind::Mic, repo::TrackKind::System}));
    EXPECT_FALSE(turns.empty());
    ASSERT_EQ(tracks.size(), 2u);
    for (const auto& t : tracks) {
      EXPECT_THAT(t.file, ::testing::EndsWith(".flac"));
      EXPECT_EQ(t.sample_rate, 16000);
    }
    for (const auto& entry : fs::directory_iterator(box_.data() / "meetings" / id))
      EXPECT_NE(entry.path().extension(), ".wav") << entry.path();

    // A whole word of plain letters and digits, so that the index holds it
    // as one token.
    std::smatch token;
    std::string text = " ";
    for (const auto& t : turns) text += t.text + " ";
    ASSERT_TRUE(std::regex_search(text, token, std::regex("\\s([A-Za-z0-9]{2,})(?=\\s)"))) << text;
    const fs::path answer = box_.out() / "fts.txt";
    box_.run("{ " + qarn_test::sqlite3_command() + " '" + (box_.data() / "corvane.db").string() +
             "' \"SELECT count(*) FROM transcript_fts WHERE transcript_fts MATCH '\\\"" + token.str(1) +
             "\\\"' AND meeting_id = '" + id + "'\" > '" + answer.string() + "'; }");
    EXPECT_GE(std::atoi(file_text(answer).c_str()), 1) << token.str(1);
  }

  Sandbox box_;
};

TEST_F(Roads, UnfinishedMeetingsAreResumedOneAfterAnotherAtStart) {
  qarn_test::Sounds sounds(box_.root());
  const fs::path you = sounds.speak("you", "en-us", "The quick brown fox jumps over the lazy dog.", "pad 1 1");
  const fs::path others =
      sounds.speak("others", "en+f3", "Hello there, this is the second speaker talking about the weather.", "pad 1 1");
  ASSERT_TRUE(sounds.made()) << sounds.made().error();
  std::ofstream(box_.root() / "broken.wav") << "this is not audio";

  const std::string spoken = unfinished_meeting(1'000'000, {{"mic.wav", you}, {"system.wav", others}});
  const std::string broken = unfinished_meeting(2'000'000, {{"mic.wav", box_.root() / "broken.wav"}});
  drive("resume");

  const std::string text = log();
  const auto first = text.find("resuming meeting " + spoken);
  const auto second = text.find("resuming meeting " + broken);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_THAT(text, HasSubstr("meeting " + broken + ": resume failed: "));
  EXPECT_THAT(text, HasSubstr("resumed 2 meeting(s)"));
  EXPECT_EQ(file_text(box_.out() / "exit.rc"), "0\n");
  expect_transcribed(spoken);
  EXPECT_EQ(meeting(broken).status, repo::Status::failed);
}

TEST_F(Roads, ARecordingStartedAndStoppedFromThePageIsTranscribed) {
  drive("record");
  const repo::Meeting m = only_meeting();
  ASSERT_FALSE(m.id.empty());
  expect_transcribed(m.id);
  EXPECT_GT(m.duration_ms.value_or(0), 4000);
  EXPECT_EQ(file_text(box_.out() / "exit.rc"), "0\n");
}

TEST_F(Roads, SigtermWhileRecordingQuitsTheNormalWayAndTheNextStartFinishesTheMeeting) {
  drive("sigterm");
  EXPECT_EQ(file_text(box_.out() / "exit.rc"), "0\n");
  const std::string text = log();
  EXPECT_THAT(text, HasSubstr("SIGTERM: quitting the normal way"));
  EXPECT_THAT(text, HasSubstr("SIGTERM again: already quitting"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("stop on quit")));

  const repo::Meeting stopped = only_meeting();
  ASSERT_FALSE(stopped.id.empty());
  EXPECT_TRUE(stopped.ended_at.has_value());
  EXPECT_GT(stopped.duration_ms.value_or(0), 4000);
  const fs::path folder = box_.data() / "meetings" / stopped.id;
  EXPECT_TRUE(fs::exists(folder / "mic.wav") || fs::exists(folder / "mic.flac"));
  EXPECT_TRUE(fs::exists(folder / "system.wav") || fs::exists(folder / "system.flac"));

  drive("resume");
  EXPECT_THAT(log(), HasSubstr("resuming meeting " + stopped.id));
  expect_transcribed(stopped.id);
}

TEST_F(Roads, SleepStopsTheRecordingAndThePageSaysWhy) {
  drive("sleep");
  EXPECT_THAT(log(), HasSubstr("system sleep: Linux is going to sleep"));
  EXPECT_THAT(file_text(box_.out() / "page.txt"),
              HasSubstr("The recording stopped because the computer went to sleep. What was recorded is being "
                        "transcribed."));
  const repo::Meeting m = only_meeting();
  EXPECT_TRUE(m.ended_at.has_value());
  EXPECT_EQ(m.status, repo::Status::ready) << m.error.value_or("");
}

// A meeting the program finishes is handed to the agent its collection's
// top level names, a profile saved in settings.json that runs on this laptop,
// as any program reading the library sees it.
TEST_F(Roads, AFinishedMeetingIsHandedToTheAgentItsCollectionNames) {
  qarn_test::Sounds sounds(box_.root());
  const fs::path you = sounds.speak("you", "en-us", "Please send the contract to the client.", "pad 1 1");
  const fs::path others = sounds.speak("others", "en+f3", "I will do that before noon.", "pad 1 1");
  ASSERT_TRUE(sounds.made()) << sounds.made().error();
  auto saved = settings::Settings::first_run("Road box", settings::DeviceClass::Laptop);
  saved.agents.push_back({.name = "Claude Code", .engine = agent_profile::ClaudeCli{}});
  ASSERT_TRUE(saved.save(box_.data() / "settings.json"));
  const std::string id = unfinished_meeting(1'000'000, {{"mic.wav", you}, {"system.wav", others}});
  {
    Db db = library();
    repo::CollectionRepo collections(db);
    auto clients = collections.create_child("col_work", "Clients");
    ASSERT_TRUE(clients) << clients.error().debug();
    ASSERT_TRUE(collections.set_agent_name("col_work", std::string("claude code")));
    ASSERT_TRUE(repo::MeetingRepo(db).set_collection(id, clients->id));
  }
  drive("handoff");
  EXPECT_EQ(meeting(id).status, repo::Status::ready) << log();

  const fs::path answer = box_.out() / "jobs.txt";
  const std::string db = (box_.data() / "corvane.db").string();
  box_.run("{ sqlite3 '" + db + "' \"SELECT kind, agent_name, executor FROM handoff_jobs WHERE meeting_id = '" + id +
           "'\" > '" + answer.string() + "'; sqlite3 '" + db + "' 'SELECT count(*) FROM handoff_due' >> '" +
           answer.string() + "'; }");
  EXPECT_EQ(file_text(answer), "handoff|claude code|laptop\n0\n");
}

// An agent picks up the hand-off of a meeting the real pipeline made from two
// voices and works through it as the handle_handoffs prompt says, through
// corvane mcp; the library then holds the finished job, the agent's run and
// its receipts, and recent_activity lists them in time order.
TEST_F(Roads, AnAgentFinishesTheHandOffOfAMeetingThePipelineMade) {
  qarn_test::Sounds sounds(box_.root());
  const fs::path you = sounds.speak("you", "en-us", "Let us agree the budget for the spring launch today.", "pad 1 1");
  const fs::path others = sounds.speak("others", "en+f3", "Fine, I will send the numbers by Friday.", "pad 1 1");
  ASSERT_TRUE(sounds.made()) << sounds.made().error();
  const std::string id = unfinished_meeting(1'000'000, {{"mic.wav", you}, {"system.wav", others}});
  // The program would hand the finished meeting to the default collection's
  // agent itself; here the agent's job is filed by the test alone.
  {
    Db db = library();
    ASSERT_TRUE(db.with_conn([](Conn& conn) { return conn.exec_script("UPDATE collections SET agent_name = NULL"); }));
  }
  drive("resume");
  expect_transcribed(id);

  std::string job_id;
  {
    Db db = library();
    auto job = repo::HandoffRepo(db).create_once(
        repo::NewHandoffJob{id, repo::HandoffKind::handoff, "Claude Code", repo::Executor::laptop, std::nullopt},
        "handoff:" + id);
    ASSERT_TRUE(job.has_value()) << job.error().debug();
    job_id = job->job.id;
    ASSERT_TRUE(job->created) << "the program filed the hand-off itself: " << job->job.state.text();
    ASSERT_TRUE(repo::HandoffRepo(db).mark_ready(job_id, 1).has_value());
  }

  static const fs::path script = qarn_test::source_dir() / "app" / "tests" / "mcp_client" / "handle_handoff_once.mjs";
  const fs::path answer = box_.out() / "agent.json";
  ASSERT_EQ(box_.run("{ node '" + script.string() + "' '" + kCorvane.string() + "' '" + box_.data().string() +
                     "' 'Claude Code' > '" + answer.string() + "'; }"),
            0)
      << file_text(answer) << file_text(box_.out() / "run.log");
  const auto did = nlohmann::json::parse(file_text(answer));
  EXPECT_EQ(did["named"].size(), 5u) << did.dump();
  ASSERT_EQ(did["handled"].size(), 1u) << did.dump();
  EXPECT_EQ(did["handled"][0]["job"], job_id);
  EXPECT_EQ(did["handled"][0]["meeting"], id);

  Db db = library();
  auto job = repo::HandoffRepo(db).get(job_id);
  ASSERT_TRUE(job.has_value() && job->has_value());
  EXPECT_EQ((*job)->state, repo::HandoffState::done);
  EXPECT_EQ((*job)->completed_by, "Claude Code");
  const fs::path rows = box_.out() / "rows.txt";
  box_.run("{ sqlite3 '" + (box_.data() / "corvane.db").string() +
           "' \"SELECT engine || ' ' || status FROM agent_runs WHERE job_id = '" + job_id +
           "'; SELECT kind || ' ' || ref FROM agent_actions WHERE meeting_id = '" + id +
           "' ORDER BY created_at, id\" > '" + rows.string() + "'; }");
  EXPECT_EQ(file_text(rows), "pull ok\ntodo T-1\nother job:" + job_id + "\n");

  std::vector<std::string> kinds;
  std::vector<std::string> times;
  for (const auto& event : did["events"]) {
    kinds.push_back(event["kind"].get<std::string>() + " " + event["what"].get<std::string>());
    times.push_back(event["at"].get<std::string>());
  }
  EXPECT_THAT(kinds, ::testing::UnorderedElementsAre("action todo", "action other", "handoff done"));
  // The job is listed at its creation when that falls inside the agent's
  // one-second window, else at its completion: only the actions' order is
  // fixed.
  EXPECT_LT(std::ranges::find(kinds, "action todo"), std::ranges::find(kinds, "action other")) << did.dump();
  EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << did.dump();
}

}  // namespace
}  // namespace corvane::testing
