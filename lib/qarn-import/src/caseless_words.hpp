// The words of scripts without letter case that open no name: a name in
// such a script has no capital to tell it from «注意» ("note") or «はい»
// ("yes") before a colon, so the heading words and the replies refused in
// English are refused in each of these scripts by name.
#pragma once

#include <string_view>

namespace qarn_import::labels {

// Whether `word`, in lower case, trailing full stops removed, is one of
// these scripts' heading words, replies or small words.
bool listed_script_word(std::string_view word);

}  // namespace qarn_import::labels
