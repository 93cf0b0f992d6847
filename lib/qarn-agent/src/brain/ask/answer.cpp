// Cleaning Ask's reply and reading its citations.
#include "qarn_agent/brain/ask/answer.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace {

namespace uni = qarn_import::uni;

constexpr std::string_view kDeclined = "Your AI source declined to answer this question.";
constexpr std::string_view kChatFailed = "Ask Orvek could not get an answer from your AI source: {}";
constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::string_view kEmDash = "\u2014";
constexpr std::string_view kHorizontalBar = "\u2015";
// A time citation is short: "[999:59:59]" at the longest.
constexpr std::size_t kMaxStampBytes = 12;
constexpr std::size_t kMaxCitedDigits = 6;

// A line without a leading "- " or "* " list mark.
std::string_view without_bullet(std::string_view line) {
  if (line.starts_with("- ") || line.starts_with("* ")) return uni::trim_start(line.substr(2));
  return line;
}

// Each moment a source's lines begin with, to the sources that hold it.
std::map<std::uint64_t, std::vector<std::uint64_t>> times_of(const std::vector<Source>& sources) {
  std::map<std::uint64_t, std::vector<std::uint64_t>> out;
  for (const auto& source : sources) {
    for (const auto raw : uni::split_lines(source.text)) {
      const auto line = without_bullet(uni::trim_start(raw));
      if (!line.starts_with('[')) continue;
      const auto close = line.find(']', 1);
      if (close == std::string_view::npos) continue;
      const auto ms = stamp_ms(line.substr(1, close - 1));
      if (!ms) continue;
      auto& holders = out[*ms];
      if (std::ranges::find(holders, source.num) == holders.end()) holders.push_back(source.num);
    }
  }
  return out;
}

struct NumberMarker {
  std::vector<std::uint64_t> numbers;
  std::size_t end = 0;  // just past the "]"
};

// "[ 1 , 3 ]": numbers of 1 to 6 digits with spaces around them, split by
// commas; none for anything else.
std::optional<NumberMarker> read_numbers(std::string_view text, std::size_t open) {
  NumberMarker out;
  std::size_t i = open + 1;
  const auto skip_spaces = [&] {
    while (i < text.size() && text[i] == ' ') ++i;
  };
  for (;;) {
    skip_spaces();
    const std::size_t digits = i;
    while (i < text.size() && uni::is_ascii_digit(text[i])) ++i;
    if (i == digits || i - digits > kMaxCitedDigits) return std::nullopt;
    std::uint64_t number = 0;
    for (std::size_t k = digits; k < i; ++k) number = number * 10 + static_cast<std::uint64_t>(text[k] - '0');
    out.numbers.push_back(number);
    skip_spaces();
    if (i >= text.size()) return std::nullopt;
    if (text[i] == ']') {
      out.end = i + 1;
      return out;
    }
    if (text[i] != ',') return std::nullopt;
    ++i;
  }
}

void drop_trailing_blanks(std::string& out) {
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
}

void add_once(std::vector<std::uint64_t>& list, std::uint64_t n) {
  if (std::ranges::find(list, n) == list.end()) list.push_back(n);
}

std::string replace_dash(std::string line, std::string_view dash) {
  if (line.find(dash) == std::string::npos) return line;
  line = uni::replace_all(line, fmt::format(" {} ", dash), ", ");
  return uni::replace_all(line, dash, "-");
}

bool is_time_stamp(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return uni::is_ascii_digit(c) || c == ':'; });
}

}  // namespace

std::string AskError::message() const {
  if (kind_ == Kind::Declined) return std::string(kDeclined);
  return fmt::format(fmt::runtime(kChatFailed), reason_);
}

AskAnswer not_found() { return AskAnswer{std::string(kNotFoundAnswer), {}}; }

