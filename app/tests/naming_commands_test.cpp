// The naming commands through cmd-harness: answers to naming questions in
// each of their forms, direct renames, undoing a name the app chose, the
// listening clips, the meetings each naming announces and the hand-off that
// follows them; and the sentences of `naming_error`.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <numeric>

#include "corvane/commands/naming.hpp"
#include "naming_library.hpp"
#include "qarn_core/naming/people.hpp"
#include "qarn_core/naming/rename.hpp"
#include "qarn_support/text.hpp"
#include "test_voices.hpp"

namespace corvane::commands::naming::commands_test {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using testing::MemoryLog;
using testing::ulid_ending;

const std::string kMeetingA = ulid_ending("M1");
const std::string kMeetingB = ulid_ending("M2");
const std::string kMeetingC = ulid_ending("M3");
const std::string kAda = ulid_ending("P1");
const std::string kBea = ulid_ending("P2");
const std::string kQuestion = ulid_ending("Q1");
const std::string kOtherQuestion = ulid_ending("Q2");
const std::string kNoQuestion = ulid_ending("QZ");
const std::string kUnknownVoice = ulid_ending("V1");

std::string lower(std::string text) {
  text = qarn_support::ascii_lower(text);
  return text;
}

// A unit voice at right angles to `voice` (cosine 0), made from `seed`.
std::vector<float> orthogonal_to(const std::vector<float>& voice, std::uint64_t seed) {
  auto other = qarn_test::voice_from_seed(seed);
  const float along = std::inner_product(other.begin(), other.end(), voice.begin(), 0.0f);
  for (std::size_t i = 0; i < other.size(); ++i) other[i] -= along * voice[i];
  const float norm = std::sqrt(std::inner_product(other.begin(), other.end(), other.begin(), 0.0f));
  for (float& v : other) v /= norm;
  return other;
}

TEST(NamingError, EveryKindGetsItsSentenceAndOnlyTheUsersSentencesPassUnchanged) {
  auto& log = MemoryLog::install();
  namespace core = qarn_core;
  const std::string people_db(kPeopleDatabaseFailed), not_made(kNotMade);
  const std::vector<std::pair<core::Error, std::string>> cases = {
      {core::Error::not_found("person 01J"), std::string(kGone)},
      {core::Error::key("voiceprints.key is readable by group or other"), std::string(kVoicesLocked)},
      {core::Error::voice_kept_off(), std::string(kVoiceKeptOff)},
      {core::Error::sqlite(5, 5, "database is locked"), people_db},
      {core::Error::io(std::make_error_code(std::errc::io_error), "corvane.db"), people_db},
      {core::Error::json("answer: unknown answer"), people_db},
      {core::Error::no_audio("silence"), people_db},
      {core::Error::sync("offline"), people_db},
      {core::Error::schema_too_new(99, 20), people_db},
      {core::Error::invalid("identity label Unknown-0001 is already in use"), not_made},
      {core::Error::invalid(std::string(core::naming::kNotAName)), not_made},
      {core::Error::invalid("A person needs a name. "), not_made},
      {core::Error::invalid(" A person needs a name."), not_made},
      {core::Error::invalid("a person needs a name."), not_made},
  };
  for (const auto& [error, sentence] : cases) EXPECT_EQ(naming_error(error), sentence) << error.debug();
  for (std::string_view own :
       {core::naming::kNeedsName, core::naming::kPickTwoPeople, core::naming::kNothingToSkip,
        core::naming::kNoSuggestion, core::naming::kAlreadyAnswered, core::naming::kCannotMergeYourself,
        core::naming::kOnlyAutoUndone, core::naming::kStillOwesTasks, qarn_core::repo::kNameTooLong,
        qarn_core::repo::kNameHoldsControl}) {
    EXPECT_EQ(naming_error(core::Error::invalid(std::string(own))), own);
  }
  // The log names the kind, never the service's own text.
  EXPECT_THAT(log.matching("corvane::commands: naming: key store"), Not(IsEmpty()));
  EXPECT_THAT(log.matching("corvane::commands: naming: invalid request"), Not(IsEmpty()));
  EXPECT_THAT(log.matching("already in use"), IsEmpty());
}

// Meeting B with an unnamed speaker mic:0 that has spoken, an open question
// about it, and Ada and Bea, who have no voice samples.
class NamingCommands : public testing::NamingLibrary {
 protected:
  void SetUp() override {
    NamingLibrary::SetUp();
    if (HasFatalFailure()) return;
    person(kAda, "Ada");
    person(kBea, "Bea");
    meeting(kMeetingB, 2000);
    speaker(kMeetingB, "mic:0", std::nullopt, "unknown");
    said(kMeetingB, "mic:0", 0, 4000, "hello");
    question(kQuestion, kMeetingB, "mic:0");
  }

