// The shared pieces of exported documents.
#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/text/text.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::export_ {
namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 3'600'000;

std::string joined_tags(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& tag : tags) {
    if (!out.empty()) out += ' ';
    out += '#';
    out += tag;
  }
  return out;
}

// As the meeting page writes a length: whole seconds under a minute ("21 s"),
// else rounded to the nearest minute; a negative duration is none.
std::string duration_text(std::int64_t duration_ms) {
  const std::int64_t ms = std::max<std::int64_t>(duration_ms, 0);
  if (ms < kMinuteMs) return fmt::format("{} s", ms / 1000);
  const std::int64_t t = ms > std::numeric_limits<std::int64_t>::max() - kMinuteMs / 2 ? ms : ms + kMinuteMs / 2;
  if (t < kHourMs) return fmt::format("{} min", t / kMinuteMs);
  return fmt::format("{} h {} min", t / kHourMs, (t / kMinuteMs) % 60);
}

std::string without(std::string text, std::string_view piece) {
  for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
  return text;
}

std::string clean_line(std::string_view line) {
  std::string_view rest = trim(line);
  while (rest.starts_with('#')) rest.remove_prefix(1);
  rest = trim(rest);
  std::string out(rest);
  if (out.starts_with("* ")) out.replace(0, 2, "- ");
  return without(without(std::move(out), "**"), "`");
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// What CommonMark and the common readers built on it read as markup anywhere
// in running text: the escape itself, code, emphasis, links and images,
// strikethrough and table cells. Each is written after a backslash, which
// every reader shows as the character itself.
constexpr std::string_view kInlineMarks = "\\`*_[]~|";
static_assert(std::ranges::all_of(kInlineMarks, qarn_support::is_ascii_punctuation),
              "a backslash before anything but punctuation is read as a backslash");

bool follows_www(std::string_view text, std::size_t at) {
  return at >= 3 && qarn_support::ascii_lower(text.substr(at - 3, 3)) == "www";
}

// Beside the brackets of links, images, reference definitions and
// wikilinks: "://", "www." and "@" begin the web and mail addresses that
// renderers link by themselves. Escaped, the mark shows and nothing forms.
bool would_link(std::string_view text, std::size_t at) {
  const char c = text[at];
  return c == '@' || (c == ':' && text.substr(at + 1, 2) == "//") || (c == '.' && follows_www(text, at));
}

// A mark that makes a line a heading, a list item or a setext underline.
// Rules and fences are made of inline marks, escaped wherever they stand.
bool opens_block(char c) { return c == '#' || c == '-' || c == '+' || c == '='; }

}  // namespace

std::string local(std::int64_t ms, std::string_view pattern) {
  auto reading = repo::tasks::local_date_time(ms);
  if (!reading) return {};
  const date::local_seconds at = date::local_days(reading->date) + std::chrono::seconds(reading->seconds);
  return date::format(std::string(pattern).c_str(), at);
}

std::optional<std::string> due_text(const std::optional<repo::Due>& due) {
  if (!due) return std::nullopt;
  if (due->all_day || local(due->at, "%H:%M") == "00:00")
    return date::format("%Y-%m-%d", date::sys_days(repo::tasks::local_date(due->at)));
  return local(due->at, "%Y-%m-%d %H:%M");
}

std::vector<std::string> meta(const ExportMeeting& meeting) {
  std::vector<std::string> items{meeting.when};
  if (meeting.duration_ms) items.push_back(duration_text(*meeting.duration_ms));
  if (meeting.collection) items.push_back(*meeting.collection);
  if (meeting.format_label) items.push_back(*meeting.format_label);
  if (!meeting.tags.empty()) items.push_back(joined_tags(meeting.tags));
  return items;
}

std::vector<std::string> plain_lines(std::string_view markdown) {
  std::vector<std::string> lines;
  while (!markdown.empty()) {
    const auto end = markdown.find('\n');
    std::string_view line = markdown.substr(0, end);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(clean_line(line));
    markdown.remove_prefix(end == std::string_view::npos ? markdown.size() : end + 1);
  }
  return lines;
}

std::string task_line(const ExportTask& task) {
  std::string out = task.text;
  if (task.owner) {
    out += fmt::format(" ({})", *task.owner);
  } else if (trim(task.text).ends_with(')')) {
    // The owner stands in the last parentheses: empty ones say there is
    // none, and that the text's own («review the numbers (Q3)») are its own.
    out += " ()";
  }
  if (task.due) out += fmt::format(", due {}", *task.due);
  return out;
}

std::string printable(std::string_view text) { return qarn_support::strip_controls(text, U"\t\n"); }

std::string markup_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

// A control is left out first: one standing before a mark would otherwise
// hide the mark from the line-start test and leave it live once dropped.
std::string as_words(std::string_view text) {
  const std::string escaped = markup_escaped(printable(text));
  std::string out;
  out.reserve(escaped.size() + escaped.size() / 8 + 8);
  bool line_start = true;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    const char c = escaped[i];
    if (line_start && c != ' ') {
      line_start = false;
      if (opens_block(c)) {
        out += '\\';
      } else if (is_digit(c)) {
        // "1." or "12)" would begin a numbered list: the mark is escaped.
        std::size_t end = i;
        while (end < escaped.size() && is_digit(escaped[end])) ++end;
        if (end < escaped.size() && (escaped[end] == '.' || escaped[end] == ')')) {
          out.append(escaped, i, end - i);
          out += '\\';
          i = end - 1;
          continue;
        }
      }
    }
    if (kInlineMarks.find(c) != std::string_view::npos || would_link(escaped, i)) out += '\\';
    out += c;
    if (c == '\n') line_start = true;
  }
  return out;
}

std::string turn_stamp(std::int64_t start_ms) {
  const std::int64_t s = std::max<std::int64_t>(start_ms, 0);
  const std::int64_t minutes = (s / kMinuteMs) % 60;
  const std::int64_t seconds = (s / 1000) % 60;
  if (start_ms < kHourMs) return fmt::format("{}:{:02}", minutes, seconds);
  return fmt::format("{}:{:02}:{:02}", s / kHourMs, minutes, seconds);
}

}  // namespace qarn_core::export_
