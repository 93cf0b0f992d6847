// The texts of the notes folder's pages: meeting and transcript pages, one
// page per person, Tasks.md and the three guide pages. Pure functions of the
// pass's gathered data and links: no file, no database, no clock. Each gives
// the front matter (closed by "---\n") and the body the app owns; the writer
// pass wraps them with `generated` and the page's tail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_agent/brain/folder/pass_data.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_agent::brain::folder {

struct PageParts {
  std::string front_matter;
  std::string body;
};

// "2026-03-04T14:05:09Z": the instant in UTC, milliseconds dropped.
std::string utc_started(std::int64_t unix_ms);
// A meeting's length: its duration, else its end minus its start; none
// when not greater than zero.
std::optional<std::int64_t> meeting_length_ms(const qarn_core::repo::Meeting& meeting);

PageParts meeting_page(const MeetingData& meeting, const Data& data, const Links& links);

// "{folder}/Transcripts/{name} (transcript).md" beside the meeting page.
std::string transcript_path(std::string_view meeting_path);
// The hash of what a transcript page is written from, turns aside.
std::string transcript_stamp(const MeetingData& meeting, std::string_view path, std::string_view meeting_path,
                             std::string_view link_prefix);
// The whole transcript page, defused; it has no markers and no tail.
std::string transcript_page(const MeetingData& meeting, const std::vector<qarn_core::repo::Turn>& turns,
                            const Links& links);

PageParts person_page(const qarn_core::repo::Person& person, const Data& data, const Links& links);

// "- text (due date) (meeting link)" for an open follow-up.
std::string task_line(const qarn_core::repo::FollowUp& follow_up, const Links& links);
std::string tasks_body(const Data& data, const Links& links);

std::string readme_body(bool in_vault);
std::string agents_body(bool in_vault);
std::string claude_body();

}  // namespace qarn_agent::brain::folder
