// The full-text index's excerpt function `hit_window(table, column, tokens)`:
// a window of at most `tokens` tokens of the column around its best hit, each
// matched token between U+0002 and U+0003, "..." where text was cut off.
//
// It stands in for FTS5's own snippet(), which scores a window at every hit
// against every other hit and so takes seconds on one long turn that holds
// a word thousands of times. Here the window is chosen in one pass over the
// hits, and the text is tokenized only up to the window's end. The text's
// own control characters (the markers among them) are left out of what is
// copied, so a marker in the excerpt always stands for a hit.
#include "db/hit_window.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "qarn_import/unicode.hpp"

namespace qarn_core::db {
namespace {

constexpr char kOpen = '\x02';
constexpr char kClose = '\x03';
constexpr std::string_view kCut = "...";

struct Hit {
  int token = 0;   // position of its first token in the column
  int phrase = 0;  // which phrase of the query
  int length = 1;  // tokens of the phrase
};

// The hits in the column, by position.
std::vector<Hit> hits_in(const Fts5ExtensionApi* api, Fts5Context* fts, int column) {
  std::vector<Hit> hits;
  int count = 0;
  if (api->xInstCount(fts, &count) != SQLITE_OK) return hits;
  hits.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    int phrase = 0, col = 0, token = 0;
    if (api->xInst(fts, i, &phrase, &col, &token) != SQLITE_OK || col != column) continue;
    hits.push_back({token, phrase, std::max(1, api->xPhraseSize(fts, phrase))});
  }
  std::ranges::sort(hits, {}, &Hit::token);
  return hits;
}

// The first token of the window: the window that holds the most different
// phrases of the query wins, the earliest of equals; it starts a little
// before its first hit so the hits stand in their words.
int window_start(const std::vector<Hit>& hits, int phrases, int tokens) {
  if (hits.empty()) return 0;
  std::vector<int> seen(static_cast<std::size_t>(std::max(phrases, 1)), 0);
  int distinct = 0, best = -1;
  std::size_t best_first = 0, best_last = 0, last = 0;
  for (std::size_t first = 0; first < hits.size(); ++first) {
    while (last < hits.size() && hits[last].token < hits[first].token + tokens) {
      if (seen[static_cast<std::size_t>(hits[last].phrase)]++ == 0) ++distinct;
      ++last;
    }
    if (distinct > best) {
      best = distinct;
      best_first = first;
      best_last = last - 1;
      if (best == phrases) break;
    }
    if (--seen[static_cast<std::size_t>(hits[first].phrase)] == 0) --distinct;
  }
  const int span = hits[best_last].token + hits[best_last].length - hits[best_first].token;
  return std::max(0, hits[best_first].token - std::max(0, (tokens - span) / 2));
}

struct Walk {
  int start = 0;  // window's first token
  int end = 0;    // one past its last
  int token = 0;  // the next token's position
  int from = -1;  // byte where the window's text begins
  int to = -1;    // byte where it ends
  bool more = false;  // a token follows the window
  std::vector<std::pair<int, int>> marked;  // byte ranges of hit tokens
  const std::vector<Hit>* hits = nullptr;
  std::size_t next_hit = 0;
  std::size_t last_hit = 0;
  int last_marked = -2;
  int seen = 0;                // tokens of the window met
  std::vector<int> lead;       // byte starts of the tokens just before it
};

int on_token(void* context, int flags, const char*, int, int from, int to) {
  auto& walk = *static_cast<Walk*>(context);
  if (flags & FTS5_TOKEN_COLOCATED) return SQLITE_OK;
  const int at = walk.token++;
  if (at >= walk.end) {
    walk.more = true;
    return SQLITE_DONE;
  }
  if (at < walk.start) {
    if (at >= walk.start - (walk.end - walk.start)) walk.lead.push_back(from);
    return SQLITE_OK;
  }
  ++walk.seen;
  if (walk.from < 0) walk.from = from;
  walk.to = to;
  const auto& hits = *walk.hits;
  while (walk.next_hit < hits.size() && hits[walk.next_hit].token + hits[walk.next_hit].length <= at) ++walk.next_hit;
  for (std::size_t i = walk.next_hit; i < hits.size() && hits[i].token <= at; ++i) {
    if (at >= hits[i].token + hits[i].length) continue;
    // The tokens of one phrase ("follow-up") are marked as one.
    if (!walk.marked.empty() && walk.last_hit == i && walk.last_marked == at - 1) {
      walk.marked.back().second = to;
    } else {
      walk.marked.emplace_back(from, to);
    }
    walk.last_hit = i;
    walk.last_marked = at;
    break;
  }
  return SQLITE_OK;
}


void hit_window(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                sqlite3_value** argv) {
  if (argc != 2) {
    sqlite3_result_error(result, "hit_window takes a column and a number of tokens", -1);
    return;
  }
  const int column = sqlite3_value_int(argv[0]);
  const int tokens = std::clamp(sqlite3_value_int(argv[1]), 1, 64);
  const char* text = nullptr;
  int size = 0;
  if (int rc = api->xColumnText(fts, column, &text, &size); rc != SQLITE_OK) {
    sqlite3_result_error_code(result, rc);
    return;
  }
  if (text == nullptr || size == 0) {
    sqlite3_result_text(result, "", 0, SQLITE_STATIC);
    return;
  }
  const std::vector<Hit> hits = hits_in(api, fts, column);
  Walk walk;
  walk.start = window_start(hits, api->xPhraseCount(fts), tokens);
  walk.end = walk.start + tokens;
  walk.hits = &hits;
  int rc = api->xTokenize(fts, text, size, &walk, on_token);
  if (rc != SQLITE_OK && rc != SQLITE_DONE) {
    sqlite3_result_error_code(result, rc);
    return;
  }
  const std::string_view all(text, static_cast<std::size_t>(size));
  std::string out;
  if (walk.from < 0) {  // no token in the window: nothing to show
    sqlite3_result_text(result, "", 0, SQLITE_STATIC);
    return;
  }
  // A window that runs past the text's end begins earlier instead, so that
  // it still shows as many tokens as it may.
  int start = walk.start;
  int from = walk.from;
  if (!walk.more && walk.seen < tokens && !walk.lead.empty()) {
    const int earlier = std::min<int>(tokens - walk.seen, static_cast<int>(walk.lead.size()));
    start -= earlier;
    from = walk.lead[walk.lead.size() - static_cast<std::size_t>(earlier)];
  }
  // The text before the first token and after the last one belongs to the
  // window when nothing was cut there.
  if (start == 0) from = 0;
  const int to = walk.more ? walk.to : size;
  if (start > 0) out += kCut;
  int at = from;
  for (const auto& [begin, finish] : walk.marked) {
    qarn_import::uni::append_without_controls(out, all.substr(at, begin - at));
    out += kOpen;
    qarn_import::uni::append_without_controls(out, all.substr(begin, finish - begin));
    out += kClose;
    at = finish;
  }
  qarn_import::uni::append_without_controls(out, all.substr(at, to - at));
  if (walk.more) out += kCut;
  sqlite3_result_text(result, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(stmt, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
  sqlite3_step(stmt);
  sqlite3_finalize(stmt);
  return api;
}

}  // namespace

int register_hit_window(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  if (api == nullptr || api->iVersion < 2) return SQLITE_ERROR;
  return api->xCreateFunction(api, "hit_window", nullptr, hit_window, nullptr);
}

}  // namespace qarn_core::db
