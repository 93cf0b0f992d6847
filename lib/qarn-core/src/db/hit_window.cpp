// The full-text index's excerpt function `hit_window(table, column, tokens
// [, expression])`: a window of at most `tokens` tokens of the column around
// its best hit, each matched token between U+0002 and U+0003, "..." where
// text was cut off. Given the match expression, a hit covers as many tokens
// as its phrase is of the text's own tokens.
//
// It stands in for FTS5's own snippet(), which scores a window at every hit
// against every other hit and so takes seconds on one long turn that holds
// a word thousands of times. Here one pass over the hits chooses the window
// and gives the hits to mark in it, and the text is tokenized only up to the
// window's end. The text's own control characters (the markers among them)
// are left out of what is copied, so a marker in the excerpt always stands
// for a hit.
#include "db/search_functions.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/repo/transcript.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_core::db {
namespace {

// The markers the transcript search reads its highlights by.
using repo::kMatchEnd;
using repo::kMatchStart;
constexpr std::string_view kCut = "...";

// A piece of the text as the excerpt copies it, without its control
// characters but tab and line breaks.
std::string shown(std::string_view piece) { return qarn_support::strip_controls(piece, kTextControls); }

struct Hit {
  int token = 0;   // position of its first token in the column
  int phrase = 0;  // which phrase of the query
  int length = 1;  // tokens of the phrase
};

// The hits of the query in one column, in text order, read lazily from the
// index's position lists (one cursor a phrase, merged), so that finding the
// window reads no further into a long turn than the window lies.
class Hits {
 public:
  // `lengths`, when there is one for each phrase, gives how many places of
  // the text each phrase covers, where that is not its number of tokens.
  Hits(const Fts5ExtensionApi* api, Fts5Context* fts, int column, const std::vector<int>& lengths)
      : api_(api), fts_(fts), column_(column) {
    const int phrases = std::max(0, api->xPhraseCount(fts));
    cursors_.resize(static_cast<std::size_t>(phrases));
    const bool given = lengths.size() == static_cast<std::size_t>(phrases);
    for (int p = 0; p < phrases; ++p) {
      auto& cursor = cursors_[static_cast<std::size_t>(p)];
      cursor.length = std::max(1, given ? lengths[static_cast<std::size_t>(p)] : api->xPhraseSize(fts, p));
      if (api->xPhraseFirst(fts, p, &cursor.at, &cursor.col, &cursor.token) != SQLITE_OK) cursor.col = -1;
      settle(cursor);
    }
  }
  int phrases() const { return static_cast<int>(cursors_.size()); }

  // The next hit; none after the last.
  std::optional<Hit> next() {
    Cursor* first = nullptr;
    for (auto& cursor : cursors_)
      if (!cursor.done && (first == nullptr || cursor.token < first->token)) first = &cursor;
    if (first == nullptr) return std::nullopt;
    const Hit hit{first->token, static_cast<int>(first - cursors_.data()), first->length};
    api_->xPhraseNext(fts_, &first->at, &first->col, &first->token);
    settle(*first);
    return hit;
  }

 private:
  struct Cursor {
    Fts5PhraseIter at{};
    // Where the iterator stands: it moves them on from their last values.
    int col = -1;
    int token = 0;
    int length = 1;
    bool done = false;
  };

  // Positions run by column, then token: those of an earlier column are
  // passed, a later column ends the phrase.
  void settle(Cursor& cursor) {
    while (cursor.col >= 0 && cursor.col < column_) api_->xPhraseNext(fts_, &cursor.at, &cursor.col, &cursor.token);
    cursor.done = cursor.col != column_;
  }