  static std::string answering(const std::string& id, const json& answer, std::optional<bool> force = std::nullopt) {
    json args = {{"id", id}, {"answer", answer}};
    if (force) args["force"] = *force;
    return args.dump();
  }

  static std::string renaming(const std::string& meeting_id, const std::string& key, const json& answer) {
    return json({{"meetingId", meeting_id}, {"speakerKey", key}, {"answer", answer}}).dump();
  }

  static std::string speaker_of(const std::string& meeting_id, const std::string& key) {
    return json({{"meetingId", meeting_id}, {"speakerKey", key}}).dump();
  }

  std::vector<std::string> listed_questions() {
    std::vector<std::string> ids;
    for (const auto& view : answered("list_questions", "{}")) ids.push_back(view["id"]);
    return ids;
  }

  // The last run's events and hand-off calls, in the order they happened:
  // "updated <id>" and "identity_changed <person> <meetings...>".
  std::vector<std::string> happenings() const {
    std::vector<std::string> out;
    for (const auto& line : last_.lines) {
      const auto value = json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (!value.is_object()) continue;
      if (value.value("event", "") == "meeting://updated")
        out.push_back("updated " + value["payload"]["id"].get<std::string>());
      if (value.value("call", "") == "identity_changed") {
        std::string call = "identity_changed";
        for (const auto& arg : value["args"]) call += " " + arg.get<std::string>();
        out.push_back(call);
      }
    }
    return out;
  }

