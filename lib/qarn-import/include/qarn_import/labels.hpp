// Text predicates and clean-ups shared by the import readers and the import
// planner: is a piece of text a speaker label (a person's name, or an
// anonymous label a recorder gives a voice such as "Speaker 2"), Markdown
// wiki links reduced to plain text, and the comparison of meeting titles.
// Pure functions of their arguments with fixed word lists built in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qarn_import::labels {

// Every [[target]], [[target|alias]] and ![[embed]] replaced by its text.
std::string plain_wikilinks(std::string_view text);
// The target of a wiki link's inside: before "|", before "#", trimmed.
std::string link_target(std::string_view inside);
// The target of the first wiki link in a value, or the value itself.
std::optional<std::string> wikilink_target(std::string_view value);
// A label without link brackets, bold marks, back quotes and trailing colons.
std::string clean_label(std::string_view label);
// An anonymous label a recorder or diarizer gives a voice.
bool is_cluster_label(std::string_view label);
// A label that looks like a person's name.
bool is_name_like(std::string_view label);
// A label that names no one, whatever the layout it stands in: nothing but
// heading words and replies, in any case and in the scripts without case
// alike («Note», «Action items», «Yes», «注意», «はい», «ठीक है»); a heading
// word qualified by what follows it («Step 1», «Note to self», «Summary Bot
// Output», «注意 事項», «نقاط العمل»), or a listed heading written in spaced
// words («कार्य सूची»); or a phrase a script writes without spaces, longer
// than any name or cut by the dictionary into a sentence's words. A heading
// word followed by one name word («Summary Bot», «सारांश शर्मा») keeps it.
bool names_no_one(std::string_view label);
// A label whose later words begin in lower case as a sentence's do and a
// name's do not, its particles, honorifics and abbreviations aside («Quick
// question», «The answer is simple»; not «Pieter van Dam», «Tanaka san»,
// «Dr. med. Mara Lind», «Room 4B»). A label wholly in lower case, as people
// type display names («mara lind»), reads as a phrase only by a listed word
// or by running longer than a name.
bool reads_as_phrase(std::string_view label);
// A name in directory order, surname first («Lind, Mara»).
bool is_directory_name(std::string_view label);
// Any of the three.
bool is_speaker(std::string_view label);
// What follows a leading date and its separators, or the whole input.
std::string_view strip_leading_date(std::string_view text);
// The comparison form of a title: lower case, words and digits only.
std::string normalize_title(std::string_view title);
// A title that says nothing about the meeting ("Recording 3", a date).
bool is_generic_title(std::string_view title);
// Jaccard similarity of the two titles' word sets, 0 to 1.
double title_similarity(std::string_view a, std::string_view b);

}  // namespace qarn_import::labels
