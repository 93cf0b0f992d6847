// The heading words and replies of scripts other than English: a name in a
// script without case has no capital to tell it from «注意» ("note") or
// «はい» ("yes") before a colon, so the words refused in English are refused
// in each of these scripts by name, and in the cased Turkish and Vietnamese
// likewise. A label is refused when every word of it is listed, or when a
// heading word opens it and what follows reads as no name.
#pragma once

#include <string_view>

namespace qarn_import::labels {

// Whether `word`, in lower case, trailing full stops removed, is one of
// these scripts' heading words, replies or small words.
bool listed_script_word(std::string_view word);
// Whether `word` is one of the heading words alone, not a reply.
bool listed_script_heading(std::string_view word);

}  // namespace qarn_import::labels
