// The shared pieces of exported documents.
#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/text/text.hpp"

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

// Rounded to the nearest minute; a negative duration is none.
std::string duration_text(std::int64_t duration_ms) {
  const std::int64_t ms = std::max<std::int64_t>(duration_ms, 0);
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
  if (task.owner) out += fmt::format(" ({})", *task.owner);
  if (task.due) out += fmt::format(", due {}", *task.due);
  return out;
}

std::string printable(std::string_view text) {
  return qarn_support::replace_code_points(
      text, [](char32_t cp) { return cp != U'\t' && cp != U'\n' && qarn_support::is_control(cp); });
}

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

std::string turn_stamp(std::int64_t start_ms) {
  const std::int64_t s = std::max<std::int64_t>(start_ms, 0);
  const std::int64_t minutes = (s / kMinuteMs) % 60;
  const std::int64_t seconds = (s / 1000) % 60;
  if (start_ms < kHourMs) return fmt::format("{}:{:02}", minutes, seconds);
  return fmt::format("{}:{:02}:{:02}", s / kHourMs, minutes, seconds);
}

}  // namespace qarn_core::export_
