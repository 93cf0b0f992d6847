// The library's text analyzer (qarn_core/text/analyzer.hpp). The text is cut
// into Han, Kana and Hangul runs and the stretches between them; a stretch
// goes through ICU's word break a blank-separated piece at a time, except a
// piece of plain ASCII words, which is cut here as ICU would cut it: that is
// most text, and ICU costs several times more. A word folds in time that
// grows with its length, however many marks it carries: a long run of marks
// is put in canonical order here rather than by ICU's insertion.
//
// Self-contained on ICU, so that the loadable extension the sqlite3 shell
// reads (extension/search_words.cpp) is built from the same source.
#include "qarn_core/text/analyzer.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/rbbi.h>
#include <unicode/uchar.h>
#include <unicode/ubrk.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qarn_core {
namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Characters that stay with the letter before them in a Han, Kana or Hangul
// run: combining marks (the voiced sound marks among them) and the
// half-width voiced sound marks, which are letters of their own to Unicode.
bool joins_letter(UChar32 c) {
  if (c == 0xFF9E || c == 0xFF9F) return true;
  return c >= 0x0300 && (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}

// Arabic's vowel and reading marks and the kashida, which writers add or
// leave out as they please: folded away, so a word is found with or without.
bool folded_away(UChar32 c) {
  return (c >= 0x064B && c <= 0x065F) || c == 0x0670 || c == 0x0640 || (c >= 0x06D6 && c <= 0x06DC) ||
         (c >= 0x06DF && c <= 0x06E4) || c == 0x06E7 || c == 0x06E8 || (c >= 0x06EA && c <= 0x06ED) ||
         (c >= 0x08D3 && c <= 0x08FF && c != 0x08E2);
}

// A piece of ASCII text that ICU's word break cuts exactly at every
// character other than a letter or digit ("@" parting words, see
// `icu_words`): one without the characters that join letters or digits
// around them (apostrophe, full stop, colon, comma, semicolon between two of
// them) or join words (underscore).
bool cut_as_icu_would(std::string_view piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) {
    const char c = piece[i];
    if (static_cast<unsigned char>(c) >= 0x80 || c == '_') return false;
    if ((c == '\'' || c == '.' || c == ':' || c == ',' || c == ';') && i > 0 && i + 1 < piece.size() &&
        is_ascii_alnum(piece[i - 1]) && is_ascii_alnum(piece[i + 1]))
      return false;
  }
  return true;
}

// A lone letter that NFKC and case folding leave as it is: a CJK unified
// ideograph, a Hiragana or full-width Katakana letter, the prolonged sound
// mark or a Hangul syllable, which is most of such text, read here rather
// than through ICU's normalizer a letter at a time.
bool folds_to_itself(std::string_view word) {
  const auto size = static_cast<std::int32_t>(word.size());
  std::int32_t at = 0;
  UChar32 c = 0;
  U8_NEXT(word.data(), at, size, c);
  if (at != size) return false;
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) ||
         c == 0x30FC || (c >= 0xAC00 && c <= 0xD7A3);
}

// Characters ICU's fold puts in canonical order by moving each one back
// past those before it: up to this many in a row, that costs less than
// ordering them here.
constexpr std::int32_t kShortMarkRun = 32;

struct Letter {
  std::size_t start, end;      // in the text
  std::size_t from, to;        // its folded form in the run's folded text
};

}  // namespace

