// The meeting views through cmd-harness: a library made by the test, the
// command run through the real command table, the answer checked as the page
// receives it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/core.h>

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <tuple>

#include "app_test_support.hpp"
#include "cmd_harness_run.hpp"
#include "corvane/commands/meetings.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace corvane::commands {
namespace {

using nlohmann::json;
using qarn_core::repo::TrackKind;
using testing::HarnessRun;
using testing::run_harness;
using testing::TempDir;

constexpr const char* kStandup = "01J00000000000000000000002";
constexpr const char* kFailed = "01J00000000000000000000001";
constexpr const char* kPairing = "01J00000000000000000000003";

qarn_core::repo::Turn turn_row(std::string id, TrackKind kind, std::optional<std::string> key, std::int64_t start,
                               std::int64_t end, std::string text) {
  return {std::move(id), kind, std::move(key), start, end, std::move(text)};
}

qarn_core::repo::WordRow word_row(TrackKind kind, std::int64_t idx, std::int64_t start, std::string text,
                                  std::optional<std::string> key) {
  return {kind, idx, start, start + 100, std::move(text), 0.9f, std::move(key)};
}

// Three meetings: a stand-up (two named speakers, one turn without a key, a
// summary), a failed meeting at the same start, and an older pairing session
// whose two speakers have no names.
class MeetingViews : public ::testing::Test {
 protected:
  void SetUp() override {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    ASSERT_TRUE(db->with_conn([](qarn_core::Conn& conn) {
      return conn.exec_script(R"sql(
        INSERT INTO people (id, name, color_idx, is_owner) VALUES ('P1', 'Ana', 0, 1), ('P2', 'Bo', 3, 0);
        INSERT INTO meetings (id, title, started_at, ended_at, duration_ms, source, origin_device, status, summary_md)
          VALUES ('01J00000000000000000000002', 'Standup', 1000, 5000, 4000, 'zoom', 'd', 'ready',
                  '# Notes' || char(10) || char(10) || '- [x] Ship it' || char(10));
        INSERT INTO meetings (id, started_at, source, origin_device, status, error)
          VALUES ('01J00000000000000000000001', 1000, 'browser', 'd', 'failed', 'The recording has no audio.');
        INSERT INTO meetings (id, title, started_at, source, origin_device, status)
          VALUES ('01J00000000000000000000003', 'Pairing', 500, 'in_person', 'd', 'ready');
        INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id, state) VALUES
          ('01J00000000000000000000002', 'mic:0', 'P1', 'owner'),
          ('01J00000000000000000000002', 'sys:1', 'P2', 'suggested');
        INSERT INTO questions (id, meeting_id, speaker_key, rank, state) VALUES
          ('Q1', '01J00000000000000000000002', 'sys:1', 1, 'open'),
          ('Q2', '01J00000000000000000000002', 'mic:9', 1, 'open');
        INSERT INTO follow_ups (id, meeting_id, text, state) VALUES ('F1', NULL, 'Send notes', 'open'),
          ('F2', NULL, 'Old', 'done');
        INSERT INTO track_blobs (meeting_id, file, blob_id, bytes, sha256, part_bytes, parts)
          VALUES ('01J00000000000000000000003', 'mix.flac', 'b1', 1, 'x', 1, 1);
      )sql");
    }));
    const qarn_core::repo::TranscriptRepo transcript(*db);
    ASSERT_TRUE(transcript.replace(kStandup,
                                   {word_row(TrackKind::Mic, 0, 0, "hello", "mic:0"),
                                    word_row(TrackKind::System, 0, 2000, "fine", "sys:1")},
                                   {turn_row("T1", TrackKind::Mic, "mic:0", 0, 1000, "hello there"),
                                    turn_row("T2", TrackKind::System, std::nullopt, 1000, 2000, "say hi"),
                                    turn_row("T3", TrackKind::System, "sys:1", 2000, 3000, "fine thanks")}));
    ASSERT_TRUE(transcript.replace(kPairing,
                                   {word_row(TrackKind::Mic, 0, 50, "so", "mic:5"),
                                    word_row(TrackKind::System, 0, 100, "right", "sys:2")},
                                   {turn_row("T4", TrackKind::System, "sys:2", 100, 900, "right"),
                                    turn_row("T5", TrackKind::Mic, "mic:5", 50, 90, "so")}));
  }