std::string clean_answer(std::string_view reply) {
  auto rest = uni::trim_start(reply);
  if (rest.starts_with(kThinkOpen)) {
    if (const auto close = rest.find(kThinkClose); close != std::string_view::npos) {
      rest = rest.substr(close + kThinkClose.size());
    }
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto feed = rest.find('\n', start);
    auto line = rest.substr(start, feed == std::string_view::npos ? std::string_view::npos : feed - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string cleaned(uni::trim_end(line));
    cleaned = replace_dash(std::move(cleaned), kEmDash);
    lines.push_back(replace_dash(std::move(cleaned), kHorizontalBar));
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  const std::string joined = fmt::format("{}", fmt::join(lines, "\n"));
  return std::string(uni::trim(joined));
}

AskAnswer parse_citations(std::string_view answer, const std::vector<Source>& sources) {
  std::map<std::uint64_t, const Source*> by_number;
  for (const auto& source : sources) by_number.emplace(source.num, &source);
  const auto times = times_of(sources);

  std::string out;
  std::vector<std::uint64_t> cited;
  std::size_t i = 0;
  while (i < answer.size()) {
    const auto open = answer.find('[', i);
    if (open == std::string_view::npos) {
      out += answer.substr(i);
      break;
    }
    out += answer.substr(i, open - i);
    i = open;

    // A time that begins lines of exactly one source cites that source.
    if (const auto close = answer.find(']', open + 1); close != std::string_view::npos) {
      const auto inner = answer.substr(open + 1, close - open - 1);
      const auto ms = inner.size() <= kMaxStampBytes ? stamp_ms(inner) : std::nullopt;
      const auto holders = ms ? times.find(*ms) : times.end();
      if (holders != times.end() && holders->second.size() == 1) {
        const auto n = holders->second.front();
        const auto marker = fmt::format("[{}]", n);
        if (!out.ends_with(marker)) out += marker;
        add_once(cited, n);
        i = close + 1;
        continue;
      }
    }

    const auto marker = read_numbers(answer, open);
    if (!marker) {
      out += '[';
      i = open + 1;
      continue;
    }
    std::vector<std::uint64_t> valid;
    for (const auto n : marker->numbers) {
      if (by_number.contains(n)) add_once(valid, n);
    }
    i = marker->end;
    if (valid.empty()) {
      // The marker goes with the blanks before it; at the start of a line
      // the blanks after it go too.
      drop_trailing_blanks(out);
      if (out.empty() || out.back() == '\n') {
        while (i < answer.size() && (answer[i] == ' ' || answer[i] == '\t')) ++i;
      }
    } else if (valid.size() == marker->numbers.size()) {
      out += answer.substr(open, marker->end - open);
    } else {
      out += fmt::format("[{}]", fmt::join(valid, ", "));
    }
    for (const auto n : valid) add_once(cited, n);
  }

  AskAnswer result{std::string(uni::trim(out)), {}};
  for (const auto n : cited) {
    const auto& source = *by_number.at(n);
    result.citations.push_back(AskCitation{n, source.meeting_id, source.title, source.started_at, source.at_ms,
                                           snippet(source.text)});
  }
  return result;
}

std::optional<std::uint64_t> stamp_ms(std::string_view text) {
  const auto trimmed = uni::trim(text);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto colon = trimmed.find(':', start);
    parts.push_back(trimmed.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 2 || parts.size() > 3) return std::nullopt;
  std::uint64_t total = 0;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const auto part = parts[k];
    if (part.empty() || part.size() > 3 || !std::ranges::all_of(part, uni::is_ascii_digit)) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : part) value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (k > 0 && value > 59) return std::nullopt;
    total = total * 60 + value;
  }
  return total * 1000;
}

std::string snippet(std::string_view text) {
  std::vector<std::string_view> lines;
  for (const auto raw : uni::split_lines(text)) {
    if (const auto line = uni::trim(raw); !line.empty()) lines.push_back(line);
  }
  std::size_t first = 0;
  while (first < lines.size() && lines[first].starts_with('#')) ++first;
  if (first == lines.size()) first = 0;

  std::string preview;
  for (std::size_t k = first; k < lines.size() && uni::char_count(preview) < kSnippetChars; ++k) {
    auto line = lines[k];
    const auto text_start = line.find_first_not_of('#');
    line = uni::trim_start(text_start == std::string_view::npos ? std::string_view() : line.substr(text_start));
    if (line.starts_with("- ") || line.starts_with("* ") || line.starts_with("> ")) {
      line = uni::trim_start(line.substr(2));
    }
    if (line.starts_with('[')) {
      const auto close = line.find(']');
      if (close != std::string_view::npos && is_time_stamp(line.substr(1, close - 1))) {
        line = uni::trim_start(line.substr(close + 1));
      }
    }
    if (line.empty()) continue;
    if (!preview.empty()) preview += ' ';
    preview += line;
  }
  return clip(one_line(preview), kSnippetChars);
}

nlohmann::ordered_json to_json(const AskAnswer& answer) {
  auto citations = nlohmann::ordered_json::array();
  for (const auto& c : answer.citations) {
    citations.push_back({{"n", c.n},
                         {"meetingId", c.meeting_id},
                         {"title", c.title},
                         {"startedAt", c.started_at},
                         {"ms", c.ms},
                         {"snippet", c.snippet}});
  }
  return {{"answer", answer.answer}, {"citations", std::move(citations)}};
}

}  // namespace qarn_agent::brain::ask
