#include "pipeline/speakers/spans.hpp"

#include <charconv>
#include <optional>

#include <fmt/format.h>

#include "qarn_support/result.hpp"

namespace qarn_core::pipeline::speakers {
namespace {

// One or more ASCII digits after at most one "+", fitting in 64 bits.
std::optional<std::uint64_t> read_bound(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty() || part[0] < '0' || part[0] > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (error != std::errc{} || end != part.data() + part.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string format_spans(const std::vector<Span>& spans) {
  std::string out;
  for (const auto& [start, end] : spans) {
    if (!out.empty()) out += ',';
    fmt::format_to(std::back_inserter(out), "{}-{}", start, end);
  }
  return out;
}

std::vector<Span> parse_spans(std::string_view text) {
  std::vector<Span> out;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const auto piece = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    const auto dash = piece.find('-');
    if (dash == std::string_view::npos) continue;
    const auto start = read_bound(piece.substr(0, dash));
    const auto end = read_bound(piece.substr(dash + 1));
    if (start && end) out.emplace_back(*start, *end);
  }
  return out;
}

Result<std::map<std::string, std::vector<Span>>> read_spans(Conn& conn, std::string_view meeting_id) {
  std::map<std::string, std::vector<Span>> out;
  QARN_CHECK(conn.each("SELECT speaker_key, spans FROM speaker_spans WHERE meeting_id = ?1", {meeting_id},
                       [&](const Row& row) -> Result<void> {
                         auto key = QARN_TRY(row.strict_text(0));
                         auto spans = QARN_TRY(row.strict_text(1));
                         out[std::move(key)] = parse_spans(spans);
                         return {};
                       }));
  return out;
}

std::uint64_t total_ms(const std::vector<Span>& spans) {
  std::uint64_t total = 0;
  for (const auto& [start, end] : spans) total += end - start;
  return total;
}

}  // namespace qarn_core::pipeline::speakers
