// A brief as Markdown: the text the library keeps as a meeting's summary (what
// syncs and what MCP agents read) and the notes folder puts on meeting pages.
// A pure function of the brief: no clock, no locale, no library access.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/brain/schema.hpp"

namespace qarn_agent::brain::markdown {

// The tldr, then "## " sections of bullets with time stamps, then the
// topics; empty when there is nothing to show, else ending in one line feed.
std::string render_markdown(const schema::Brief& brief);

// The text's pieces between runs of white space and control characters,
// joined by single spaces, so no brief text can break a line or a list, nor
// bring a model's bell or escape sequence into a title or a summary.
std::string one_line(std::string_view text);
// An offset as every text for a model or a reader writes it: "m:ss" below an
// hour, "h:mm:ss" from an hour on, the first field not padded.
std::string clock_text(std::uint64_t at_ms);
// " (m:ss)" below an hour, " (h:mm:ss)" from an hour on; empty when absent.
std::string moment(std::optional<std::uint64_t> at_ms);
// "## heading", a blank line and the lines; nothing when there are none.
void section(std::vector<std::string>& parts, std::string_view heading, const std::vector<std::string>& lines);
// "- **person** (not named yet): fact (m:ss)".
std::string person_line(const schema::PersonNote& note);

}  // namespace qarn_agent::brain::markdown
