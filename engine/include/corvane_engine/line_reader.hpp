// Reads request lines with a bound on their length, so that a peer writing
// one endless line cannot make the engine hold all of it in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace corvane_engine {

enum class LineRead {
  Line,     // `line` holds the next line, without its line end
  TooLong,  // the line was longer than the bound; `line` holds its start and
            // the rest was read and dropped
  End,      // no more input
};

// Reads the next line of `in` into `line`. A line longer than `max_bytes`
// keeps only its first `max_bytes` bytes.
LineRead read_line(std::istream& in, std::string& line, std::size_t max_bytes);

// The id at the start of a request line, as the client writes it
// ({"id":N,...), for answering a line too long to be read whole.
std::optional<std::uint64_t> leading_request_id(std::string_view start);

}  // namespace corvane_engine