  std::optional<std::string> person_of(const std::string& meeting_id, const std::string& key) {
    return text("SELECT person_id FROM meeting_speakers WHERE meeting_id = '" + meeting_id + "' AND speaker_key = '" +
                key + "'");
  }
};

TEST_F(NamingCommands, AnUnreadableAnswerIsRefusedAsAnArgumentBeforeAnythingIsRead) {
  const std::vector<std::string> answers = {
      R"("maybe")",
      R"("person")",
      R"({"skip":null,"notAPerson":null})",
      R"({})",
      R"({"someone":null})",
      R"({"person":42})",
      R"({"person":null})",
      R"({"person":"01J000000000000000000000P1","person":"01J000000000000000000000P2"})",
      R"({"skip":1})",
      R"({"newPerson":"Dana"})",
      R"({"newPerson":{}})",
      R"({"newPerson":{"name":7}})",
      R"({"newPerson":{"name":"Dana","name":"Eve"}})",
      R"(["skip"])",
      R"(3)",
      R"(null)",
  };
  EXPECT_THAT(listed_questions(), ElementsAre(kQuestion));  // the library as the program opens it
  const std::string before = library_dump();
  for (const auto& answer : answers) {
    const std::string args = R"({"id":")" + kQuestion + R"(","answer":)" + answer + "}";
    EXPECT_THAT(refused("answer_question", args), HasSubstr("`answer`")) << answer;
    EXPECT_THAT(happenings(), IsEmpty()) << answer;
  }
  EXPECT_THAT(refused("answer_question", R"({"id":")" + kQuestion + R"("})"), HasSubstr("`answer`"));
  EXPECT_THAT(refused("answer_question", R"({"id":")" + kQuestion + R"(","answer":"skip","force":"yes"})"),
              HasSubstr("`force`"));
  EXPECT_EQ(library_dump(), before);
}

TEST_F(NamingCommands, AnAnsweredOrSkippedQuestionIsNotAnsweredAgain) {
  const json named = answered("answer_question", answering(kQuestion, {{"person", kAda}}));
  EXPECT_EQ(named, json({{"kind", "named"}, {"personId", kAda}, {"meetingIds", {kMeetingB}}, {"enrolled", false}}));
  // The page hears of the meeting first, the hand-offs after it.
  EXPECT_THAT(happenings(), ElementsAre("updated " + kMeetingB, "identity_changed " + kAda + " " + kMeetingB));
  EXPECT_EQ(person_of(kMeetingB, "mic:0"), kAda);
  EXPECT_EQ(refused("answer_question", answering(kQuestion, {{"person", kAda}})),
            "That question has already been answered.");
  EXPECT_THAT(happenings(), IsEmpty());

  speaker(kMeetingB, "mic:1", std::nullopt, "unknown");
  said(kMeetingB, "mic:1", 5000, 9000, "there");
  question(kOtherQuestion, kMeetingB, "mic:1");
  EXPECT_THAT(listed_questions(), ElementsAre(kOtherQuestion));
  EXPECT_EQ(answered("answer_question", answering(kOtherQuestion, "skip")), json({{"kind", "skipped"}}));
  EXPECT_THAT(happenings(), IsEmpty()) << "a skip changes no meeting and names nobody";
  EXPECT_THAT(listed_questions(), IsEmpty());
  EXPECT_EQ(refused("answer_question", answering(kOtherQuestion, {{"skip", nullptr}})),
            "That question has already been answered.");
  EXPECT_EQ(refused("answer_question", answering(kNoQuestion, "skip")),
            "That person, question or speaker no longer exists.");
}

TEST_F(NamingCommands, AVoiceUnlikeThePersonsSamplesIsAProbableWrongNameUntilForced) {
  const auto heard = qarn_test::voice_from_seed(20);
  voice(kMeetingB, "mic:0", heard);
  for (std::uint64_t seed : {101, 102, 103}) sample(kAda, orthogonal_to(heard, seed));
  EXPECT_THAT(listed_questions(), ElementsAre(kQuestion));

  const std::string before = library_dump();
  const json doubted = answered("answer_question", answering(kQuestion, {{"person", kAda}}));
  EXPECT_EQ(doubted["kind"], "probableWrongName");
  EXPECT_LT(doubted["bestSimilarity"].get<double>(), 0.25);
  EXPECT_THAT(happenings(), IsEmpty());
  EXPECT_EQ(library_dump(), before);
  EXPECT_THAT(listed_questions(), ElementsAre(kQuestion));

  const json named = answered("answer_question", answering(kQuestion, {{"person", kAda}}, true));
  EXPECT_EQ(named["kind"], "named");
  EXPECT_EQ(person_of(kMeetingB, "mic:0"), kAda);
  EXPECT_THAT(listed_questions(), IsEmpty());
}

TEST_F(NamingCommands, APersonIdIsTakenTrimmedInAnyCaseAndAMalformedOneIsNotUnderstood) {
  const std::string not_understood(kNotUnderstood);
  // Checked before anything is read: the question does not exist either.
  EXPECT_EQ(refused("answer_question", answering(kNoQuestion, {{"person", "ada"}})), not_understood);
  EXPECT_EQ(refused("answer_question", answering("Q1", {{"person", kAda}})), not_understood);
  EXPECT_EQ(refused("answer_question", answering(kQuestion, {{"person", "01J000000000000000000000PI"}})),
            not_understood);
  EXPECT_EQ(refused("answer_question", answering(kQuestion, {{"person", ulid_ending("PZ")}})),
            "That person, question or speaker no longer exists.");

  const json named =
      answered("answer_question", answering(" " + lower(kQuestion) + "\t", {{"person", "  " + lower(kAda) + " "}}));
  EXPECT_EQ(named["personId"], kAda);
  EXPECT_EQ(person_of(kMeetingB, "mic:0"), kAda);
}

TEST_F(NamingCommands, NamingAnUnnamedVoiceAnnouncesEveryMeetingItReachedThenHandsOn) {
  identity(kUnknownVoice, "Unknown-0001");
  sql("UPDATE meeting_speakers SET identity_id = '" + kUnknownVoice + "'");
  for (const auto& other : {kMeetingC, kMeetingA}) {
    meeting(other);
    speaker(other, "sys:1", std::nullopt, "unknown", kUnknownVoice);
  }

  const json named =
      answered("answer_question", answering(kQuestion, {{"newPerson", {{"name", " Dana "}, {"role", "x"}}}}));
  ASSERT_EQ(named["kind"], "named") << named;
  const std::string dana = named["personId"];
  EXPECT_EQ(text("SELECT name FROM people WHERE id = '" + dana + "'"), "Dana");
  EXPECT_EQ(named["meetingIds"], json({kMeetingA, kMeetingB, kMeetingC}));
  EXPECT_THAT(happenings(), ElementsAre("updated " + kMeetingA, "updated " + kMeetingB, "updated " + kMeetingC,
                                        "identity_changed " + dana + " " + kMeetingA + " " + kMeetingB + " " +
                                            kMeetingC));
  EXPECT_EQ(person_of(kMeetingA, "sys:1"), dana);
  EXPECT_EQ(person_of(kMeetingC, "sys:1"), dana);
}

TEST_F(NamingCommands, RenamingASpeakerRefusesWhatItCannotDoWithOneSentence) {
  const std::string not_understood(kNotUnderstood), gone(kGone);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {renaming(kMeetingB, "mic:0", "skip"), "There is nothing to skip here."},
      {renaming(kMeetingB, "mic:0", "acceptGuess"), "There is no suggestion to accept."},
      {renaming(kMeetingB, "mic:0", {{"newPerson", {{"name", "  "}}}}), "A person needs a name."},
      {renaming("M2", "mic:0", "notAPerson"), not_understood},
      {renaming(kMeetingB, "MIC:0", "notAPerson"), not_understood},
      {renaming(kMeetingB, " mic:0", "notAPerson"), not_understood},
      {renaming(kMeetingB, "mic:0", {{"person", "bea"}}), not_understood},
      {renaming(kMeetingB, "mic:7", "notAPerson"), gone},
      {renaming(kMeetingA, "mic:0", {{"person", kBea}}), gone},
  };
  EXPECT_THAT(listed_questions(), ElementsAre(kQuestion));
  const std::string before = library_dump();
  for (const auto& [args, sentence] : cases) {
    EXPECT_EQ(refused("rename_speaker", args), sentence) << args;
    EXPECT_THAT(happenings(), IsEmpty()) << args;
  }
  EXPECT_EQ(library_dump(), before);
}