  // The answer line of a run that answered.
  json answered(std::string_view command, std::string_view args) {
    last_ = run_harness(dir_.path(), command, args);
    EXPECT_EQ(last_.status, 0) << ::testing::PrintToString(last_.lines);
    if (last_.lines.empty()) return json();
    auto line = json::parse(last_.lines.front());
    EXPECT_EQ(line.value("ok", false), true) << last_.lines.front();
    return line["value"];
  }

  std::string refused(std::string_view command, std::string_view args) {
    last_ = run_harness(dir_.path(), command, args);
    EXPECT_NE(last_.status, 0);
    if (last_.lines.empty()) return {};
    return json::parse(last_.lines.front()).value("error", "");
  }

  TempDir dir_;
  HarnessRun last_;
};

TEST_F(MeetingViews, ListMeetingsAnswersTheRowsAsThePageReadsThem) {
  auto run = run_harness(dir_.path(), "list_meetings", R"({"query":{"limit":2}})");
  ASSERT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 1u);
  EXPECT_EQ(run.lines[0],
            R"({"ok":true,"value":[)"
            R"({"id":"01J00000000000000000000002","title":"Standup","summary":"Ship it","startedAt":1000,)"
            R"("durationMs":4000,"endedAt":5000,"source":"zoom","collectionId":null,"status":"ready","error":null,)"
            R"("audioToTranscribe":false,"waitsForRoom":false,"roomNeeded":null,"beingDeleted":false,)"
            R"("speakers":[)"
            R"({"key":"mic:0","name":"You","colorIdx":0,"personId":"P1","state":"owner","isOwner":true},)"
            R"({"key":"unknown","name":"Unknown","colorIdx":null},)"
            R"({"key":"sys:1","name":"Speaker","colorIdx":null,"state":"suggested"}],"turns":[)"
            R"({"speakerKey":"mic:0","startMs":0,"endMs":1000},{"speakerKey":"unknown","startMs":1000,"endMs":2000},)"
            R"({"speakerKey":"sys:1","startMs":2000,"endMs":3000}]},)"
            R"({"id":"01J00000000000000000000001","title":null,"summary":null,"startedAt":1000,"durationMs":0,)"
            R"("endedAt":null,"source":"other","collectionId":null,"status":"failed",)"
            R"("error":"The recording has no audio.","audioToTranscribe":false,"waitsForRoom":false,"roomNeeded":null,)"
            R"("beingDeleted":false,"speakers":[],"turns":[]}]})");
}

TEST_F(MeetingViews, ListMeetingsReadsItsFilter) {
  auto ids = [](const json& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row["id"]);
    return out;
  };
  EXPECT_THAT(ids(answered("list_meetings", "{}")), ::testing::ElementsAre(kStandup, kFailed, kPairing));
  EXPECT_THAT(ids(answered("list_meetings", R"({"query":null})")), ::testing::SizeIs(3));
  EXPECT_THAT(ids(answered("list_meetings", R"({"query":{"since":600,"other":1}})")),
              ::testing::ElementsAre(kStandup, kFailed));
  EXPECT_THAT(ids(answered("list_meetings", R"({"query":{"since":1000,"until":1000}})")), ::testing::IsEmpty());
  EXPECT_THAT(ids(answered("list_meetings", R"({"query":[null,600,null,null]})")), ::testing::ElementsAre(kPairing));
  EXPECT_EQ(answered("list_meetings", R"({"query":[null,null,null,0]})"), json::array());
  EXPECT_EQ(ids(answered("list_meetings", R"({"query":{"limit":1}})")), std::vector<std::string>{kStandup});

  for (std::string_view bad : {R"({"query":{"limit":-1}})", R"({"query":{"limit":4294967296}})",
                               R"({"query":{"since":"1000"}})", R"({"query":{"limit":1,"limit":2}})",
                               R"({"query":[null,null,null]})", R"({"query":5})"}) {
    EXPECT_THAT(refused("list_meetings", bad), ::testing::HasSubstr("`query`")) << bad;
  }
}

