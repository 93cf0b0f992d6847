#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/result.hpp"
#include "qarn_mcp/store/views.hpp"

namespace qarn_mcp::tools {
namespace tool_args_test {

using nlohmann::json;

std::string message_of(const ToolError& error) { return error.message(); }

// Sets TZ for one test and puts the old value back.
class ToolArgsZone {
 public:
  explicit ToolArgsZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ToolArgsZone() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(McpToolArgs, TextTrimsAndCountsCharactersNotBytes) {
  EXPECT_EQ(text("title", "  abc  ", 3).value(), "abc");
  EXPECT_EQ(text("title", "\u00a0abc\u3000", 3).value(), "abc");
  std::string accents;
  for (int i = 0; i < 140; ++i) accents += "\u00e9";
  EXPECT_EQ(text("each topic", accents, 140).value(), accents);
  EXPECT_EQ(message_of(text("each topic", accents + "e", 140).error()), "each topic can be at most 140 characters.");
  EXPECT_EQ(message_of(text("title", " \t\n", 3).error()), "title cannot be empty.");

  EXPECT_EQ(opt_text("owner", std::nullopt, 5).value(), std::optional<std::string>());
  EXPECT_EQ(opt_text("owner", "   ", 5).value(), std::optional<std::string>());
  EXPECT_EQ(opt_text("owner", " me ", 5).value(), std::optional<std::string>("me"));
  EXPECT_EQ(message_of(opt_text("owner", "abcdef", 5).error()), "owner can be at most 5 characters.");
}

TEST(McpToolArgs, CountLimitAndOffsetKeepTheirBounds) {
  EXPECT_EQ(message_of(count("items", 0, 1, 100).error()), "items needs at least 1 item.");
  EXPECT_EQ(message_of(count("items", 101, 1, 100).error()), "items can have at most 100 items.");
  EXPECT_TRUE(count("items", 1, 1, 100));
  EXPECT_TRUE(count("items", 100, 1, 100));

  EXPECT_EQ(limit(std::nullopt, 500).value(), 500u);
  EXPECT_EQ(limit(1, 50).value(), 1u);
  EXPECT_EQ(limit(200, 50).value(), 200u);
  for (std::int64_t refused : {-1, 0, 201}) {
    auto result = limit(refused, 50);
    ASSERT_FALSE(result) << refused;
    EXPECT_EQ(result.error(), ToolError(ToolError::Kind::BadArguments, "limit must be between 1 and 200."));
  }

  EXPECT_EQ(offset("source_ms", 0).value(), 0u);
  EXPECT_EQ(message_of(offset("source_ms", -1).error()), "source_ms cannot be negative.");
}

TEST(McpToolArgs, ObjectSchemasTakeNoOtherKeyAndListKeysSorted) {
  json schema = object({{"zeta", {{"type", "string"}}}, {"alpha", {{"type", "integer"}}}}, {"zeta", "alpha"});
  EXPECT_EQ(schema.dump(),
            R"({"additionalProperties":false,"properties":{"alpha":{"type":"integer"},"zeta":{"type":"string"}},)"
            R"("required":["zeta","alpha"],"type":"object"})");
  EXPECT_EQ(object(json::object(), {})["required"], json::array());
}

TEST(McpToolArgs, TimesReadIso8601AndADateAloneIsLocalNoonAllDay) {
  ToolArgsZone zone("America/New_York");
  EXPECT_EQ(opt_time("since", std::nullopt).value(), std::optional<std::int64_t>());
  EXPECT_EQ(opt_time("since", "2026-10-27T14:30:00Z").value(), std::optional<std::int64_t>(1'793'111'400'000));
  const std::string iso_sentence =
      " must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z.";
  EXPECT_EQ(message_of(opt_time("since", "yesterday").error()), "since" + iso_sentence);

  // 2026-10-27 12:00 in New York (still summer time) is 16:00 UTC.
  EXPECT_EQ(day_or_time("due", " 2026-10-27 ").value(), (qarn_core::repo::Due{1'793'116'800'000, true}));
  EXPECT_EQ(day_or_time("due", "2026-10-27T14:30:00Z").value(), (qarn_core::repo::Due{1'793'111'400'000, false}));
  EXPECT_EQ(day_or_time("due", "2026-10-27 14:30").value(), (qarn_core::repo::Due{1'793'111'400'000, false}));
  for (const char* unreadable : {"2026-02-30", "27.10.2026", ""})
    EXPECT_EQ(message_of(day_or_time("due", unreadable).error()), "due" + iso_sentence) << unreadable;
}

TEST(McpToolArgs, EachStopsAtTheFirstFailingElement) {
  auto check = [](const std::string& topic) { return text("each topic", topic, 5); };
  EXPECT_EQ(each(std::vector<std::string>{" a ", "b"}, check).value(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(each(std::vector<std::string>{}, check).value(), std::vector<std::string>{});
  EXPECT_EQ(message_of(each(std::vector<std::string>{"a", " ", "toolong"}, check).error()),
            "each topic cannot be empty.");
}

TEST(McpToolArgs, ResultsKeepSortedKeysAndTextThatIsNoUtf8Fails) {
  auto value = to_json(json{{"id", 1}, {"auto_record", true}, {"attendees", json::array()}, {"ends_at", nullptr}});
  ASSERT_TRUE(value);
  EXPECT_EQ(value->dump(), R"({"attendees":[],"auto_record":true,"ends_at":null,"id":1})");

  store::CollectionRef record{"01J", "Work", "Work"};
  EXPECT_EQ(to_json(record)->dump(), R"({"id":"01J","name":"Work","top_level":"Work"})");

  auto broken = to_json(json{{"title", "\xff"}});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), ToolError::Kind::Failed);
  EXPECT_EQ(broken.error().message(),
            "The result could not be written: [json.exception.type_error.316] invalid UTF-8 byte at index 0: 0xFF.");
}

}  // namespace tool_args_test
}  // namespace qarn_mcp::tools
