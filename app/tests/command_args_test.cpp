#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <span>

#include "app_test_support.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "corvane/commands/agents.hpp"
#include "corvane/commands/enroll.hpp"
#include "corvane/commands/followups.hpp"
#include "corvane/commands/naming.hpp"
#include "corvane/commands/organize.hpp"
#include "corvane/commands/speakers.hpp"
#include "corvane/commands/tasks.hpp"
#include "corvane/views/dto.hpp"

namespace corvane::commands {
namespace {

using ::testing::HasSubstr;
using testing::MemoryLog;
using testing::RecordingApp;

TEST(UlidArg, AcceptsOnlyCrockfordIdsThatFitIn128Bits) {
  const std::string valid = "01ARZ3NDEKTSV4RRFFQ69G5FAV";
  EXPECT_EQ(ulid_arg("  01arz3ndektsv4rrffq69g5fav\u3000"), valid);
  EXPECT_EQ(ulid_arg(valid), valid);
  EXPECT_EQ(ulid_arg("7ZZZZZZZZZZZZZZZZZZZZZZZZZ"), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  for (std::string_view refused :
       {"01ARZ3NDEKTSV4RRFFQ69G5FA", "01ARZ3NDEKTSV4RRFFQ69G5FAVX", "81ARZ3NDEKTSV4RRFFQ69G5FAV",
        "Z1ARZ3NDEKTSV4RRFFQ69G5FAV", "01ARZ3NDEKTSV4RRFFQ69G5FAI", "01ARZ3NDEKTSV4RRFFQ69G5FAL",
        "01ARZ3NDEKTSV4RRFFQ69G5FAO", "01ARZ3NDEKTSV4RRFFQ69G5FAU", "01ARZ3NDEKTSV4RRFFQ69G5FAi",
        "01ARZ3NDEKTSV4RRFFQ69G5FAé", "01ARZ3NDEKTSV4RRFFQ69G5Fé", "", "   "})
    EXPECT_EQ(ulid_arg(refused), std::nullopt) << refused;
}

TEST(SpeakerKeyArg, AcceptsTheNamedKeysAndTrackClustersExactly) {
  for (std::string_view accepted : {"unknown", "others", "you", "mic:0", "sys:12", "mix:123456789"})
    EXPECT_EQ(speaker_key_arg(accepted), std::string(accepted)) << accepted;
  for (std::string_view refused :
       {"mic:", "mic:1234567890", "MIC:1", " mic:1", "system:1", "mic:1a", "mic:1:2", "You", "imp:1", ""})
    EXPECT_EQ(speaker_key_arg(refused), std::nullopt) << refused;
}

TEST(CoreErrorSentences, NotFoundIsAGoneMeetingAndEverythingElseTheDatabase) {
  auto& log = MemoryLog::install();
  EXPECT_EQ(db_error(qarn_core::Error::not_found("person P1")), kMeetingGone);
  EXPECT_EQ(db_error(qarn_core::Error::sqlite(5, 5, "database is locked")), kDatabaseFailed);
  EXPECT_EQ(db_error(qarn_core::Error::invalid("no collection c")), kDatabaseFailed);
  EXPECT_THAT(log.matching("database: not found: person P1"),
              ::testing::ElementsAre("ERROR corvane::commands: database: not found: person P1"));

  log_core_error("setting request receipt", qarn_core::Error::sqlite(1, 1, "secret detail"));
  log_core_error("voice", qarn_core::Error::voice_kept_off());
  log_core_error("sync", qarn_core::Error::sync("relay"));
  EXPECT_THAT(log.matching("setting request receipt"),
              ::testing::ElementsAre("ERROR corvane::commands: setting request receipt: database"));
  EXPECT_THAT(log.matching("voice: "), ::testing::ElementsAre("ERROR corvane::commands: voice: voice storage off"));
  EXPECT_THAT(log.matching("sync: "), ::testing::ElementsAre("ERROR corvane::commands: sync: other"));
  EXPECT_TRUE(log.matching("secret detail").empty());
}

// A full disk and a damaged library file are said as such wherever a page
// answers a library failure: a star, a task, a follow-up, a hand-off, a
// meeting's own commands, its speakers, the people and naming pages and the
// voice enrolment.
TEST(CoreErrorSentences, AFullDiskAndADamagedLibraryFileHaveSentencesOfTheirOwn) {
  MemoryLog::install();
  const std::pair<qarn_core::Error, std::string_view> cases[] = {
      {qarn_core::Error::sqlite(13, 13, "database or disk is full"), kDiskFull},
      {qarn_core::Error::io(std::make_error_code(std::errc::no_space_on_device), "meetings/x"), kDiskFull},
      {qarn_core::Error::sqlite(11, 11, "database disk image is malformed"), kLibraryDamaged},
      {qarn_core::Error::sqlite(26, 26, "file is not a database"), kLibraryDamaged},
      {qarn_core::Error::sqlite(5, 5, "database is locked"), kDatabaseFailed},
  };
  using Page = std::pair<const char*, std::string (*)(const qarn_core::Error&)>;
  const Page pages[] = {
      {"meetings", db_error},          {"star", organize::organize_error}, {"tasks", tasks::task_error},
      {"follow-ups", followups::followup_error}, {"hand-offs", agents::agent_error},
  };
  for (const auto& [error, sentence] : cases)
    for (const auto& [page, answer] : pages) EXPECT_EQ(answer(error), sentence) << page << ": " << error.debug();
  // Pages that word the database's other failures their own way.
  const Page worded_apart[] = {
      {"speakers", speakers::speakers_error}, {"naming", naming::naming_error}, {"enrolment", enroll::enroll_error}};
  for (const auto& [error, sentence] : std::span(cases).first(4))
    for (const auto& [page, answer] : worded_apart) EXPECT_EQ(answer(error), sentence) << page << ": " << error.debug();
}

TEST(OptionalArgs, MissingOrNullIsAbsentAndAWrongTypeRefuses) {
  RecordingApp app;
  const Call call(app, "probe", R"({"text":null,"flag":true,"count":"3","big":18446744073709551615})");
  EXPECT_EQ(call.optional_string_arg("text").value(), std::nullopt);
  EXPECT_EQ(call.optional_string_arg("absent").value(), std::nullopt);
  EXPECT_EQ(call.optional_bool_arg("flag").value(), true);
  EXPECT_THAT(call.optional_int_arg("count").error(), HasSubstr("invalid args `count` for command `probe`"));
  EXPECT_FALSE(call.optional_int_arg("big"));
  EXPECT_THAT(call.string_arg("text").error(), HasSubstr("`text`"));
}

TEST(RecordArgs, AKeyGivenTwiceInsideARecordRefusesOnlyThatArgument) {
  RecordingApp app;
  const Call call(app, "list_meetings", R"({"query":{"limit":1,"limit":2},"other":{"limit":3},"q":"a","q":"b"})");
  EXPECT_THAT(call.optional_record_arg<dto::ListQuery>("query").error(), HasSubstr("given twice"));
  EXPECT_EQ(call.optional_record_arg<dto::ListQuery>("other").value()->limit, 3u);
  // At the top level the last of two keys counts, as with any other parser.
  EXPECT_EQ(call.string_arg("q").value(), "b");
}

TEST(ListQueryRead, ReadsTheObjectAndTheArrayForm) {
  auto object = dto::ListQuery::read(R"({"since":10,"until":20,"collectionId":"col_work","limit":4294967295,"x":1})");
  ASSERT_TRUE(object);
  EXPECT_EQ(object->since, 10);
  EXPECT_EQ(object->until, 20);
  EXPECT_EQ(object->collection_id, "col_work");
  EXPECT_EQ(object->limit, 4294967295u);
  auto array = dto::ListQuery::read(R"([null,null,"col_work",0])");
  ASSERT_TRUE(array);
  EXPECT_EQ(array->since, std::nullopt);
  EXPECT_EQ(array->collection_id, "col_work");
  EXPECT_EQ(array->limit, 0u);
  for (std::string_view bad : {R"({"limit":-1})", R"({"limit":1.5})", R"({"until":true})",
                               R"({"collectionId":7})", R"([1,2,3,4,5])", R"("since")"})
    EXPECT_FALSE(dto::ListQuery::read(bad)) << bad;
}

}  // namespace
}  // namespace corvane::commands