TEST_F(MeetingViews, SearchFindsTurnsHoldingEveryWord) {
  auto found = answered("search", R"({"q":"say \"hi"})");
  EXPECT_EQ(found, json::parse(R"([{"meetingId":"01J00000000000000000000002","passages":1,"hits":[)"
                               R"({"meetingId":"01J00000000000000000000002","turnId":"T2",)"
                               R"("snippet":"\u0002say\u0003 \u0002hi\u0003","startMs":1000}]}])"));
  EXPECT_EQ(answered("search", R"({"q":"hello thanks"})"), json::array());
  EXPECT_EQ(answered("search", R"({"q":"hello there"})")[0]["hits"][0]["turnId"], "T1");
  EXPECT_EQ(answered("search", R"({"q":" \u3000 "})"), json::array());
  EXPECT_THAT(refused("search", "{}"), ::testing::HasSubstr("q"));
}

// A word said in every turn of one long meeting and a few times in two
// others: each meeting is found with its count, whatever the long one says.
class SearchAcrossMeetings : public ::testing::Test {
 protected:
  static constexpr const char* kLong = "01J00000000000000000000010";
  static constexpr const char* kShort = "01J00000000000000000000011";
  static constexpr const char* kOnce = "01J00000000000000000000012";
  static constexpr int kLongTurns = 120;

  void SetUp() override {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(db) << db.error().debug();
    ASSERT_TRUE(db->with_conn([](qarn_core::Conn& conn) {
      return conn.exec_script(R"sql(
        INSERT INTO meetings (id, title, started_at, source, origin_device, status) VALUES
          ('01J00000000000000000000010', 'Long', 3000, 'zoom', 'd', 'ready'),
          ('01J00000000000000000000011', 'Short', 2000, 'zoom', 'd', 'ready'),
          ('01J00000000000000000000012', 'Once', 1000, 'zoom', 'd', 'ready');
      )sql");
    }));
    const qarn_core::repo::TranscriptRepo transcript(*db);
    // Written in reverse, so the order said is not the order written.
    std::vector<qarn_core::repo::Turn> turns;
    for (int i = kLongTurns - 1; i >= 0; --i)
      turns.push_back(turn_row(fmt::format("L{:03}", i), TrackKind::Mic, "mic:0", i * 1000, i * 1000 + 900,
                               "rain rain rain on the roof again"));
    ASSERT_TRUE(transcript.replace(kLong, {}, turns));
    ASSERT_TRUE(transcript.replace(kShort, {},
                                   {turn_row("S2", TrackKind::Mic, "mic:0", 9000, 9500, "the rain stopped"),
                                    turn_row("S1", TrackKind::Mic, "mic:0", 100, 500, "it looks like rain today"),
                                    turn_row("S3", TrackKind::Mic, "mic:0", 600, 900, "明日は雨が降るそうです")}));
    ASSERT_TRUE(transcript.replace(kOnce, {}, {turn_row("O1", TrackKind::Mic, "mic:0", 0, 500, "rain, at last")}));
  }

  json answered(std::string_view args) {
    const auto run = run_harness(dir_.path(), "search", args);
    EXPECT_EQ(run.status, 0) << ::testing::PrintToString(run.lines);
    if (run.lines.empty()) return json();
    return json::parse(run.lines.front())["value"];
  }

  // meeting id, passages, the turn ids given.
  using Shown = std::tuple<std::string, int, std::vector<std::string>>;
  std::vector<Shown> shown(std::string_view args) {
    std::vector<Shown> out;
    for (const auto& meeting : answered(args)) {
      std::vector<std::string> turns;
      for (const auto& hit : meeting["hits"]) turns.push_back(hit["turnId"]);
      out.emplace_back(meeting["meetingId"], meeting["passages"], turns);
    }
    return out;
  }

