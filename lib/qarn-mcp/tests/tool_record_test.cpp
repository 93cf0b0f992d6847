#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_mcp/tools/record.hpp"

namespace qarn_mcp::tools {
namespace tool_record_test {

using nlohmann::json;

struct Point {
  std::string label;
  std::int64_t at = 0;

  static constexpr std::string_view kName = "Point";
  static constexpr bool kReadsFromArray = true;
  static constexpr auto fields() {
    return std::tuple{required("label", &Point::label), required("at", &Point::at)};
  }
};

struct Event {
  std::string title;
  std::optional<std::string> place;

  static constexpr std::string_view kName = "Event";
  static constexpr auto fields() {
    return std::tuple{required("title", &Event::title), optional("place", &Event::place)};
  }
};

// Declared out of byte order on purpose: the reader walks the keys sorted.
struct Sample {
  std::string name;
  std::optional<std::int64_t> limit;
  bool loud = false;
  std::optional<bool> quiet;
  std::vector<std::string> tags;
  std::vector<Point> points;
  std::vector<Event> events;

  static constexpr std::string_view kName = "Sample";
  static constexpr auto fields() {
    return std::tuple{required("name", &Sample::name),      optional("limit", &Sample::limit),
                      with_default("loud", &Sample::loud),  optional("quiet", &Sample::quiet),
                      with_default("tags", &Sample::tags),  with_default("points", &Sample::points),
                      with_default("events", &Sample::events)};
  }
};

struct Empty {
  static constexpr std::string_view kName = "Empty";
  static constexpr auto fields() { return std::tuple{}; }
};

struct Pair {
  std::optional<std::string> a;
  std::optional<std::string> b;
  static constexpr std::string_view kName = "Pair";
  static constexpr auto fields() { return std::tuple{optional("a", &Pair::a), optional("b", &Pair::b)}; }
};

std::string refusal(const Result<Sample>& result) {
  return result ? std::string("(read)") : result.error().message();
}

TEST(McpToolRecord, ReadsEveryKindOfFieldAndLeavesAbsentOnesAlone) {
  auto read = parse<Sample>("sample", json::parse(R"({"name":" Ann ","limit":-3,"quiet":null,"tags":["a","b"],
      "points":[{"label":"x","at":1},["y",9223372036854775807]],"events":[{"title":"T","place":null}]})"));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->name, " Ann ");
  EXPECT_EQ(read->limit, -3);
  EXPECT_FALSE(read->loud);
  EXPECT_EQ(read->quiet, std::nullopt);
  EXPECT_EQ(read->tags, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(read->points.size(), 2u);
  EXPECT_EQ(read->points[1].label, "y");
  EXPECT_EQ(read->points[1].at, INT64_MAX);
  ASSERT_EQ(read->events.size(), 1u);
  EXPECT_EQ(read->events[0].place, std::nullopt);

  auto bare = parse<Sample>("sample", json{{"name", "x"}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->limit, std::nullopt);
  EXPECT_TRUE(bare->tags.empty());
}

TEST(McpToolRecord, RefusesWithTheReadersReasonInsideTheToolSentence) {
  const struct {
    const char* arguments;
    const char* reason;
  } cases[] = {
      {R"({})", "missing field `name`"},
      {R"({"name":null})", "invalid type: null, expected a string"},
      {R"({"name":1})", "invalid type: integer `1`, expected a string"},
      {R"({"name":"x","limit":10.0})", "invalid type: floating point `10.0`, expected i64"},
      {R"({"name":"x","limit":1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"name":"x","limit":"5"})", "invalid type: string \"5\", expected i64"},
      {R"({"name":"x","limit":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"name":"x","loud":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"x","quiet":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"name":"x","tags":null})", "invalid type: null, expected a sequence"},
      {R"({"name":"x","tags":{}})", "invalid type: map, expected a sequence"},
      {R"({"name":"x","tags":["a",false]})", "invalid type: boolean `false`, expected a string"},
      {R"({"name":"x","nme":1})",
       "unknown field `nme`, expected one of `name`, `limit`, `loud`, `quiet`, `tags`, `points`, `events`"},
      // A list element refuses keys and shapes the same way.
      {R"({"name":"x","events":[{"title":"T","x":null}]})", "unknown field `x`, expected `title` or `place`"},
      {R"({"name":"x","events":["T"]})", "invalid type: string \"T\", expected struct Event"},
      {R"({"name":"x","events":[["T",null]]})", "invalid type: sequence, expected struct Event"},
      {R"({"name":"x","events":[{}]})", "missing field `title`"},
      {R"({"name":"x","points":[["y",1,2]]})", "invalid length 3, expected struct Point with 2 elements"},
      {R"({"name":"x","points":[["y"]]})", "invalid length 1, expected struct Point with 2 elements"},
      {R"({"name":"x","points":[["y","1"]]})", "invalid type: string \"1\", expected i64"},
      // Keys are read in byte order; a missing field waits until all given keys passed.
      {R"({"zz":1,"limit":"x"})", "invalid type: string \"x\", expected i64"},
      {R"({"quiet":1,"Name":"x"})", "unknown field `Name`, expected one of `name`, `limit`, `loud`, `quiet`, "
                                    "`tags`, `points`, `events`"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(parse<Sample>("sample", json::parse(c.arguments))),
              std::string("The arguments for sample are not valid: ") + c.reason + ".")
        << c.arguments;
  }
  auto error = parse<Sample>("sample", json::parse("{}")).error();
  EXPECT_EQ(error.kind(), ToolError::Kind::BadArguments);
}

TEST(McpToolRecord, ARecordWithoutFieldsTakesOnlyAnEmptyObject) {
  EXPECT_TRUE(parse<Empty>("list_collections", json::object()));
  for (const char* arguments : {R"({"x":null})", R"({"x":1})"}) {
    auto read = parse<Empty>("list_collections", json::parse(arguments));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(),
              "The arguments for list_collections are not valid: unknown field `x`, there are no fields.");
  }
  auto sorted = parse<Empty>("list_collections", json::parse(R"({"zz":1,"aa":2})"));
  EXPECT_EQ(sorted.error().message(),
            "The arguments for list_collections are not valid: unknown field `aa`, there are no fields.");
  // A record with one or two fields names them without "one of".
  EXPECT_EQ(parse<Pair>("p", json{{"c", 1}}).error().message(),
            "The arguments for p are not valid: unknown field `c`, expected `a` or `b`.");
}

}  // namespace tool_record_test
}  // namespace qarn_mcp::tools
