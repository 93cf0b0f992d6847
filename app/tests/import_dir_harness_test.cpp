// "import_scan" and "import_run" as the page calls them, through cmd-harness
// on folders the test writes: the scan id and the scan cache's limits, the
// sentences of refused calls, the audio brought into a meeting's folder,
// a second run of one scan, and the meetings transcribed one after another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "corvane/commands/import.hpp"
#include "corvane/commands/import_dir.hpp"
#include "import_harness_library.hpp"
#include "qarn_core/importer/hash.hpp"

namespace corvane::import_dir_harness_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The scan ids of a harness whose clock reads 4096 ms: "scan-1000-<n>".
constexpr const char* kFixedNow = "env CMD_HARNESS_NOW_MS=4096";
constexpr const char* kNote =
    "---\ntitle: Weekly sync\ndate: 2026-03-02 10:00\n---\n# Weekly sync\n\n## Action items\n- [ ] Send the deck\n";

class ImportDirCommands : public testing::ImportHarnessLibrary {
 protected:
  static std::string scan_args(const fs::path& root) { return json{{"paths", {root.string()}}}.dump(); }
  static std::string run_args(int scan, const json& overrides = json::array()) {
    return json{{"scanId", "scan-1000-" + std::to_string(scan)}, {"overrides", overrides}}.dump();
  }
  // Moves the item of `path` into the planned meeting of `into`.
  static json moved(const fs::path& path, const fs::path& into) {
    return json{{"op", "move"},
                {"itemId", qarn_core::importer::short_id(path)},
                {"toKey", "m-" + qarn_core::importer::short_id(into)}};
  }

  testing::HarnessRun steps(const std::vector<std::string>& list, const std::string& prefix = kFixedNow) {
    last_ = testing::run_harness_steps(dir_.path(), list, prefix);
    return last_;
  }

};

TEST_F(ImportDirCommands, ScanAnswersThePlanItsWarningsAndAFreshId) {
  testing::put(in_ / "notes.md", kNote);
  last_ = testing::run_harness(dir_.path(), "import_scan", json{{"paths", {"  \"" + in_.string() + "\"  "}}}.dump());
  const json answer = last_.answer();
  ASSERT_EQ(answer.value("ok", false), true) << answer.dump();
  const json& view = answer["value"];
  EXPECT_TRUE(std::regex_match(view["scanId"].get<std::string>(), std::regex("^scan-[0-9a-f]+-1$"))) << view;
  EXPECT_EQ(view["roots"], json::array({in_.string()}));
  ASSERT_EQ(view["plan"]["groups"].size(), 1u) << view;
  EXPECT_EQ(view["plan"]["groups"][0]["title"], "Weekly sync");
  EXPECT_EQ(view["ignored"], 0);
  EXPECT_EQ(view["warnings"], json::array());
  EXPECT_EQ(last_.events("import-progress"), (std::vector<json>{{{"phase", "scan"}, {"done", 0}, {"total", 0}},
                                                               {{"phase", "scan"}, {"done", 1}, {"total", 1}}}));
  EXPECT_THAT(last_.log_matching("import scan: 1 item(s), 1 meeting(s) planned, 0 ignored"), Not(IsEmpty()));

  for (const json& blank : {json::array(), json::array({"", "   ", "\"\"", " \"\"\"\" "})})
    EXPECT_EQ(refused("import_scan", json{{"paths", blank}}.dump()), commands::import_dir::kChooseSomething) << blank;

  // A name that is not UTF-8 still reaches the warnings, with U+FFFD for the
  // bad byte.
  make("touch " + q(in_) + "/\"$(printf 'bad\\377name')\".md");
  EXPECT_EQ(answered("import_scan", scan_args(in_))["warnings"],
            json::array({(in_ / "bad\uFFFDname.md").string() + ": the name is not readable text"}));

  const fs::path missing = dir_.path() / "missing";
  const json gone = answered("import_scan", scan_args(missing));
  EXPECT_EQ(gone["plan"]["groups"], json::array());
  EXPECT_EQ(gone["warnings"], json::array({missing.string() + ": can't be opened"}));
}

