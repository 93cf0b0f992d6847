// Text that reaches a library column without passing a door that cleans it:
// a row another computer sends through the sync, stored as sent, and the
// rows an older build stored before its doors cleaned. The sync's apply step
// and the schema upgrade that cleans old rows call these, so a column keeps
// the same text whichever way it got there.
#pragma once

#include <string>
#include <string_view>

namespace qarn_core::stored_text {

// Whether the column holds one line (a title, a name, a label, a list of
// them as JSON): its line breaks and tabs become spaces there.
bool one_line_column(std::string_view table, std::string_view column);

// The value as the column keeps it: `clean_line` for a one-line column,
// `clean_lines` for any other; a JSON list or object has the texts inside it
// cleaned the same way and keeps its form. A value with nothing to clean
// comes back byte for byte.
std::string cleaned(std::string_view table, std::string_view column, std::string_view value);

}  // namespace qarn_core::stored_text
