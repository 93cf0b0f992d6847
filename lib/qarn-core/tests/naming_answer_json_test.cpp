#include <gtest/gtest.h>

#include "qarn_core/naming/answer.hpp"

namespace qarn_core::naming {
namespace answer_json_test {
namespace {

TEST(NamingAnswerJson, ReadsEveryVariantInEitherForm) {
  const struct {
    const char* json;
    Answer expected;
  } cases[] = {
      {R"("skip")", Answer{Answer::Skip{}}},
      {R"({"skip":null})", Answer{Answer::Skip{}}},
      {R"("acceptGuess")", Answer{Answer::AcceptGuess{}}},
      {R"({"acceptGuess":null})", Answer{Answer::AcceptGuess{}}},
      {R"("notAPerson")", Answer{Answer::NotAPerson{}}},
      {R"({"notAPerson":null})", Answer{Answer::NotAPerson{}}},
      {R"({"person":"01J0000000000000000000000A"})", Answer{Answer::Person{"01J0000000000000000000000A"}}},
      // The name is kept as given: creating the person trims it.
      {R"({"newPerson":{"name":" Ada ","x":1}})", Answer{Answer::NewPerson{" Ada "}}},
  };
  for (const auto& c : cases) {
    auto read = answer_from_json(c.json);
    ASSERT_TRUE(read) << c.json << ": " << read.error().debug();
    EXPECT_EQ(*read, c.expected) << c.json;
  }
}

TEST(NamingAnswerJson, RefusesEveryOtherShape) {
  const char* refused[] = {
      R"({"skip":null,"person":"01J0000000000000000000000A"})",  // two keys
      R"({})",
      R"({"skip":null,"skip":null})",
      R"("person")",
      R"("maybe")",
      R"({"maybe":null})",
      R"({"skip":1})",
      R"({"person":null})",
      R"({"person":7})",
      R"({"newPerson":"Ada"})",
      R"({"newPerson":{}})",
      R"({"newPerson":{"name":null}})",
      R"({"newPerson":{"name":"Ada","name":"Bob"}})",
      R"(["skip"])",
      R"(null)",
      R"("skip" "skip")",
  };
  for (const char* json : refused) {
    auto read = answer_from_json(json);
    ASSERT_FALSE(read) << json;
    EXPECT_TRUE(read.error().is(Error::Kind::Json)) << json << ": " << read.error().debug();
  }
}

TEST(NamingAnswerJson, WritesOutcomesKindFirstWithCamelCaseKeys) {
  const struct {
    AnswerOutcome outcome;
    const char* json;
  } cases[] = {
      {AnswerOutcome{AnswerOutcome::Named{"P1", {"M1", "M2"}, true}},
       R"({"kind":"named","personId":"P1","meetingIds":["M1","M2"],"enrolled":true})"},
      {AnswerOutcome{AnswerOutcome::Skipped{}}, R"({"kind":"skipped"})"},
      {AnswerOutcome{AnswerOutcome::NotAPerson{}}, R"({"kind":"notAPerson"})"},
      // An f32 is written in its shortest form, not widened to a double's digits.
      {AnswerOutcome{AnswerOutcome::ProbableWrongName{0.2f}}, R"({"kind":"probableWrongName","bestSimilarity":0.2})"},
      {AnswerOutcome{AnswerOutcome::ProbableWrongName{-0.125f}},
       R"({"kind":"probableWrongName","bestSimilarity":-0.125})"},
  };
  for (const auto& c : cases) {
    auto written = to_json(c.outcome);
    ASSERT_TRUE(written) << written.error().debug();
    EXPECT_EQ(*written, c.json);
  }
}

}  // namespace
}  // namespace answer_json_test
}  // namespace qarn_core::naming
