// The meeting page: front matter with the meeting's facts, then its summary,
// action items and a link to its transcript.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/folder/pages.hpp"
#include "qarn_agent/brain/markdown.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_core/export/text_parts.hpp"
#include "qarn_core/repo/follow_up_owner.hpp"
#include "qarn_import/unicode.hpp"
#include "qarn_support/civil_days.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::folder {
namespace {

namespace repo = qarn_core::repo;
namespace uni = qarn_import::uni;

std::optional<std::string> not_blank(const std::optional<std::string>& text) {
  if (!text || qarn_support::trim(*text).empty()) return std::nullopt;
  return std::string(qarn_support::trim(*text));
}

// The attendees' links, in attendee order; people without a page left out.
std::vector<std::string> attendee_links(const MeetingData& meeting, const Links& links) {
  std::vector<std::string> out;
  for (const auto& id : meeting.attendees) {
    if (auto link = links.person(id)) out.push_back(std::move(*link));
  }
  return out;
}

std::vector<std::string> topics(const MeetingData& meeting) {
  const auto& source = !meeting.summary.topics.empty() ? meeting.summary.topics
                       : meeting.brief                 ? meeting.brief->topics
                                                       : meeting.summary.topics;
  std::vector<std::string> out;
  for (const auto& topic : source) {
    if (auto line = one_line(topic); !line.empty()) out.push_back(std::move(line));
  }
  return out;
}

std::optional<std::string> format_label(const MeetingData& meeting) {
  if (auto label = not_blank(meeting.summary.format_label)) return label;
  if (meeting.brief) return not_blank(meeting.brief->format);
  return std::nullopt;
}

// " (owner, due date)", " (owner)", " (due date)" or nothing.
std::string owner_and_due(const std::optional<std::string>& owner, const std::optional<std::string>& due) {
  if (owner && due) return fmt::format(" ({}, due {})", *owner, *due);
  if (owner) return fmt::format(" ({})", *owner);
  if (due) return fmt::format(" (due {})", *due);
  return {};
}

std::string follow_up_line(const repo::FollowUp& item, const Links& links) {
  const auto owner = qarn_core::repo::follow_up_owner::shown(
      item.owner_person_id, item.owner_name.transform([](const std::string& name) { return words(name); }),
      [&](const std::string& id) { return links.person(id); });
  const auto due = item.due_at ? std::optional(summarize::date_local(*item.due_at)) : std::nullopt;
  const auto at = item.source_ms && *item.source_ms >= 0
                      ? markdown::moment(static_cast<std::uint64_t>(*item.source_ms))
                      : std::string();
  const bool done = item.state == repo::FollowUpState::Done;
  return fmt::format("- {}{}{}{}", words(item.text), owner_and_due(owner, due), at, done ? " (done)" : "");
}

std::vector<std::string> action_lines(const MeetingData& meeting, const Links& links) {
  std::vector<std::string> lines;
  for (const auto state : {repo::FollowUpState::Open, repo::FollowUpState::Done}) {
    for (const auto& item : meeting.follow_ups) {
      if (item.state == state) lines.push_back(follow_up_line(item, links));
    }
  }
  if (!lines.empty() || !meeting.brief) return lines;
  const auto shown = [](const std::optional<std::string>& text) {
    const auto kept = not_blank(text);
    return kept ? std::optional(words(*kept)) : std::nullopt;
  };
  for (const auto& item : meeting.brief->action_items) {
    lines.push_back(fmt::format("- {}{}{}", words(item.text), owner_and_due(shown(item.owner), shown(item.due)),
                                markdown::moment(item.at_ms)));
  }
  return lines;
}

std::string summary_text(const MeetingData& meeting) {
  if (meeting.brief) {
    auto without_actions = *meeting.brief;
    without_actions.action_items.clear();
    auto text = markdown::render_markdown(without_actions);
    if (!qarn_support::trim(text).empty()) return text;
  }
  if (meeting.summary.summary_md && !qarn_support::trim(*meeting.summary.summary_md).empty()) {
    return *meeting.summary.summary_md;
  }
  return "No summary yet.";
}

}  // namespace

std::string utc_started(std::int64_t unix_ms) {
  const auto days = qarn_support::floor_div(unix_ms, qarn_support::kDayMs);
  const auto of_day = (unix_ms - days * qarn_support::kDayMs) / 1000;
  const auto date = qarn_support::civil_from_days(days);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, of_day / 3600,
                     of_day / 60 % 60, of_day % 60);
}

std::optional<std::int64_t> meeting_length_ms(const repo::Meeting& meeting) {
  std::optional<std::int64_t> length = meeting.duration_ms;
  if (!length && meeting.ended_at) length = *meeting.ended_at - meeting.started_at;
  if (!length || *length <= 0) return std::nullopt;
  return length;
}

PageParts meeting_page(const MeetingData& meeting, const Data& data, const Links& links) {
  const auto& row = meeting.meeting;
  const auto people = attendee_links(meeting, links);
  const auto length = meeting_length_ms(row);
  std::optional<std::string> collection;
  if (row.collection_id) {
    if (const auto path = data.collection_paths.find(*row.collection_id); path != data.collection_paths.end()) {
      collection = path->second;
    }
  }
  const auto transcript = links.transcripts.find(row.id);
  std::optional<std::string> transcript_link;
  if (transcript != links.transcripts.end()) transcript_link = links.link(transcript->second, "Transcript");

  auto front = Fm(row.id)
                   .bare("type", "meeting")
                   .str("title", meeting.title)
                   .bare("date", meeting.date)
                   .str("started", utc_started(row.started_at));
  if (length) front = std::move(front).str("duration", markdown::clock_text(static_cast<std::uint64_t>(*length)));
  auto front_matter = std::move(front)
                          .opt("collection", collection)
                          .list("people", people)
                          .list("topics", topics(meeting))
                          .opt("format", format_label(meeting))
                          .opt("transcript", transcript_link)
                          .text() +
                      "---\n";

  std::string body = fmt::format("# {}\n\n", words(meeting.title));
  if (!people.empty()) body += fmt::format("People: {}\n\n", fmt::join(people, ", "));
  // The summary is the program's own Markdown (an agent's or the brief's):
  // it keeps its headings and lists, never its HTML or controls.
  body += fmt::format("## Summary\n\n{}\n\n", uni::trim_end(qarn_core::export_::as_markdown(summary_text(meeting))));
  if (const auto lines = action_lines(meeting, links); !lines.empty()) {
    body += fmt::format("## Action items\n\n{}\n\n", fmt::join(lines, "\n"));
  }
  if (transcript != links.transcripts.end()) {
    body += fmt::format("## Transcript\n\n{}\n", links.link(transcript->second, "Full transcript"));
  }
  return {std::move(front_matter), fmt::format("{}\n", uni::trim_end(body))};
}

}  // namespace qarn_agent::brain::folder
