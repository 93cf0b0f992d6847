// The words of Markdown as a reader sees them. Markdown writers escape what
// would otherwise be read as markup: a backslash before punctuation
// ("\- a line", "\*") and character references ("&amp;", "&lt;", "&#233;").
// The note and transcript readers decode both, as CommonMark does, in the
// text they take from a Markdown file once its structure has been read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qarn_import/model.hpp"

namespace qarn_import::markdown {

// Backslash escapes of ASCII punctuation and character references decoded;
// an escaped "&" starts no reference, and every other backslash stays.
std::string plain_text(std::string_view text);

// The same for each turn's text and speaker label.
void decode_turns(std::vector<TranscriptTurn>& turns);

}  // namespace qarn_import::markdown
