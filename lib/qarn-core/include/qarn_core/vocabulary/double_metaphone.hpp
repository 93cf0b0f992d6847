// The Double Metaphone phonetic code (Lawrence Philips, 2000), primary code
// only and without the usual four-letter cap. The lexicon compares the codes
// of recognised words with those of the user's vocabulary to find words the
// speech engine misheard; a longer code keeps long product names apart.
#pragma once

#include <string>
#include <string_view>

namespace qarn_core {

// The primary code of a word, for example "SM0" for "Smith" and "XMT" for
// "Schmidt". Letters are read without regard to case; only ASCII letters make
// sounds, so digits and every other byte are skipped. Multi-word text should
// be flattened first: a space inside the word counts as a word break for the
// rules that look for one.
std::string double_metaphone(std::string_view word);

}  // namespace qarn_core
