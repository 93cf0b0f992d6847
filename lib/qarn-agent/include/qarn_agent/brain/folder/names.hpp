// Page file names of the notes folder: titles and names made safe for any
// file system and for wikilinks, and made unique among the pages of one kind.
// The writer pass calls `allocate` once per pass for all meetings and once
// for all people, so the same library gives the same names every time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qarn_agent::brain::folder {

// Longest stems, in characters, and what an empty stem becomes.
inline constexpr std::size_t kMeetingStemLength = 76;
inline constexpr std::size_t kPersonStemLength = 100;
inline constexpr std::string_view kUntitledMeeting = "Untitled meeting";
inline constexpr std::string_view kUnnamedPerson = "Unnamed";

// The text without the characters file names or links cannot hold, on one
// line, without leading or trailing dots and spaces, at most `limit`
// characters, the fallback when nothing is left, and with '_' after a name
// Windows keeps for a device ("CON" gives "CON_", "com1.txt" "com1_.txt").
std::string safe_file_stem(std::string_view text, std::size_t limit, std::string_view fallback);

// The last `count` characters of the id, lower-cased.
std::string id_tail(std::string_view id, std::size_t count);

// Id to (wanted stem, fallback stem). The first entry of a name keeps it;
// later ones with the same name, ignoring case, take the id's last six
// characters in parentheses; a stem handed out already takes the last twelve.
using Allocation = std::unordered_map<std::string, std::pair<std::string, std::string>>;
Allocation allocate(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace qarn_agent::brain::folder