TEST_F(NamingCommands, RenamingNamesTheSpeakerOrMarksItAsNobody) {
  const json named = answered("rename_speaker", renaming(" " + lower(kMeetingB) + " ", "mic:0", {{"person", kBea}}));
  EXPECT_EQ(named["kind"], "named");
  EXPECT_THAT(happenings(), ElementsAre("updated " + kMeetingB, "identity_changed " + kBea + " " + kMeetingB));
  EXPECT_THAT(listed_questions(), IsEmpty()) << "the naming settles the speaker's question";
  // The speaker's person is now the suggestion to accept.
  EXPECT_EQ(answered("rename_speaker", renaming(kMeetingB, "mic:0", "acceptGuess"))["personId"], kBea);

  EXPECT_EQ(answered("rename_speaker", renaming(kMeetingB, "mic:0", {{"notAPerson", nullptr}})),
            json({{"kind", "notAPerson"}}));
  EXPECT_THAT(happenings(), IsEmpty());
  EXPECT_EQ(text("SELECT state FROM meeting_speakers WHERE speaker_key = 'mic:0'"), "rejected");
  EXPECT_EQ(person_of(kMeetingB, "mic:0"), std::nullopt);
}

TEST_F(NamingCommands, UndoingAnAutomaticNameLeavesASuggestionOnce) {
  speaker(kMeetingB, "sys:2", kAda, "auto");
  EXPECT_EQ(answered("undo_auto", speaker_of("  " + lower(kMeetingB), "sys:2")), json(nullptr));
  EXPECT_THAT(happenings(), ElementsAre("updated " + kMeetingB));
  EXPECT_EQ(text("SELECT state FROM meeting_speakers WHERE speaker_key = 'sys:2'"), "suggested");
  EXPECT_EQ(person_of(kMeetingB, "sys:2"), kAda);

  EXPECT_EQ(refused("undo_auto", speaker_of(kMeetingB, "sys:2")), "Only a name the app chose by itself can be undone.");
  EXPECT_THAT(happenings(), IsEmpty());
  EXPECT_EQ(refused("undo_auto", speaker_of(kMeetingB, "sys:9")), "That person, question or speaker no longer exists.");
  EXPECT_EQ(refused("undo_auto", speaker_of(kMeetingB, "speaker")), kNotUnderstood);
}

