#include "qarn_core/text/unspaced.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>

#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core {
namespace {

// The first letter of any of the scripts: Thai starts the range.
constexpr char32_t kFirstUnspaced = 0x0E00;

bool is_mark(char32_t c) {
  return c >= 0x0300 && (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK) != 0;
}

// The code point at `pos` and the position after it.
char32_t code_point_at(std::string_view text, std::size_t& pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) {
    ++pos;
    return byte;
  }
  return qarn_support::next_code_point(text, pos);
}

}  // namespace

Unspaced unspaced_kind(char32_t c) {
  if (c < kFirstUnspaced || c == qarn_support::kInvalidCodePoint || !is_letter_or_digit(c)) return Unspaced::No;
  const auto cp = static_cast<UChar32>(c);
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(cp, &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA: return Unspaced::EachLetter;
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR: return Unspaced::ByDictionary;
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
      // The prolonged sound mark and its kin belong to Kana without being
      // Kana letters of their own.
      if (uscript_hasScript(cp, USCRIPT_HIRAGANA) || uscript_hasScript(cp, USCRIPT_KATAKANA) ||
          uscript_hasScript(cp, USCRIPT_HAN))
        return Unspaced::EachLetter;
      return Unspaced::No;
    default: return Unspaced::No;
  }
}

bool holds_unspaced_letters(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (unspaced_kind(qarn_support::next_code_point(text, pos)) != Unspaced::No) return true;
  }
  return false;
}

std::size_t unspaced_run_end(std::string_view text, std::size_t start, Unspaced kind) {
  std::size_t pos = start;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = code_point_at(text, next);
    if (unspaced_kind(c) != kind && !is_mark(c)) break;
    pos = next;
  }
  return pos;
}

std::vector<TextPiece> letters_of(std::string_view run) {
  std::vector<TextPiece> letters;
  for (std::size_t pos = 0; pos < run.size();) {
    const std::size_t start = pos;
    (void)code_point_at(run, pos);
    while (pos < run.size()) {
      std::size_t next = pos;
      if (!is_mark(code_point_at(run, next))) break;
      pos = next;
    }
    letters.push_back({start, pos});
  }
  return letters;
}

struct DictionaryWords::Impl {
  std::unique_ptr<icu::BreakIterator> breaks;
};

DictionaryWords::DictionaryWords() : impl_(std::make_unique<Impl>()) {}
DictionaryWords::~DictionaryWords() = default;

std::vector<TextPiece> DictionaryWords::words(std::string_view run) {
  if (run.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  if (!impl_->breaks) {
    // The root locale's word break already cuts these scripts by dictionary.
    impl_->breaks.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) impl_->breaks.reset();
  }
  if (!impl_->breaks) return {{0, run.size()}};
  UText* text = utext_openUTF8(nullptr, run.data(), static_cast<std::int64_t>(run.size()), &status);
  if (U_FAILURE(status)) {
    utext_close(text);
    return {{0, run.size()}};
  }
  impl_->breaks->setText(text, status);
  std::vector<TextPiece> words;
  if (U_SUCCESS(status)) {
    // UTF-8 text gives its breaks as byte offsets.
    std::int32_t start = impl_->breaks->first();
    for (std::int32_t end = impl_->breaks->next(); end != icu::BreakIterator::DONE;
         start = end, end = impl_->breaks->next())
      words.push_back({static_cast<std::size_t>(start), static_cast<std::size_t>(end)});
  }
  // The iterator keeps the text only until it is given another.
  impl_->breaks->setText(icu::UnicodeString());
  utext_close(text);
  if (words.empty()) return {{0, run.size()}};
  return words;
}

std::vector<TextPiece> search_words_of_run(std::string_view run, DictionaryWords& dictionary) {
  std::vector<TextPiece> words;
  auto add_shifted = [&](const std::vector<TextPiece>& pieces, std::size_t by) {
    for (const auto& piece : pieces) words.push_back({piece.start + by, piece.end + by});
  };
  std::size_t other = 0;  // where the stretch of other letters began
  for (std::size_t pos = 0; pos < run.size();) {
    std::size_t next = pos;
    const Unspaced kind = unspaced_kind(code_point_at(run, next));
    if (kind == Unspaced::No) {
      pos = next;
      continue;
    }
    if (other < pos) words.push_back({other, pos});
    const std::size_t end = unspaced_run_end(run, pos, kind);
    const std::string_view piece = run.substr(pos, end - pos);
    add_shifted(kind == Unspaced::EachLetter ? letters_of(piece) : dictionary.words(piece), pos);
    pos = other = end;
  }
  if (other < run.size()) words.push_back({other, run.size()});
  return words;
}

}  // namespace qarn_core