  TempDir dir_;
};

TEST_F(SearchAcrossMeetings, ListsEveryMeetingWithItsCountAndItsFirstPassages) {
  const auto found = shown(R"({"q":"rain"})");
  // The long meeting's turns say it three times each: it ranks first.
  EXPECT_THAT(found, ::testing::ElementsAre(Shown{kLong, kLongTurns, {"L000", "L001", "L002"}},
                                            ::testing::_, ::testing::_));
  EXPECT_THAT(found, ::testing::Contains(Shown{kShort, 2, {"S1", "S2"}}));
  EXPECT_THAT(found, ::testing::Contains(Shown{kOnce, 1, {"O1"}}));
  EXPECT_EQ(answered(R"({"q":"rain"})")[0]["hits"][1]["startMs"], 1000);
  // A word inside text written without spaces is counted the same way.
  EXPECT_EQ(shown(R"({"q":"雨"})"), (std::vector<Shown>{{kShort, 1, {"S3"}}}));
}

TEST_F(SearchAcrossMeetings, ANextPageOfMeetingsAnswersOnlyTheMeetingsItNames) {
  const auto first = shown(R"({"q":"rain"})");
  ASSERT_EQ(first.size(), 3u);
  // The page names the rest of the first answer's list, in its order, the
  // best meeting's hit first; each comes with its own count and passages.
  const auto args = fmt::format(R"({{"q":"rain","meetingIds":["{}","{}"]}})", std::get<0>(first[1]),
                                std::get<0>(first[2]));
  const auto next = shown(args);
  ASSERT_EQ(next.size(), 2u);
  for (std::size_t i = 0; i < next.size(); ++i) {
    EXPECT_EQ(std::get<0>(next[i]), std::get<0>(first[i + 1]));
    EXPECT_EQ(std::get<1>(next[i]), std::get<1>(first[i + 1]));
  }
  EXPECT_THAT(next, ::testing::Contains(Shown{kShort, 2, {"S1", "S2"}}));
  EXPECT_THAT(next, ::testing::Contains(Shown{kOnce, 1, {"O1"}}));
  // A meeting named twice comes once; one without the words, or unknown, not at all.
  EXPECT_EQ(shown(fmt::format(R"({{"q":"rain","meetingIds":["{0}","{1}","{0}","01J00000000000000000000099"]}})",
                              kOnce, kLong)),
            (std::vector<Shown>{{kOnce, 1, {"O1"}}, {kLong, kLongTurns, {"L000", "L001", "L002"}}}));
  EXPECT_EQ(shown(fmt::format(R"({{"q":"snow","meetingIds":["{}"]}})", kLong)), std::vector<Shown>{});
  EXPECT_EQ(shown(R"({"q":"rain","meetingIds":[]})"), std::vector<Shown>{});
}

