// Titles and start times read from recording file names. Phones, recorders
// and other apps stamp names in a handful of shapes ("2024-03-05 14-30",
// "20240305_143000", "20240305143000"); the rest of the name is a title
// unless it only says that the file is a recording.
#include <algorithm>
#include <array>
#include <limits>
#include <vector>

#include "corvane/commands/import_names.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace corvane::commands::import_names {
namespace {

// A title that only says what the file is.
constexpr std::array<std::string_view, 19> kGenericTitleKeys = {
    "audio",  "capture", "file",   "import",        "meeting",   "meeting recording", "memo",
    "mix",    "mixed",   "new recording", "output", "rec",       "record",            "recording",
    "sound",  "track",   "untitled",      "voice",  "voice memo",
};

constexpr std::string_view kMeetingRecording = "meeting recording";
constexpr std::string_view kRecording = "recording";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Between two numbers of a stamp.
bool is_stamp_separator(char c) {
  return c == ' ' || c == '-' || c == '.' || c == ':' || c == '_' || c == 'T' || c == 't';
}

// Between the words of a title.
bool is_title_separator(char32_t c) { return c == ',' || c == '-' || c == '.' || c == ':'; }

struct Run {
  std::size_t start = 0;
  std::size_t end = 0;
  std::size_t size() const { return end - start; }
};

std::vector<Run> digit_runs(std::string_view text) {
  std::vector<Run> runs;
  for (std::size_t i = 0; i < text.size();) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    Run run{i, i};
    while (run.end < text.size() && is_digit(text[run.end])) ++run.end;
    runs.push_back(run);
    i = run.end;
  }
  return runs;
}

// One separator character and nothing else between the two runs.
bool joined(std::string_view text, const Run& first, const Run& next) {
  return next.start == first.end + 1 && is_stamp_separator(text[first.end]);
}

struct Found {
  LocalTime time;
  std::size_t start = 0;  // the stamp's first digit
  std::size_t end = 0;    // just after its last digit
};

// "2024-03-05 14-30" with an optional "-15" of seconds.
std::optional<Found> separated_at(std::string_view text, const std::vector<Run>& runs, std::size_t k) {
  if (k + 4 >= runs.size() || runs[k].size() != 4) return std::nullopt;
  for (std::size_t i = k + 1; i <= k + 4; ++i)
    if (runs[i].size() != 2 || !joined(text, runs[i - 1], runs[i])) return std::nullopt;
  std::size_t last = k + 4;
  std::uint32_t second = 0;
  if (k + 5 < runs.size() && runs[k + 5].size() == 2 && joined(text, runs[k + 4], runs[k + 5])) {
    last = k + 5;
    second = *num(text, runs[last].start, runs[last].end);
  }
  auto value = [&](std::size_t i) { return *num(text, runs[i].start, runs[i].end); };
  auto time = stamp(value(k), value(k + 1), value(k + 2), value(k + 3), value(k + 4), second);
  if (!time) return std::nullopt;
  return Found{*time, runs[k].start, runs[last].end};
}

// "20240305_143000", or "20240305143000" in one run.
std::optional<Found> compact_at(std::string_view text, const std::vector<Run>& runs, std::size_t k) {
  const Run& run = runs[k];
  if (run.size() == 14) {
    auto time = split_compact(text.substr(run.start, 8), text.substr(run.start + 8, 6));
    if (time) return Found{*time, run.start, run.end};
    return std::nullopt;
  }
  if (run.size() != 8 || k + 1 >= runs.size()) return std::nullopt;
  const Run& next = runs[k + 1];
  if (next.size() != 6 || !joined(text, run, next)) return std::nullopt;
  auto time = split_compact(text.substr(run.start, 8), text.substr(next.start, 6));
  if (!time) return std::nullopt;
  return Found{*time, run.start, next.end};
}

std::optional<Found> first_stamp(std::string_view text) {
  const auto runs = digit_runs(text);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    if (auto found = separated_at(text, runs, k)) return found;
    if (auto found = compact_at(text, runs, k)) return found;
  }
  return std::nullopt;
}

