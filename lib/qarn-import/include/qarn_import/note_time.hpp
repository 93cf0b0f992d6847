// When a meeting took place and how long it lasted, as notes and text
// transcripts write it: front-matter keys of recorder apps and note tools,
// header lines such as «**When:** 2024-03-05, 9:00 – 9:45 am PST», and
// lengths such as «Duration: 45 min». Each caller decides which source wins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_import/frontmatter.hpp"
#include "qarn_import/time.hpp"

namespace qarn_import::note {

enum class Meridiem { None, Am, Pm };

// The recording time from "source_recorded_local", "recorded_local",
// "recorded", "date" and "meeting_date".
std::optional<When> fm_recorded(const FrontMatter& fm);
// "recorded_utc" when it is an instant, else fm_recorded.
std::optional<When> when_from_front_matter(const FrontMatter& fm);
// The first clock in the header lines that has a zone, an am/pm marker or a
// date right before it; `hint` is the day to use when its line has none.
std::optional<When> header_time(std::string_view header, std::optional<Date> hint);
// A length written in minutes ("45 min", "1.5 mins"), in milliseconds.
std::optional<std::int64_t> header_minutes(std::string_view text);
// A leading am/pm marker and the text after it.
std::pair<Meridiem, std::string_view> am_pm(std::string_view text);
// Every yyyy-mm-dd date starting before `limit`: (end position, date).
std::vector<std::pair<std::size_t, Date>> dates_in(std::string_view line, std::size_t limit);
// A count of minutes such as «45» or «"1.5"» (0 < minutes < 1440), in
// milliseconds.
std::optional<std::int64_t> minutes_ms(std::string_view text);

}  // namespace qarn_import::note