TEST_F(SearchAcrossMeetings, GivesMoreOfOneMeetingAPageAtATime) {
  struct Case {
    std::string args;
    std::vector<std::string> turns;  // empty: the meeting is not in the answer
  };
  const std::vector<Case> cases = {
      {R"({"q":"rain","meetingId":"01J00000000000000000000010","offset":3})",
       {"L003", "L004", "L005", "L006", "L007", "L008", "L009", "L010", "L011", "L012", "L013", "L014", "L015", "L016",
        "L017", "L018", "L019", "L020", "L021", "L022"}},
      {R"({"q":"rain","meetingId":"01J00000000000000000000010","offset":118})", {"L118", "L119"}},
      {R"({"q":"rain","meetingId":"01J00000000000000000000011"})", {"S1", "S2"}},
      {R"({"q":"rain","meetingId":"01J00000000000000000000011","offset":null})", {"S1", "S2"}},
  };
  for (const auto& c : cases) {
    const auto found = shown(c.args);
    ASSERT_EQ(found.size(), 1u) << c.args;
    EXPECT_EQ(std::get<2>(found[0]), c.turns) << c.args;
  }
  const auto past_the_end = shown(R"({"q":"rain","meetingId":"01J00000000000000000000010","offset":500})");
  EXPECT_EQ(past_the_end, (std::vector<Shown>{{kLong, kLongTurns, {}}}));
  EXPECT_EQ(answered(R"({"q":"rain","meetingId":"01J00000000000000000000099"})"), json::array());
  EXPECT_EQ(answered(R"({"q":"snow","meetingId":"01J00000000000000000000010"})"), json::array());

  for (std::string_view bad : {R"({"q":"rain","meetingId":"01J00000000000000000000010","offset":-1})",
                               R"({"q":"rain","meetingId":"01J00000000000000000000010","offset":4294967296})",
                               R"({"q":"rain","meetingId":"01J00000000000000000000010","offset":"3"})",
                               R"({"q":"rain","meetingId":7})", R"({"q":"rain","offset":3})",
                               R"({"q":"rain","meetingIds":"01J00000000000000000000010"})",
                               R"({"q":"rain","meetingId":"01J00000000000000000000010","meetingIds":[]})"}) {
    const auto run = run_harness(dir_.path(), "search", bad);
    EXPECT_NE(run.status, 0) << bad;
    ASSERT_FALSE(run.lines.empty()) << bad;
    EXPECT_THAT(json::parse(run.lines.front()).value("error", ""), ::testing::HasSubstr("search")) << bad;
  }
}

TEST_F(MeetingViews, SidebarCountsSkipAQuestionWhoseSpeakerSaidNothing) {
  EXPECT_EQ(answered("sidebar_counts", "{}"),
            json({{"needsYou", 1}, {"people", 2}, {"followUps", 1}, {"calendarToday", nullptr}}));
}

TEST_F(MeetingViews, ListCollectionsCountsTheirMeetings) {
  {
    auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->with_conn([](qarn_core::Conn& conn) {
      return conn.exec_script(
          "UPDATE meetings SET collection_id = 'col_personal' WHERE id <> '01J00000000000000000000001';"
          "UPDATE collections SET agent_name = 'Clerk' WHERE id = 'col_personal';");
    }));
  }
  auto collections = answered("list_collections", "{}");
  ASSERT_EQ(collections.size(), 2u);
  EXPECT_EQ(collections[0], json({{"id", "col_work"}, {"name", "Work"}, {"parentId", nullptr}, {"colorIdx", 0},
                                  {"count", 0}, {"agentName", nullptr}}));
  EXPECT_EQ(collections[1]["count"], 2);
  EXPECT_EQ(collections[1]["agentName"], "Clerk");
}

TEST_F(MeetingViews, GetMeetingAsksSyncForARecordingOnlyTheServiceHolds) {
  auto page = answered("get_meeting", R"({"id":" 01j00000000000000000000003\u3000"})");
  EXPECT_EQ(page["meeting"]["id"], kPairing);
  EXPECT_EQ(page["mixPath"], nullptr);
  EXPECT_EQ(page["audioOnServer"], true);
  ASSERT_EQ(last_.lines.size(), 2u);
  EXPECT_EQ(json::parse(last_.lines[1]),
            json({{"fake", "sync"}, {"call", "fetch_on_open"}, {"args", {kPairing}}}));

  std::vector<std::string> names;
  for (const auto& speaker : page["speakers"]) names.push_back(speaker["name"]);
  EXPECT_THAT(names, ::testing::ElementsAre("Speaker 1", "Speaker 2"));
  EXPECT_EQ(page["meeting"]["speakers"], page["speakers"]);
  EXPECT_FALSE(page.contains("imported"));
  EXPECT_FALSE(page.contains("importedTurns"));
  EXPECT_EQ(page["summaryMd"], nullptr);

  const auto folder = dir_.path() / "meetings" / kPairing;
  std::filesystem::create_directories(folder);
  testing::put(folder / "mix.flac", "fLaC");
  page = answered("get_meeting", R"({"id":"01J00000000000000000000003"})");
  EXPECT_EQ(page["mixPath"], (folder / "mix.flac").string());
  EXPECT_EQ(page["audioOnServer"], false);
  EXPECT_EQ(last_.lines.size(), 1u) << "no fetch asked for";
}

