#include "qarn_import/markdown_text.hpp"

#include "qarn_import/subtitle.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::markdown {

std::string plain_text(std::string_view text) {
  if (text.find_first_of("\\&") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // The references of each stretch between two escapes are decoded on their
  // own, so that an escaped character never becomes part of one.
  std::size_t from = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '\\' || !qarn_support::is_ascii_punctuation(text[i + 1])) continue;
    out += subtitle::decode_entities(text.substr(from, i - from));
    out += text[i + 1];
    from = i + 2;
    ++i;
  }
  out += subtitle::decode_entities(text.substr(from));
  return out;
}

void decode_turns(std::vector<TranscriptTurn>& turns) {
  for (auto& turn : turns) {
    turn.text = plain_text(turn.text);
    if (turn.speaker) turn.speaker = plain_text(*turn.speaker);
  }
}

}  // namespace qarn_import::markdown
