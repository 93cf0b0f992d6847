// The built-in text of the word list; `wordlist` reads it once.
#pragma once

#include <string_view>

namespace qarn_sync::pairing {

std::string_view eff_short_wordlist_text();

}  // namespace qarn_sync::pairing