bool is_lettered(char32_t c) {
  if (c < 0x1100) return false;
  const auto cp = static_cast<UChar32>(c);
  if ((U_GET_GC_MASK(cp) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return false;
  UErrorCode status = U_ZERO_ERROR;
  switch (uscript_getScript(cp, &status)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL: return true;
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
      // The prolonged sound mark and its kin belong to these scripts without
      // being letters of one of them alone.
      return uscript_hasScript(cp, USCRIPT_HIRAGANA) || uscript_hasScript(cp, USCRIPT_KATAKANA) ||
             uscript_hasScript(cp, USCRIPT_HAN) || uscript_hasScript(cp, USCRIPT_HANGUL);
    default: return false;
  }
}

struct TextAnalyzer::Impl {
  std::unique_ptr<icu::BreakIterator> breaks;
  const icu::Normalizer2* fold = nullptr;
  // The same fold's decomposition alone, for the long runs of marks.
  const icu::Normalizer2* unfold = nullptr;
  icu::UnicodeString wide, folded_wide, ordered, mapping;
  std::vector<std::pair<std::uint8_t, UChar32>> marks;
  std::string folded;
  std::string run_text, at_parted;
  std::vector<Letter> letters;

  void* context = nullptr;
  WordSink sink = nullptr;
  Analysis analysis = Analysis::Index;
  // A query's last letter of a run, given only when a word follows it in
  // the same query: a phrase then keeps one place a letter, as the index.
  bool letter_pending = false;
  std::string pending_text;
  std::size_t pending_start = 0, pending_end = 0;

  Impl() {
    UErrorCode status = U_ZERO_ERROR;
    fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) fold = nullptr;
    status = U_ZERO_ERROR;
    unfold = icu::Normalizer2::getInstance(nullptr, "nfkc_cf", UNORM2_DECOMPOSE, status);
    if (U_FAILURE(status)) unfold = nullptr;
    status = U_ZERO_ERROR;
    breaks.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) breaks.reset();
  }

  int give(std::string_view text, std::size_t start, std::size_t end, bool paired) {
    if (letter_pending) {
      letter_pending = false;
      if (int rc = sink(context, {pending_text, pending_start, pending_end, false}); rc != 0) return rc;
    }
    return sink(context, {text, start, end, paired});
  }

  // `out` is the word folded: NFKC, case folding, Arabic marks away.
  void fold_word(std::string_view word, std::string& out) {
    out.clear();
    bool ascii = true;
    for (char c : word) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || fold == nullptr) {
      out.reserve(word.size());
      for (char c : word) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      return;
    }
    if (folds_to_itself(word)) {
      out.assign(word);
      return;
    }
    UErrorCode status = U_ZERO_ERROR;
    wide = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<std::int32_t>(word.size())));
    if (unfold != nullptr && holds_long_mark_run(wide)) put_in_canonical_order(wide);
    fold->normalize(wide, folded_wide, status);
    if (U_FAILURE(status)) folded_wide = wide;
    drop_folded_away(folded_wide);
    folded_wide.toUTF8String(out);
  }

  // Whether ICU's fold would reorder more than a few characters as one run:
  // none of them has a boundary of the fold before it.
  bool holds_long_mark_run(const icu::UnicodeString& text) const {
    const char16_t* units = text.getBuffer();
    const std::int32_t length = text.length();
    std::int32_t run = 0;
    for (std::int32_t i = 0; i < length;) {
      UChar32 c = 0;
      U16_NEXT(units, i, length, c);
      run = fold->hasBoundaryBefore(c) ? 0 : run + 1;
      if (run > kShortMarkRun) return true;
    }
    return false;
  }

  // Rewrites `text` as the fold's decomposition of it, in the order ICU's
  // fold would put it: each character's own mapping, and each run of marks
  // sorted by combining class, marks of one class in the order written. The
  // fold then finds every mark already in its place.
  void put_in_canonical_order(icu::UnicodeString& text) {
    ordered.remove();
    marks.clear();
    const auto put_marks = [&] {
      std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& mark : marks) ordered.append(mark.second);
      marks.clear();
    };
    const auto put = [&](UChar32 part) {
      if (const auto cc = unfold->getCombiningClass(part); cc != 0) {
        marks.emplace_back(cc, part);
        return;
      }
      put_marks();
      ordered.append(part);
    };
    const char16_t* units = text.getBuffer();
    const std::int32_t length = text.length();
    for (std::int32_t i = 0; i < length;) {
      UChar32 c = 0;
      U16_NEXT(units, i, length, c);
      if (!unfold->getDecomposition(c, mapping)) {
        put(c);
        continue;
      }
      const char16_t* parts = mapping.getBuffer();
      const std::int32_t count = mapping.length();
      for (std::int32_t j = 0; j < count;) {
        UChar32 part = 0;
        U16_NEXT(parts, j, count, part);
        put(part);
      }
    }
    put_marks();
    text.swap(ordered);
  }

  // Takes out the marks folded away in one pass: taking them out one at a
  // time would move the rest of the word for each.
  static void drop_folded_away(icu::UnicodeString& text) {
    const std::int32_t length = text.length();
    const char16_t* units = text.getBuffer();
    std::int32_t first = 0;
    for (UChar32 c = 0; first < length; first += U16_LENGTH(c)) {
      std::int32_t at = first;
      U16_NEXT(units, at, length, c);
      if (folded_away(c)) break;
    }
    if (first == length) return;
    char16_t* out = text.getBuffer(length);
    std::int32_t to = first;
    for (std::int32_t from = first; from < length;) {
      const std::int32_t start = from;
      UChar32 c = 0;
      U16_NEXT(out, from, length, c);
      if (folded_away(c)) continue;
      for (std::int32_t k = start; k < from; ++k) out[to++] = out[k];
    }
    text.releaseBuffer(to);
  }

  int word(std::string_view text, std::size_t start, std::size_t end) {
    fold_word(text.substr(start, end - start), folded);
    if (folded.empty()) return 0;
    return give(folded, start, end, false);
  }

  int ascii_words(std::string_view text, std::size_t start, std::size_t end) {
    for (std::size_t pos = start; pos < end;) {
      if (!is_ascii_alnum(text[pos])) {
        ++pos;
        continue;
      }
      const std::size_t from = pos;
      while (pos < end && is_ascii_alnum(text[pos])) ++pos;
      if (int rc = word(text, from, pos); rc != 0) return rc;
    }
    return 0;
  }

  int icu_words(std::string_view text, std::size_t start, std::size_t end) {
    if (!breaks) return word(text, start, end);
    // ICU's root word break takes "@" for a letter, which would make an
    // address or a mention one word that its name does not find: "@" parts
    // words here as a blank does, as in the pieces cut without ICU. It is
    // never a byte of a longer character, so the offsets stay.
    std::string_view cut_text = text.substr(start, end - start);
    if (cut_text.find('@') != std::string_view::npos) {
      at_parted.assign(cut_text);
      std::ranges::replace(at_parted, '@', ' ');
      cut_text = at_parted;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText piece = UTEXT_INITIALIZER;
    utext_openUTF8(&piece, cut_text.data(), static_cast<std::int64_t>(cut_text.size()), &status);
    breaks->setText(&piece, status);
    int rc = 0;
    if (U_SUCCESS(status)) {
      // UTF-8 text gives its breaks as byte offsets.
      std::int32_t from = breaks->first();
      for (std::int32_t to = breaks->next(); rc == 0 && to != icu::BreakIterator::DONE;
           from = to, to = breaks->next()) {
        if (breaks->getRuleStatus() < UBRK_WORD_NONE_LIMIT) continue;
        rc = word(text, start + static_cast<std::size_t>(from), start + static_cast<std::size_t>(to));
      }
    } else {
      rc = word(text, start, end);
    }
    // The iterator holds a shallow copy of `piece`, read only until it is
    // given the next text.
    utext_close(&piece);
    return rc;
  }

  // A stretch without Han, Kana or Hangul letters, a blank-separated piece
  // at a time.
  int stretch(std::string_view text, std::size_t start, std::size_t end) {
    for (std::size_t pos = start; pos < end;) {
      if (is_ascii_blank(text[pos])) {
        ++pos;
        continue;
      }
      const std::size_t from = pos;
      while (pos < end && !is_ascii_blank(text[pos])) ++pos;
      const std::string_view piece = text.substr(from, pos - from);
      const int rc = cut_as_icu_would(piece) ? ascii_words(text, from, pos) : icu_words(text, from, pos);
      if (rc != 0) return rc;
    }
    return 0;
  }

  std::string_view letter_text(std::size_t i) const {
    return std::string_view(run_text).substr(letters[i].from, letters[i].to - letters[i].from);
  }

  std::string_view pair_text(std::size_t i) const {
    return std::string_view(run_text).substr(letters[i].from, letters[i + 1].to - letters[i].from);
  }

  // A Han, Kana or Hangul run, its letters already in `letters`.
  int run() {
    const std::size_t n = letters.size();
    if (analysis == Analysis::Query && n > 1) {
      for (std::size_t i = 0; i + 1 < n; ++i)
        if (int rc = give(pair_text(i), letters[i].start, letters[i + 1].end, false); rc != 0) return rc;
      pending_text.assign(letter_text(n - 1));
      pending_start = letters[n - 1].start;
      pending_end = letters[n - 1].end;
      letter_pending = true;
      return 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (int rc = give(letter_text(i), letters[i].start, letters[i].end, false); rc != 0) return rc;
      if (analysis != Analysis::Index || i + 1 == n) continue;
      if (int rc = give(pair_text(i), letters[i].start, letters[i + 1].end, true); rc != 0) return rc;
    }
    return 0;
  }

  // Reads the run of letters that starts at `start`, each with what joins
  // it; gives where the run ends.
  std::size_t read_run(std::string_view text, std::size_t start) {
    letters.clear();
    run_text.clear();
    const auto size = static_cast<std::int32_t>(text.size());
    auto at = static_cast<std::int32_t>(start);
    while (at < size) {
      std::int32_t next = at;
      UChar32 c = 0;
      U8_NEXT(text.data(), next, size, c);
      if (c < 0 || !is_lettered(static_cast<char32_t>(c))) break;
      std::int32_t end = next;
      while (end < size) {
        std::int32_t after = end;
        U8_NEXT(text.data(), after, size, c);
        if (c < 0 || !joins_letter(c)) break;
        end = after;
      }
      fold_word(text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(end - at)), folded);
      if (!folded.empty()) {
        const std::size_t from = run_text.size();
        run_text += folded;
        letters.push_back({static_cast<std::size_t>(at), static_cast<std::size_t>(end), from, run_text.size()});
      }
      at = end;
    }
    return static_cast<std::size_t>(at);
  }

  int analyze(std::string_view text) {
    letter_pending = false;
    const auto size = static_cast<std::int32_t>(text.size());
    std::size_t other = 0;  // where the stretch of other text began
    for (std::int32_t at = 0; at < size;) {
      if (static_cast<unsigned char>(text[static_cast<std::size_t>(at)]) < 0x80) {
        ++at;
        continue;
      }
      std::int32_t next = at;
      UChar32 c = 0;
      U8_NEXT(text.data(), next, size, c);
      if (c < 0 || !is_lettered(static_cast<char32_t>(c))) {
        at = next;
        continue;
      }
      if (int rc = stretch(text, other, static_cast<std::size_t>(at)); rc != 0) return rc;
      const std::size_t end = read_run(text, static_cast<std::size_t>(at));
      if (int rc = run(); rc != 0) return rc;
      other = end;
      at = static_cast<std::int32_t>(end);
    }
    return stretch(text, other, text.size());
  }
};

TextAnalyzer::TextAnalyzer() : impl_(std::make_unique<Impl>()) {}
TextAnalyzer::~TextAnalyzer() = default;

int TextAnalyzer::analyze(std::string_view text, Analysis analysis, void* context, WordSink sink) {
  impl_->context = context;
  impl_->sink = sink;
  impl_->analysis = analysis;
  return impl_->analyze(text);
}

TextAnalyzer& thread_analyzer() {
  thread_local TextAnalyzer analyzer;
  return analyzer;
}

}  // namespace qarn_core