  const Fts5ExtensionApi* api_;
  Fts5Context* fts_;
  int column_;
  std::vector<Cursor> cursors_;
};

// However many hits a turn holds, this many are looked at for the window.
constexpr int kMostHitsLooked = 4096;

// The first token of the window: the window that holds the most different
// phrases of the query wins, the earliest of equals (so the search stops at
// the first window holding them all); it starts a little before its first
// hit so the hits stand among their words. Every hit read is kept in `read`,
// in text order.
int window_start(Hits& hits, int tokens, std::vector<Hit>& read) {
  const int phrases = hits.phrases();
  std::vector<int> seen(static_cast<std::size_t>(std::max(phrases, 1)), 0);
  std::deque<Hit> window;  // hits from its first on, all within `tokens` of it
  int distinct = 0, best = 0, looked = 0;
  Hit best_first, best_last;
  // Judges the window of the first hit, which is whole, and drops that hit.
  auto close_first = [&] {
    if (distinct > best) {
      best = distinct;
      best_first = window.front();
      best_last = window.back();
    }
    if (--seen[static_cast<std::size_t>(window.front().phrase)] == 0) --distinct;
    window.pop_front();
  };
  while (best < phrases) {
    std::optional<Hit> hit = looked++ < kMostHitsLooked ? hits.next() : std::nullopt;
    if (hit) read.push_back(*hit);
    while (!window.empty() && best < phrases && (!hit || hit->token >= window.front().token + tokens)) close_first();
    if (!hit || best == phrases) break;
    if (seen[static_cast<std::size_t>(hit->phrase)]++ == 0) ++distinct;
    window.push_back(*hit);
  }
  if (best == 0) return 0;
  const int span = best_last.token + best_last.length - best_first.token;
  return std::max(0, best_first.token - std::max(0, (tokens - span) / 2));
}

// The hits that lie between `start` and `end`, in text order: those already
// `read`, then the rest up to `end` from the same walk.
std::vector<Hit> hits_between(Hits& hits, std::vector<Hit> read, int start, int end) {
  while (read.empty() || read.back().token < end) {
    auto hit = hits.next();
    if (!hit) break;
    read.push_back(*hit);
  }
  std::erase_if(read, [&](const Hit& hit) { return hit.token >= end || hit.token + hit.length <= start; });
  return read;
}

struct Walk {
  int start = 0;  // window's first token
  int end = 0;    // one past its last
  int token = 0;  // the next token's position
  int from = -1;  // byte where the window's text begins
  int to = -1;    // byte where it ends
  bool more = false;  // a token follows the window
  struct Mark {
    int token, from, to;  // a hit's first token and its bytes
  };
  std::vector<Mark> marked;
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
  // The tokens just before the window are kept too, for a window that
  // turns out to run past the text's end and so begins earlier.
  if (at < walk.start - (walk.end - walk.start)) return SQLITE_OK;
  if (at < walk.start) {
    walk.lead.push_back(from);
  } else {
    ++walk.seen;
    if (walk.from < 0) walk.from = from;
    walk.to = to;
  }
  const auto& hits = *walk.hits;
  while (walk.next_hit < hits.size() && hits[walk.next_hit].token + hits[walk.next_hit].length <= at) ++walk.next_hit;
  for (std::size_t i = walk.next_hit; i < hits.size() && hits[i].token <= at; ++i) {
    if (at >= hits[i].token + hits[i].length) continue;
    // The tokens of one phrase ("follow-up") are marked as one.
    if (!walk.marked.empty() && walk.last_hit == i && walk.last_marked == at - 1) {
      walk.marked.back().to = to;
    } else {
      walk.marked.push_back({at, from, to});
    }
    walk.last_hit = i;
    walk.last_marked = at;
    break;
  }
  return SQLITE_OK;
}

// The quoted phrases of a match expression as the transcript search writes
// it (repo::fts_query): none when it is written otherwise.
std::vector<std::string> quoted_phrases(std::string_view expression) {
  std::vector<std::string> phrases;
  for (std::size_t at = 0; at < expression.size();) {
    if (expression[at] == ' ') {
      ++at;
      continue;
    }
    if (expression[at] != '"') return {};
    std::string phrase;
    for (++at;; ++at) {
      if (at >= expression.size()) return {};
      if (expression[at] != '"') {
        phrase += expression[at];
      } else if (at + 1 < expression.size() && expression[at + 1] == '"') {
        phrase += '"';
        ++at;
      } else {
        break;
      }
    }
    phrases.push_back(std::move(phrase));
    ++at;
  }
  return phrases;
}

int count_place(void* places, int flags, const char*, int, int, int) {
  if ((flags & FTS5_TOKEN_COLOCATED) == 0) ++*static_cast<int*>(places);
  return SQLITE_OK;
}

// How many places of the text each phrase covers: its tokens as the text's
// own are read, which for a word in a script written without spaces is one
// a letter, while the query asks for fewer, pairs of letters (see
// search_tokenizer.cpp). Empty when they cannot be told.
std::vector<int> places_covered(const Fts5ExtensionApi* api, Fts5Context* fts, std::string_view expression) {
  std::vector<int> lengths;
  for (const auto& phrase : quoted_phrases(expression)) {
    int places = 0;
    if (api->xTokenize(fts, phrase.data(), static_cast<int>(phrase.size()), &places, count_place) != SQLITE_OK)
      return {};
    lengths.push_back(places);
  }
  return lengths;
}

void hit_window(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int argc,
                sqlite3_value** argv) {
  if (argc != 2 && argc != 3) {
    sqlite3_result_error(result, "hit_window takes a column, a number of tokens and the match expression", -1);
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
  std::vector<int> lengths;
  if (argc == 3) {
    // Read once a query: the expression is the same for every row.
    auto* kept = static_cast<std::vector<int>*>(api->xGetAuxdata(fts, 0));
    if (kept == nullptr) {
      const auto* expression = reinterpret_cast<const char*>(sqlite3_value_text(argv[2]));
      kept = new std::vector<int>(places_covered(
          api, fts, expression ? std::string_view(expression, static_cast<std::size_t>(sqlite3_value_bytes(argv[2])))
                               : std::string_view()));
      if (api->xSetAuxdata(fts, kept, [](void* lengths) { delete static_cast<std::vector<int>*>(lengths); }) !=
          SQLITE_OK) {
        sqlite3_result_error_nomem(result);
        return;
      }
    }
    lengths = *kept;
  }
  Hits all_hits(api, fts, column, lengths);
  std::vector<Hit> read;
  Walk walk;
  walk.start = window_start(all_hits, tokens, read);
  walk.end = walk.start + tokens;
  // A window that runs past the text's end may begin up to `tokens` earlier.
  const std::vector<Hit> hits = hits_between(all_hits, std::move(read), std::max(0, walk.start - tokens), walk.end);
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
  for (const auto& [token, begin, finish] : walk.marked) {
    if (token < start) continue;
    if (begin == at && !out.empty() && out.back() == kMatchEnd) {
      // Hits of two phrases that touch ("API" and "の仕様" in "APIの仕様")
      // are one mark: two side by side read as a doubled marker.
      out.pop_back();
    } else {
      out += shown(all.substr(at, begin - at));
      out += kMatchStart;
    }
    out += shown(all.substr(begin, finish - begin));
    out += kMatchEnd;
    at = finish;
  }
  out += shown(all.substr(at, to - at));
  if (walk.more) out += kCut;
  sqlite3_result_text(result, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

int register_hit_window(fts5_api* api) {
  return api->xCreateFunction(api, "hit_window", nullptr, hit_window, nullptr);
}

}  // namespace qarn_core::db
