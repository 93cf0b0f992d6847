// The full-text tokenizer of every index of the library: the library's text
// analyzer (qarn_core/text/analyzer.hpp) as FTS5 asks for it. A query is
// analyzed as a query, so a Han, Kana or Hangul word is looked up by its
// letter pairs; text, and text the excerpt function reads, as an index
// holds it, each letter with its pair at the same place.
//
// Only FTS5's own interface is called here, never SQLite's functions, so
// the loadable extension for the sqlite3 shell registers this same
// tokenizer (extension/search_words.cpp).
#include <sqlite3.h>

#include <algorithm>
#include <new>

#include "db/search_functions.hpp"
#include "qarn_core/text/analyzer.hpp"

namespace qarn_core::db {
namespace {

using TokenCallback = int (*)(void*, int, const char*, int, int, int);

TextAnalyzer& analyzer_of(Fts5Tokenizer* tokenizer) { return *reinterpret_cast<TextAnalyzer*>(tokenizer); }

int create_analyzer(void*, const char**, int, Fts5Tokenizer** made) {
  auto* analyzer = new (std::nothrow) TextAnalyzer();
  if (analyzer == nullptr) return SQLITE_NOMEM;
  *made = reinterpret_cast<Fts5Tokenizer*>(analyzer);
  return SQLITE_OK;
}

void delete_analyzer(Fts5Tokenizer* tokenizer) { delete &analyzer_of(tokenizer); }

struct Tokens {
  void* context;
  TokenCallback token;
};

int give_token(void* tokens, const AnalyzedWord& word) {
  const auto& to = *static_cast<Tokens*>(tokens);
  return to.token(to.context, word.paired ? FTS5_TOKEN_COLOCATED : 0, word.folded.data(),
                  static_cast<int>(word.folded.size()), static_cast<int>(word.start), static_cast<int>(word.end));
}

int tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int size, TokenCallback token) {
  Tokens tokens{context, token};
  const Analysis analysis = (flags & FTS5_TOKENIZE_QUERY) != 0 ? Analysis::Query : Analysis::Index;
  return analyzer_of(tokenizer).analyze(std::string_view(text, static_cast<std::size_t>(std::max(size, 0))), analysis,
                                        &tokens, give_token);
}

}  // namespace

int register_search_words(fts5_api* api) {
  static fts5_tokenizer tokenizer{create_analyzer, delete_analyzer, tokenize};
  // The second index of earlier versions names it by its old name: the
  // upgrade drops that index, which SQLite opens first.
  for (const char* name : {kSearchTokenizer, kUnspacedTokenizer})
    if (int rc = api->xCreateTokenizer(api, name, nullptr, &tokenizer, nullptr); rc != SQLITE_OK) return rc;
  return SQLITE_OK;
}

}  // namespace qarn_core::db
