#include "corvane_engine/line_reader.hpp"

#include <charconv>

namespace corvane_engine {

LineRead read_line(std::istream& in, std::string& line, std::size_t max_bytes) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  bool any = false;
  bool too_long = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    if (line.size() < max_bytes) line.push_back(static_cast<char>(c));
    else too_long = true;
  }
  if (!any) return LineRead::End;
  return too_long ? LineRead::TooLong : LineRead::Line;
}

std::optional<std::uint64_t> leading_request_id(std::string_view start) {
  auto skip_space = [&] {
    while (!start.empty() && (start.front() == ' ' || start.front() == '\t')) start.remove_prefix(1);
  };
  auto take = [&](std::string_view token) {
    skip_space();
    if (!start.starts_with(token)) return false;
    start.remove_prefix(token.size());
    return true;
  };
  if (!take("{") || !take("\"id\"") || !take(":")) return std::nullopt;
  skip_space();
  std::uint64_t id = 0;
  const auto [end, error] = std::from_chars(start.data(), start.data() + start.size(), id);
  if (error != std::errc() || end == start.data()) return std::nullopt;
  start.remove_prefix(static_cast<std::size_t>(end - start.data()));
  if (!take(",") && !take("}")) return std::nullopt;
  return id;
}

}  // namespace corvane_engine
