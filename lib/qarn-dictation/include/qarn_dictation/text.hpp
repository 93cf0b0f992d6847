// The clean-up that turns a take's recognised words into the text that is
// pasted or copied: words corrected toward the user's vocabulary, hesitation
// sounds at either end dropped, the words joined into one line and its first
// letter capitalised. An empty result means nothing usable was said.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/vocabulary/lexicon.hpp"

namespace qarn_dictation::text {

using Word = qarn_engine_proto::Word;

// Hesitation sounds, compared after is_filler's normalisation.
inline constexpr std::string_view kFillers[] = {"um", "uh", "er", "ah", "mm", "uhm", "umm", "erm", "hmm", "mhm"};

// True when the word's letters and digits, lower-cased, are one of the
// fillers: "Um," and "hmm..." are; "umm-hmm" and "uhh" are not.
bool is_filler(std::string_view word);

// The take's text; the caller's words are left as they were.
std::string finish(const std::vector<Word>& words, const qarn_core::lexicon::Lexicon& lexicon);

}  // namespace qarn_dictation::text