// A recording written before the FLAC writer gave its files seek tables (as
// sox writes one: none): the page is answered at once, told its recording is
// not ready to play, and the meeting is announced once it has one.
TEST_F(MeetingViews, GetMeetingNeverWaitsForTheSeekTableOfTheRecordingItPlays) {
  const auto folder = dir_.path() / "meetings" / kStandup;
  std::filesystem::create_directories(folder);
  const auto mix = folder / "mix.flac";
  const auto seek_table = "metaflac --list --block-type=SEEKTABLE '" + mix.string() + "' | grep -c 'seek point' >/dev/null";
  ASSERT_EQ(std::system(("sox -n -r 16000 -c 1 -b 16 '" + mix.string() + "' synth 30 pinknoise").c_str()), 0);
  ASSERT_NE(std::system(seek_table.c_str()), 0) << "the recording starts without one";
  std::promise<std::string> announced;
  auto when = announced.get_future();
  auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
  ASSERT_TRUE(db) << db.error().debug();
  auto page = meetings::detail(*db, dir_.path(), kStandup, nullptr,
                               [&announced](const std::string& id) { announced.set_value(id); });
  ASSERT_TRUE(page) << page.error();
  EXPECT_EQ(page->mix_path, mix.string());
  EXPECT_FALSE(page->recording_ready);
  ASSERT_EQ(when.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "announced once it is ready";
  EXPECT_EQ(when.get(), kStandup);
  EXPECT_EQ(std::system(seek_table.c_str()), 0);
  EXPECT_EQ(answered("get_meeting", std::string(R"({"id":")") + kStandup + R"("})")["recordingReady"], true);
}

TEST_F(MeetingViews, GetMeetingNamesMissingMeetingsAsGone) {
  EXPECT_EQ(refused("get_meeting", R"({"id":"01J00000000000000000000009"})"), "That meeting no longer exists.");
  EXPECT_EQ(refused("get_meeting", R"({"id":"not an id"})"), "That meeting no longer exists.");
  EXPECT_THAT(refused("get_meeting", R"({"id":5})"), ::testing::HasSubstr("`id`"));
}

TEST_F(MeetingViews, GetMeetingNumbersOnlyUnnamedSpeakersByFirstWord) {
  auto page = answered("get_meeting", std::string(R"({"id":")") + kStandup + R"("})");
  std::vector<std::string> names;
  for (const auto& speaker : page["speakers"]) names.push_back(speaker["name"]);
  EXPECT_THAT(names, ::testing::ElementsAre("You", "Unknown", "Speaker 2"));
  EXPECT_EQ(page["meeting"]["summary"], nullptr);
  EXPECT_EQ(page["summaryMd"], "# Notes\n\n- [x] Ship it\n");
  EXPECT_EQ(page["words"][0], json({{"trackKind", "mic"}, {"idx", 0}, {"startMs", 0}, {"endMs", 100},
                                    {"text", "hello"}, {"conf", 0.9}, {"speakerKey", "mic:0"}}));
  EXPECT_EQ(page["turns"][1]["speakerKey"], nullptr);
}

// The page asks for the record without the words and reads them on their
// own, so a long meeting's turns come at once; the words still number the
// unnamed speakers, and the record without `words` keeps carrying them.
TEST_F(MeetingViews, GetMeetingLeavesTheWordsToMeetingWordsWhenAskedWithout) {
  const std::string id = std::string(R"("id":")") + kStandup + R"(")";
  const auto whole = answered("get_meeting", "{" + id + "}");
  const auto page = answered("get_meeting", "{" + id + R"(,"words":false})");
  EXPECT_EQ(page["words"], json::array());
  EXPECT_EQ(page["speakers"], whole["speakers"]);
  EXPECT_EQ(page["turns"], whole["turns"]);
  ASSERT_EQ(whole["words"].size(), 2u);
  EXPECT_EQ(answered("meeting_words", R"({"id":" 01j00000000000000000000002 "})"), whole["words"]);
  EXPECT_EQ(answered("meeting_words", std::string(R"({"id":")") + kFailed + R"("})"), json::array());

  EXPECT_EQ(refused("meeting_words", R"({"id":"01J00000000000000000000009"})"), "That meeting no longer exists.");
  EXPECT_THAT(refused("meeting_words", "{}"), ::testing::HasSubstr("`id`"));
  EXPECT_THAT(refused("get_meeting", "{" + id + R"(,"words":"no"})"), ::testing::HasSubstr("`words`"));
}

// Kept aside for the audio, it shows alone while the meeting has no
// transcript (the audio refused for want of room), not beside text turns
// that are the import's own, and beside one made from the audio.
TEST_F(MeetingViews, AnImportedTranscriptShowsAloneOrBesideANewerOne) {
  constexpr const char* kImported = "01J00000000000000000000004";
  auto db = qarn_core::Db::open(dir_.path() / "corvane.db");
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->with_conn([](qarn_core::Conn& conn) {
    return conn.exec_script(R"sql(
      INSERT INTO meetings (id, started_at, source, origin_device, status)
        VALUES ('01J00000000000000000000004', 100, 'import', 'd', 'ready');
      INSERT INTO meeting_imports (meeting_id, kind, receipt, attendees, timing, imported_at)
        VALUES ('01J00000000000000000000004', 'imported:notes', 'From notes.vtt', '["Ana"]', 'estimated', 1);
      INSERT INTO imported_turns (meeting_id, idx, speaker, start_ms, end_ms, text)
        VALUES ('01J00000000000000000000004', 0, 'Ana', 0, 900, 'hi all');
      INSERT INTO imported_speaker_labels (meeting_id, speaker_key, label, state)
        VALUES ('01J00000000000000000000004', 'imp:1', 'Ana', 'from_transcript');
    )sql");
  }));
  const json alone =
      json::array({json({{"speaker", "Ana"}, {"startMs", 0}, {"endMs", 900}, {"text", "hi all"}})});
  auto page = answered("get_meeting", std::string(R"({"id":")") + kImported + R"("})");
  EXPECT_EQ(page["importedTurns"], alone);
  EXPECT_EQ(page["turns"], json::array());

  const qarn_core::repo::TranscriptRepo transcript(*db);
  ASSERT_TRUE(transcript.replace(kImported, {word_row(TrackKind::Mixed, 0, 0, "hi", "imp:1")},
                                 {turn_row("I1", TrackKind::Mixed, "imp:1", 0, 900, "hi all")}));

  page = answered("get_meeting", std::string(R"({"id":")") + kImported + R"("})");
  EXPECT_EQ(page["imported"], json({{"kind", "imported:notes"}, {"receipt", "From notes.vtt"},
                                    {"timing", "estimated"}, {"attendees", {"Ana"}}}));
  EXPECT_FALSE(page.contains("importedTurns"));
  EXPECT_EQ(page["speakers"][0],
            json({{"key", "imp:1"}, {"name", "Ana"}, {"colorIdx", nullptr}, {"state", "from_transcript"}}));

  ASSERT_TRUE(transcript.replace(kImported, {word_row(TrackKind::Mixed, 0, 0, "hi", "mix:0")},
                                 {turn_row("I2", TrackKind::Mixed, "mix:0", 0, 900, "hi all")}));
  page = answered("get_meeting", std::string(R"({"id":")") + kImported + R"("})");
  EXPECT_EQ(page["importedTurns"], alone);
  EXPECT_EQ(page["speakers"][0]["name"], "Speaker 1");
}

}  // namespace
}  // namespace corvane::commands