// The fifth scan pushes the first one's result out, so running it scans its
// roots again; 64 later scans forget even its roots.
TEST_F(ImportDirCommands, AnExpiredScanIsMadeAgainAndAForgottenOneIsRefused) {
  testing::put(in_ / "notes.md", kNote);
  std::vector<std::string> list;
  for (int i = 0; i < 5; ++i) list.insert(list.end(), {"import_scan", scan_args(in_)});
  list.insert(list.end(), {"import_run", run_args(1)});
  for (int i = 0; i < 60; ++i) list.insert(list.end(), {"import_scan", scan_args(in_)});
  list.insert(list.end(), {"import_run", run_args(1)});
  const auto answers = steps(list).answers();
  ASSERT_EQ(answers.size(), 67u);
  EXPECT_EQ(answers[4]["value"]["scanId"], "scan-1000-5");
  EXPECT_EQ(answers[5]["value"]["created"], 1) << answers[5];
  EXPECT_EQ(answers[66], json({{"ok", false}, {"error", commands::import_dir::kScanGone}}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM meetings"), 1);
}

TEST_F(ImportDirCommands, RunCopiesTheFirstRecordingAndASecondRunCreatesNothing) {
  const fs::path mp3 = tone("a.MP3", 2);
  const fs::path wav = tone("b.wav", 1);
  const json overrides = json::array({moved(wav, mp3)});
  const auto answers = steps({"import_scan", scan_args(in_), "import_run", run_args(1, overrides), "import_run",
                              run_args(1, overrides)})
                           .answers();
  ASSERT_EQ(answers.size(), 3u);
  const json first = answers[1]["value"];
  EXPECT_EQ(first["created"], 1) << answers[1];
  EXPECT_EQ(first["pendingAudio"], 1);
  EXPECT_EQ(first["queued"], 1);
  EXPECT_EQ(first["failures"], json::array());
  const json second = answers[2]["value"];
  EXPECT_EQ(second["created"], 0) << answers[2];
  EXPECT_EQ(second["unchanged"], 1);
  EXPECT_EQ(second["queued"], 0);

  const std::string id = text("SELECT id FROM meetings").value_or("");
  EXPECT_EQ(qarn_test::file_text(dir_.path() / "meetings" / id / "import.mp3"), qarn_test::file_text(mp3));
  EXPECT_THAT(last_.log_matching("import: meeting " + id + ": 1 recording(s) not transcribed"), Not(IsEmpty()));
  EXPECT_THAT(last_.log_matching("import: 1 created, 0 updated, 0 unchanged, 0 skipped, 0 turns, 0 imported turns, "
                                 "0 follow-ups, 0 names, 1 with audio, 1 queued, 1 recording(s) not transcribed, "
                                 "0 failed"),
              Not(IsEmpty()));
  EXPECT_EQ(last_.events("import-progress").back(), json({{"phase", "import"}, {"done", 1}, {"total", 1}}));
}

// Without a collection that routes to an agent, the imported meeting's
// hand-off row names the laptop executor, whatever this device is.
TEST_F(ImportDirCommands, AnUnroutedImportFilesItsHandOffForTheLaptopOnAnyDevice) {
  testing::put(dir_.path() / "settings.json", R"({"device_name": "Desk", "device_class": "brumvel"})");
  testing::put(in_ / "notes.md", kNote);
  const auto answers = steps({"import_scan", scan_args(in_), "import_run", run_args(1)}).answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1]["value"]["created"], 1) << answers[1];
  EXPECT_EQ(text("SELECT executor FROM handoff_jobs"), "laptop");
}

