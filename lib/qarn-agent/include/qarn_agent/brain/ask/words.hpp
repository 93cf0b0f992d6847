// How Ask reads a question and weighs a text against it: the words of a
// text (cut at every character that is no letter or digit, lower-cased by
// the full Unicode rules), the question's keywords, the relevance score, the
// full-text expression that finds the keywords, and the two text functions
// every source uses. Pure: nothing here reads the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_agent/brain/markdown.hpp"

namespace qarn_agent::brain::ask {

// Words never taken as keywords: they say nothing about what is asked.
inline constexpr std::string_view STOP_WORDS =
    "a about above after again against ago all also am an and any anyone anything are aren as ask at be because "
    "been before being below between both but by can could couldn d did didn discuss discussed do does doesn doing "
    "don done down during each either else ever every few find for from further get give go got had hadn has hasn "
    "have haven having he her here hers herself him himself his how i if in into is isn it its itself just know "
    "last let ll m me meeting meetings mention mentioned more most my myself near no nor not now of off on once "
    "only or other our ours ourselves out over own please re recall remind s said same say says she should "
    "shouldn show so some something such t talk talked talking tell than that the their theirs them themselves "
    "then there these they this those through to too under until up us ve very was wasn we were weren what whats "
    "when where whether which while who whom whose why will with won would wouldn you your yours yourself";

// Words that make a question one about follow-ups.
inline constexpr std::string_view FOLLOW_UP_WORDS =
    "task tasks todo todos followup followups owe owes owed owing promise promised promises deadline deadlines due "
    "assign assigned assignment assignments";

inline constexpr std::size_t kMaxKeywords = 12;
inline constexpr std::size_t kMinKeywordChars = 2;

bool is_stop_word(std::string_view word);
bool is_follow_up_word(std::string_view word);

// The pieces of a text between characters that are no letter or digit
// (Unicode Alphabetic or Numeric), as typed.
std::vector<std::string_view> alnum_pieces(std::string_view text);
// The piece lower-cased by the full Unicode rules, letters and digits only
// (lower-casing may add a combining mark, which goes).
std::string lower_word(std::string_view piece);
// The lower-case words of a text, in order, no empty ones.
std::vector<std::string> words(std::string_view text);
// Up to 12 words of the question of at least two characters that are no
// stop words, each once, in question order, as the library's text analyzer
// (qarn_core/text/analyzer.hpp) asks the index for them: a run of Chinese,
// Japanese or Korean letters gives its letter pairs.
std::vector<std::string> keywords(std::string_view question);

// 1000 for every distinct keyword the text holds, plus all their
// occurrences up to 999: breadth outranks repetition. 0 when none occurs.
std::uint64_t score(std::string_view text, const std::vector<std::string>& keywords);
// The score of the texts as if joined by line feeds, without joining them.
std::uint64_t score(std::initializer_list<std::string_view> texts, const std::vector<std::string>& keywords);

// The keywords quoted and joined with " OR "; none without keywords.
std::optional<std::string> fts_any(const std::vector<std::string>& keywords);

// Runs of white space made one space, none at either end.
using markdown::one_line;
// At most `max` characters: a longer text is cut at its last white space
// in the second half of what fits, and ends in "...".
std::string clip(std::string_view text, std::size_t max);

}  // namespace qarn_agent::brain::ask
