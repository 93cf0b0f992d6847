#include "corvane_engine/line_reader.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace corvane_engine {
namespace {

TEST(RequestLineReader, KeepsLinesUpToTheBoundAndDropsTheRestOfALongerOne) {
  std::istringstream in("ab\nabcdef\n\nabcd\nxyz");
  const std::pair<LineRead, std::string> want[] = {
      {LineRead::Line, "ab"},   {LineRead::TooLong, "abcd"}, {LineRead::Line, ""},
      {LineRead::Line, "abcd"}, {LineRead::Line, "xyz"},     {LineRead::End, ""},
  };
  std::string line;
  for (const auto& [read, text] : want) {
    EXPECT_EQ(read_line(in, line, 4), read) << text;
    EXPECT_EQ(line, text);
  }
}

TEST(RequestLineReader, ReadsTheIdAtTheStartOfARequest) {
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {R"({"id":7,"op":"transcribe","lexicon":["a)", 7},
      {R"( { "id" : 18446744073709551615 })", 18446744073709551615u},
      {R"({"op":"hello","id":7,)", std::nullopt},
      {R"({"id":-1,)", std::nullopt},
      {R"({"id":1.5,)", std::nullopt},
      {R"({"id":18446744073709551616,)", std::nullopt},
      {R"({"id":7)", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const auto& [start, id] : cases) EXPECT_EQ(leading_request_id(start), id) << start;
}

}  // namespace
}  // namespace corvane_engine
