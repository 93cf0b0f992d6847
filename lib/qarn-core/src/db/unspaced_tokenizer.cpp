// The full-text tokenizer of the index of turns in scripts written without
// spaces (qarn_core/text/unspaced.hpp), and the SQL function that tells which
// turns it takes.
//
// Text of other scripts goes to FTS5's own unicode61, given the table's
// options, so it is split and folded as in the main index. A run of Han and
// Kana letters is indexed a letter at a time, with letter pairs at the same
// places (emit_letters), so that a hit covers as many places as the word has
// letters, which is what the excerpt marks. A Thai, Lao, Khmer or Myanmar
// run is indexed by its dictionary words.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <string_view>

#include "db/search_functions.hpp"
#include "qarn_core/text/unspaced.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::db {
namespace {

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

struct UnspacedTokenizer {
  fts5_tokenizer unicode61{};
  Fts5Tokenizer* other_scripts = nullptr;
  DictionaryWords dictionary;
};

UnspacedTokenizer& unspaced_of(Fts5Tokenizer* tokenizer) { return *reinterpret_cast<UnspacedTokenizer*>(tokenizer); }

void delete_unspaced(Fts5Tokenizer* tokenizer) {
  auto* own = &unspaced_of(tokenizer);
  if (own->other_scripts != nullptr) own->unicode61.xDelete(own->other_scripts);
  delete own;
}

int create_unspaced(void* context, const char** options, int count, Fts5Tokenizer** made) {
  auto* api = static_cast<fts5_api*>(context);
  auto own = std::make_unique<UnspacedTokenizer>();
  void* unicode61_context = nullptr;
  if (int rc = api->xFindTokenizer(api, "unicode61", &unicode61_context, &own->unicode61); rc != SQLITE_OK) return rc;
  if (int rc = own->unicode61.xCreate(unicode61_context, options, count, &own->other_scripts); rc != SQLITE_OK)
    return rc;
  *made = reinterpret_cast<Fts5Tokenizer*>(own.release());
  return SQLITE_OK;
}

// Hands unicode61's tokens of a stretch on with offsets into the whole text.
struct Shifted {
  void* context;
  TokenCallback token;
  int by;
};

int shifted_token(void* shifted, int flags, const char* token, int size, int start, int end) {
  const auto& to = *static_cast<Shifted*>(shifted);
  return to.token(to.context, flags, token, size, start + to.by, end + to.by);
}

struct Emit {
  void* context;
  TokenCallback token;
  const char* text;

  int piece(int flags, std::size_t start, std::size_t end) const {
    return token(context, flags, text + start, static_cast<int>(end - start), static_cast<int>(start),
                 static_cast<int>(end));
  }
};

// Each letter in its place, with the pair it starts at the same place. A
// query of one letter asks for the letter, a longer one for the pairs its
// letters start, so that it never reads the long list of a common letter;
// the excerpt learns from the text's own tokens of the query how many places
// a hit covers (hit_window.cpp).
int emit_letters(const Emit& emit, std::string_view all, std::size_t base, std::size_t end, bool query) {
  const auto letters = letters_of(all.substr(base, end - base));
  const std::size_t n = letters.size();
  auto start_of = [&](std::size_t i) { return base + letters[i].start; };
  auto end_of = [&](std::size_t i) { return base + letters[i].end; };
  if (query && n > 1) {
    for (std::size_t i = 0; i + 1 < n; ++i)
      if (int rc = emit.piece(0, start_of(i), end_of(i + 1)); rc != SQLITE_OK) return rc;
    return SQLITE_OK;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (int rc = emit.piece(0, start_of(i), end_of(i)); rc != SQLITE_OK) return rc;
    if (query || i + 1 == n) continue;
    if (int rc = emit.piece(FTS5_TOKEN_COLOCATED, start_of(i), end_of(i + 1)); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int emit_words(const Emit& emit, UnspacedTokenizer& own, std::string_view all, std::size_t base, std::size_t end) {
  for (const auto& word : own.dictionary.words(all.substr(base, end - base)))
    if (int rc = emit.piece(0, base + word.start, base + word.end); rc != SQLITE_OK) return rc;
  return SQLITE_OK;
}

int tokenize_unspaced(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int size,
                      TokenCallback token) {
  auto& own = unspaced_of(tokenizer);
  const std::string_view all(text, static_cast<std::size_t>(std::max(size, 0)));
  const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
  const Emit emit{context, token, text};
  std::size_t other = 0;  // where the text for unicode61 began
  auto other_until = [&](std::size_t end) {
    if (other >= end) return SQLITE_OK;
    Shifted shifted{context, token, static_cast<int>(other)};
    return own.unicode61.xTokenize(own.other_scripts, &shifted, flags, text + other, static_cast<int>(end - other),
                                   shifted_token);
  };
  for (std::size_t pos = 0; pos < all.size();) {
    if (static_cast<unsigned char>(all[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t next = pos;
    const Unspaced kind = unspaced_kind(qarn_support::next_code_point(all, next));
    if (kind == Unspaced::No) {
      pos = next;
      continue;
    }
    if (int rc = other_until(pos); rc != SQLITE_OK) return rc;
    const std::size_t end = unspaced_run_end(all, pos, kind);
    const int rc = kind == Unspaced::EachLetter ? emit_letters(emit, all, pos, end, query)
                                                : emit_words(emit, own, all, pos, end);
    if (rc != SQLITE_OK) return rc;
    pos = other = end;
  }
  return other_until(all.size());
}

void holds_unspaced_letters_sql(sqlite3_context* result, int, sqlite3_value** argv) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const int size = sqlite3_value_bytes(argv[0]);
  sqlite3_result_int(result, text != nullptr &&
                                 holds_unspaced_letters(std::string_view(text, static_cast<std::size_t>(size))));
}

}  // namespace

int register_unspaced_words(sqlite3* db, fts5_api* api) {
  static fts5_tokenizer tokenizer{create_unspaced, delete_unspaced, tokenize_unspaced};
  if (int rc = api->xCreateTokenizer(api, kUnspacedTokenizer, api, &tokenizer, nullptr); rc != SQLITE_OK) return rc;
  return sqlite3_create_function_v2(db, "holds_unspaced_letters", 1,
                                    SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                    holds_unspaced_letters_sql, nullptr, nullptr, nullptr);
}

}  // namespace qarn_core::db
