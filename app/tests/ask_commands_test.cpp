// ask_orvek through the real command table with fake-llm as the built-in
// agent's source: the order of its checks, the request it sends, and the
// answer or sentence the page gets.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai_source_test_app.hpp"
#include "qarn_core/library/ulid.hpp"

namespace corvane::testing::ask_commands_test {

using qarn_test::FakeReply;

constexpr std::int64_t kStartedAt = 1760000000000;

class AskCommands : public AiSourceTestApp {
 protected:
  std::string ask_refused(const json& args) { return refused("ask_orvek", args); }

  void anthropic_source() { value("set_ai_source", {{"source", source("anthropic", "", {{"apiKey", "sk-ask"}})}}); }

  std::string meeting(std::string_view title, std::string_view summary) {
    const auto id = qarn_core::new_id();
    auto ran = state_->db->with_conn([&](qarn_core::Conn& conn) {
      return conn.execute(
          "INSERT INTO meetings (id, title, started_at, source, origin_device, status, summary_md, created_at, "
          "updated_at) VALUES (?1, ?2, ?3, 'import', 'dev', 'ready', ?4, 1, 1)",
          {id, title, kStartedAt, summary});
    });
    EXPECT_TRUE(ran) << ran.error().debug();
    return id;
  }
};

TEST_F(AskCommands, TheSourceIsCheckedBeforeTheQuestion) {
  EXPECT_EQ(ask_refused({{"question", ""}}), "Set up AI in Settings to ask about your meetings.");
  anthropic_source();
  EXPECT_EQ(ask_refused({{"question", " \n\t "}}), "Type a question first.");
  EXPECT_EQ(ask_refused({{"question", "pricing?"}, {"meetingId", ""}}), "That request could not be understood.");
  EXPECT_EQ(ask_refused({{"question", "pricing?"}, {"meetingId", "not-an-id"}}),
            "That request could not be understood.");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AskCommands, NothingFoundIsAnsweredWithoutTheModel) {
  anthropic_source();
  meeting("Pricing review", "We settled the pricing.");
  EXPECT_EQ(value("ask_orvek", {{"question", "What about the zeppelin?"}}).dump(),
            R"({"answer":"I could not find anything about that in your meetings.","citations":[]})");
  const std::string lower_case_id = "01arz3ndektsv4rrffq69g5fav";
  EXPECT_EQ(value("ask_orvek", {{"question", "pricing?"}, {"meetingId", lower_case_id}})["citations"], json::array());
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(AskCommands, AnAnswerComesWithItsCitations) {
  anthropic_source();
  const auto id = meeting("Pricing review", "We settled the pricing at forty dollars a seat.");
  fake_.push(anthropic_reply("<think>hm</think>Forty dollars a seat [1]."));
  const json answer = value("ask_orvek", {{"question", "  What was the pricing? "}});
  EXPECT_EQ(answer["answer"], "Forty dollars a seat [1].");
  ASSERT_EQ(answer["citations"].size(), 1u);
  const json& citation = answer["citations"][0];
  std::vector<std::string> keys;
  for (const auto& [key, unused] : citation.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"n", "meetingId", "title", "startedAt", "ms", "snippet"}));
  EXPECT_EQ(citation["n"], 1);
  EXPECT_EQ(citation["meetingId"], id);
  EXPECT_EQ(citation["title"], "Pricing review");
  EXPECT_EQ(citation["startedAt"], kStartedAt);

  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& body = requests[0]["body"];
  // The Anthropic source keeps 16000 tokens for replies; an answer needs fewer.
  EXPECT_EQ(body["max_tokens"], 2048);
  EXPECT_EQ(body["model"], "claude-sonnet-5-5");
  EXPECT_THAT(body["system"].dump(), ::testing::HasSubstr("You are Orvek"));
  EXPECT_THAT(body["messages"][0].dump(), ::testing::HasSubstr("What was the pricing?"));
}

TEST_F(AskCommands, ASmallLocalSourceIsAskedForItsOwnReplySize) {
  // A quarter of 4096 tokens is kept for the reply.
  value("set_ai_source",
        {{"source", source("compatible", "llama3", {{"baseUrl", server()}, {"contextTokens", 4096}})}});
  meeting("Pricing review", "We settled the pricing.");
  fake_.push(openai_reply("Settled [1]."));
  value("ask_orvek", {{"question", "pricing?"}});
  const auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"]["max_tokens"], 1024);
}

TEST_F(AskCommands, RefusalsEmptyAnswersAndFailedCallsHaveTheirSentences) {
  anthropic_source();
  meeting("Pricing review", "We settled the pricing.");
  struct Case {
    FakeReply reply;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {anthropic_reply("Here is some text anyway", "refusal"), "Your AI source declined to answer this question."},
      {anthropic_reply("   "), "Ask Orvek could not get an answer from your AI source: it sent back an empty answer"},
      {anthropic_reply("<think>only thinking</think>"),
       "Ask Orvek could not get an answer from your AI source: it sent back an empty answer"},
      {FakeReply::json({{"error", {{"message", "key sk-ask is bad"}}}}, 401),
       "Ask Orvek could not get an answer from your AI source: The API answered 401: key [redacted] is bad"},
  };
  for (const auto& c : cases) {
    fake_.push(c.reply);
    EXPECT_EQ(ask_refused({{"question", "pricing?"}}), c.sentence);
  }
}

}  // namespace corvane::testing::ask_commands_test