TEST_F(NamingCommands, ClipsAreTheLongestTurnsNobodyTalksOver) {
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> turns = {
      {10000, 13000, "three"},         {20000, 28000, "eight"},     {30000, 34000, "four"},
      {40000, 45000, "five"},          {50000, 53500, "three half"}, {60000, 62999, "too short"},
      {70000, 78001, "too long"},      {80000, 87000, "talked over"},
  };
  for (const auto& [start, end, words] : turns) said(kMeetingB, "mic:3", start, end, words);
  said(kMeetingB, "mic:4", 86000, 90000, "interrupting");

  const json clips = answered("clips_for", speaker_of(lower(kMeetingB), "mic:3"));
  // The eight-second turn plays its first six seconds.
  EXPECT_EQ(clips, json::parse(R"([{"startMs":20000,"endMs":26000,"text":"eight"},
                                    {"startMs":40000,"endMs":45000,"text":"five"},
                                    {"startMs":30000,"endMs":34000,"text":"four"}])"));
  EXPECT_THAT(happenings(), IsEmpty());

  // A voice heard only at length plays the first eight seconds of its
  // longest turn; one heard only briefly has no clip.
  said(kMeetingB, "mic:5", 100000, 102000, "short");
  said(kMeetingB, "mic:5", 110000, 119000, "long");
  said(kMeetingB, "mic:6", 120000, 122000, "brief");
  EXPECT_EQ(answered("clips_for", speaker_of(kMeetingB, "mic:5")),
            json::parse(R"([{"startMs":110000,"endMs":118000,"text":"long"}])"));
  EXPECT_EQ(answered("clips_for", speaker_of(kMeetingB, "mic:6")), json::array());
  EXPECT_EQ(answered("clips_for", speaker_of(kMeetingA, "mic:5")), json::array());
  EXPECT_EQ(refused("clips_for", speaker_of(kMeetingB, "sys:x")), kNotUnderstood);
}

TEST_F(NamingCommands, AVoiceKeyThatCannotBeReadStopsEveryNamingButNotTheReads) {
  speaker(kMeetingB, "sys:2", kAda, "auto");
  lock_voices();
  const std::string locked(kVoicesLocked);
  EXPECT_THAT(listed_questions(), ElementsAre(kQuestion));
  const std::string before = library_dump();
  EXPECT_EQ(refused("answer_question", answering(kQuestion, "skip")), locked);
  EXPECT_EQ(refused("rename_speaker", renaming(kMeetingB, "mic:0", {{"person", kAda}})), locked);
  EXPECT_EQ(refused("undo_auto", speaker_of(kMeetingB, "sys:2")), locked);
  EXPECT_THAT(happenings(), IsEmpty());
  EXPECT_THAT(last_.log_matching("naming: key store"), Not(IsEmpty()));
  EXPECT_EQ(library_dump(), before);

  EXPECT_THAT(listed_questions(), ElementsAre(kQuestion));
  EXPECT_EQ(answered("clips_for", speaker_of(kMeetingB, "mic:0")).size(), 1u);
}

}  // namespace
}  // namespace corvane::commands::naming::commands_test