// A recording that is not audio fails its meeting, not the run.
TEST_F(ImportDirCommands, AMeetingWhoseAudioCannotBeReadIsReportedAndMarkedFailed) {
  const fs::path noise = in_ / "noise.wav";
  testing::put(noise, "this is not a wave file");
  const auto answers = steps({"import_scan", scan_args(in_), "import_run", run_args(1)}).answers();
  ASSERT_EQ(answers.size(), 2u);
  const json report = answers[1]["value"];
  EXPECT_EQ(report["created"], 1) << answers[1];
  EXPECT_EQ(report["queued"], 0);
  EXPECT_EQ(report["failures"], json::array({{{"key", "m-" + qarn_core::importer::short_id(noise)},
                                              {"error", commands::import::kNotAudio}}}));
  EXPECT_EQ(text("SELECT status || ' ' || error FROM meetings"),
            "failed " + std::string(commands::import::kNotAudio));
  EXPECT_THAT(last_.updated(), IsEmpty());
  EXPECT_THAT(last_.log_matching("its recording was not queued"), Not(IsEmpty()));
}

TEST_F(ImportDirCommands, RefusedRunsWriteNothing) {
  testing::put(in_ / "notes.md", kNote);
  json gone_collection = json::parse(run_args(1));
  gone_collection["collectionId"] = "01NOSUCHCOLLECTION";
  const auto answers =
      steps({"import_scan", scan_args(in_), "import_run", gone_collection.dump(), "import_run", run_args(2)})
          .answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[1], json({{"ok", false}, {"error", commands::import_dir::kCollectionGone}}));
  EXPECT_EQ(answers[2], json({{"ok", false}, {"error", commands::import_dir::kScanGone}}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM meetings"), 0);
}

// Through the program's pipeline with the fake engine: the two imported
// meetings are queued in plan order, the second only once the first ended.
TEST_F(ImportDirCommands, QueuedMeetingsAreTranscribedOneAfterAnother) {
  tone("a.wav", 2);
  tone("b.wav", 3);
  fs::create_directories(dir_.path() / "engine-state");
  const fs::path engine = dir_.path() / "engine.sh";
  testing::put(engine, "#!/bin/sh\nexec " + q(qarn_test::from_test_program(QARN_FAKE_ENGINE)) + " --state " +
                           q(dir_.path() / "engine-state") + " \"$@\"\n");
  fs::permissions(engine, fs::perms::owner_all);
  steps({"import_scan", scan_args(in_), "import_run", run_args(1), "--wait-ms", "12000", "sidebar_counts", "{}"},
        std::string(kFixedNow) + " CMD_HARNESS_ENGINE=" + q(engine));
  const auto answers = last_.answers();
  ASSERT_GE(answers.size(), 2u);
  ASSERT_EQ(answers[1]["value"]["queued"], 2) << answers[1];
  const auto queued_ids = last_.updated();
  ASSERT_GE(queued_ids.size(), 2u);
  const std::string first = queued_ids[0];
  const std::string second = queued_ids[1];
  // The meeting of each pipeline event, in the order they were sent.
  std::vector<std::string> order;
  for (const auto& progress : last_.events("pipeline://progress")) order.push_back(progress.value("id", ""));
  const auto last_of_first = std::find(order.rbegin(), order.rend(), first).base() - order.begin() - 1;
  const auto first_of_second = std::find(order.begin(), order.end(), second) - order.begin();
  EXPECT_LT(last_of_first, first_of_second) << ::testing::PrintToString(order);
  EXPECT_EQ(text("SELECT group_concat(status) FROM meetings"), "ready,ready")
      << ::testing::PrintToString(last_.log);
}

// On a library disk without room for the recordings: the transcripts come
// in, each recording is refused with the room it needs, nothing is queued;
// once there is room, the same import brings the recordings in and they are
// transcribed. The disk is a 30 MB tmpfs of bubblewrap's, 14 MB of it taken
// by a file for the first run and given back for the second.
TEST_F(ImportDirCommands, OnADiskWithoutRoomTheRecordingsAreRefusedAndComeInOnceThereIsRoom) {
  tone("long.wav", 62);
  tone("short.wav", 5);
  testing::put(in_ / "long.vtt", "WEBVTT\n\n00:00:00.000 --> 00:00:02.000\n<v Ann>Hello there\n");
  const fs::path library = dir_.path() / "library";
  fs::create_directories(library);
  const std::string filler = q(library / "filler");
  const std::string twice = "dd if=/dev/zero of=" + filler + " bs=1M count=14 2>/dev/null; \"$@\"; rm " + filler +
                            "; exec \"$@\"";
  const std::string prefix = qarn_test::small_disk_prefix(library, 30'000'000) + " " + with_fake_engine() + " " +
                             kFixedNow + " sh -c " + qarn_test::shell_quoted(twice) + " sh";
  last_ = testing::run_harness_steps(
      library, {"import_scan", scan_args(in_), "import_run", run_args(1), "--wait-ms", "8000", "list_meetings", "{}"},
      prefix);
  const auto answers = last_.answers();
  ASSERT_EQ(answers.size(), 6u) << ::testing::PrintToString(last_.log);
  const json refused = answers[1]["value"];
  EXPECT_EQ(refused["created"], 3) << refused;
  EXPECT_EQ(refused["queued"], 0);
  ASSERT_EQ(refused["failures"].size(), 2u) << refused;
  for (const auto& failure : refused["failures"])
    EXPECT_THAT(failure["error"].get<std::string>(),
                ::testing::MatchesRegex("There is not enough room for this recording on the disk that holds the "
                                        "library: bringing it in needs (17|24) MB free, and [0-9]+ MB is free\\. Free "
                                        "some space, then import the file again\\."));
  std::multiset<std::string> statuses;
  for (const auto& row : answers[2]["value"]) statuses.insert(row.value("status", ""));
  EXPECT_EQ(statuses, (std::multiset<std::string>{"failed", "failed", "ready"}));

  const json brought = answers[4]["value"];
  EXPECT_EQ(brought["unchanged"], 3) << brought;
  EXPECT_EQ(brought["queued"], 2);
  EXPECT_EQ(brought["failures"], json::array());
  for (const auto& row : answers[5]["value"]) EXPECT_EQ(row["status"], "ready") << row;
}

// The harness has no desktop to show a panel on, as a panel the desktop
// refuses.
TEST_F(ImportDirCommands, TheFolderPickerWithoutAPanelAnswersItsSentence) {
  EXPECT_EQ(refused("import_pick_folder", "{}"), commands::import::kPickerFailed);
  EXPECT_THAT(last_.log_matching("folder picker: the main thread did not show the panel in time"), Not(IsEmpty()));
}

TEST(ImportDirRoots, OnlyAPairOfQuotesAroundAPathThatExistsIsTakenAway) {
  qarn_test::TempDir dir("import-roots");
  const fs::path base = dir.path();
  for (const char* name : {"plain", "ends\"", "\"both\""}) fs::create_directories(base / name);
  const std::string b = base.string();
  const struct {
    std::string typed;
    fs::path root;
  } cases[] = {
      {"  " + b + "/plain\t", base / "plain"},
      {"\"" + b + "/plain\"", base / "plain"},
      {b + "/ends\"", base / "ends\""},
      {"\"" + b + "/ends\"\"", base / "ends\""},
      {b + "/\"both\"", base / "\"both\""},
      // Nothing inside the quotes exists: the text is left as typed, and
      // the scan says what is missing.
      {"\"" + b + "/missing\"", fs::path("\"" + b + "/missing\"")},
      {"\"" + b + "/plain", fs::path("\"" + b + "/plain")},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> typed{c.typed};
    EXPECT_THAT(corvane::commands::import_dir::roots_of(typed), ElementsAre(c.root)) << c.typed;
  }
  EXPECT_THAT(corvane::commands::import_dir::roots_of(std::vector<std::string>{" ", ""}), IsEmpty());
}

}  // namespace
}  // namespace corvane::import_dir_harness_test