// The pieces of the text between runs of Unicode white space and of the
// characters `also` accepts.
template <class Also>
std::vector<std::string_view> pieces(std::string_view text, Also also) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    const char32_t c = qarn_support::next_code_point(text, pos);
    if (!qarn_support::is_white_space(c) && !also(c)) continue;
    if (at > start) out.push_back(text.substr(start, at - start));
    start = pos;
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string joined_words(const std::vector<std::string_view>& words) {
  std::string out;
  for (auto word : words) {
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// Cuts a suffix such as "recording" (any ASCII case) that has text before it,
// then the spaces and hyphens it leaves at the end. The title holds no white
// space but single spaces between words by now.
void cut_suffix(std::string& text, std::string_view suffix) {
  if (text.size() <= suffix.size()) return;
  if (qarn_support::ascii_lower(std::string_view(text).substr(text.size() - suffix.size())) != suffix) return;
  text.resize(text.size() - suffix.size());
  while (!text.empty() && (text.back() == ' ' || text.back() == '-')) text.pop_back();
}

// The title's comparison form: no digits, "#" or parentheses, words
// lower-cased and joined by single spaces.
std::string title_key(std::string_view title) {
  std::string kept;
  for (char c : title)
    if (!is_digit(c) && c != '#' && c != '(' && c != ')') kept += c;
  return qarn_support::ascii_lower(joined_words(pieces(kept, [](char32_t c) { return c == '-'; })));
}

}  // namespace

std::optional<std::uint32_t> num(std::string_view text, std::size_t start, std::size_t end) {
  if (start >= end || end > text.size()) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::optional<LocalTime> stamp(std::uint32_t year, std::uint32_t month, std::uint32_t day, std::uint32_t hour,
                               std::uint32_t minute, std::uint32_t second) {
  if (year < 2000 || year > 2100 || month < 1 || month > 12 || day < 1 || day > 31 || hour >= 24 || minute >= 60 ||
      second >= 60)
    return std::nullopt;
  return LocalTime::from_fields(static_cast<std::uint16_t>(year), static_cast<std::uint8_t>(month),
                                static_cast<std::uint8_t>(day), static_cast<std::uint8_t>(hour),
                                static_cast<std::uint8_t>(minute), static_cast<std::uint8_t>(second));
}

std::optional<LocalTime> split_compact(std::string_view date, std::string_view time) {
  if (date.size() != 8 || time.size() != 6) return std::nullopt;
  auto year = num(date, 0, 4), month = num(date, 4, 6), day = num(date, 6, 8);
  auto hour = num(time, 0, 2), minute = num(time, 2, 4), second = num(time, 4, 6);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  return stamp(*year, *month, *day, *hour, *minute, *second);
}

std::pair<std::optional<LocalTime>, std::string> take_stamp(std::string_view text) {
  std::string rest(text);
  std::optional<LocalTime> first;
  while (!rest.empty()) {
    auto found = first_stamp(rest);
    if (!found) break;
    if (!first) first = found->time;
    rest.replace(found->start, found->end - found->start, " ");
  }
  return {first, std::move(rest)};
}

std::optional<std::string> title_from(std::string_view text) {
  std::string spaced(text);
  std::ranges::replace(spaced, '_', ' ');

  std::vector<std::string_view> words;
  for (auto word : pieces(spaced, [](char32_t) { return false; })) {
    const bool only_separators = std::ranges::all_of(word, [](char c) { return is_title_separator(c); });
    if (!only_separators) words.push_back(word);
  }
  std::string title = joined_words(words);
  // The words hold no white space now, so the ends are trimmed byte by byte.
  auto trimmed_away = [](char c) { return c == ' ' || is_title_separator(c); };
  while (!title.empty() && trimmed_away(title.back())) title.pop_back();
  title.erase(0, std::ranges::find_if_not(title, trimmed_away) - title.begin());

  cut_suffix(title, kMeetingRecording);
  cut_suffix(title, kRecording);

  const std::string key = title_key(title);
  if (key.empty() || std::ranges::find(kGenericTitleKeys, key) != kGenericTitleKeys.end()) return std::nullopt;
  return title;
}

NameHints hints_for(const std::filesystem::path& path) {
  auto text_of = [](const std::filesystem::path& part) {
    return qarn_support::lossy_utf8(part.string(), qarn_support::Replacement::each_byte);
  };
  const std::string stem = path.has_filename() ? text_of(path.stem()) : std::string();
  auto [time, rest] = take_stamp(stem);
  if (!time) time = take_stamp(text_of(path.parent_path().filename())).first;
  return NameHints{.title = title_from(rest), .time = time};
}

}  // namespace corvane::commands::import_names
