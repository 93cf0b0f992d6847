// The full-text index's rank function `hit_rank(table)`: FTS5's own bm25()
// (k1 1.2, b 0.75, every column weighing 1), lower is better, except that a
// word's count in a turn stops at kMostCounted. bm25() reads every position
// of every word in every matching turn, so one long turn that says a word
// thousands of times costs the search more than the rest of the library;
// here a turn's work stops at the cap. Below it, which is every turn of real
// speech, the score is bm25()'s to the last bit.
#include <sqlite3.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "db/search_functions.hpp"

namespace qarn_core::db {
namespace {

constexpr double kK1 = 1.2;
constexpr double kB = 0.75;
constexpr int kMostCounted = 256;

// What every row of one query shares: the inverse document frequency of
// each phrase and the average row length.
struct QueryData {
  std::vector<double> idf;
  double average_tokens = 0;
};

int count_row(const Fts5ExtensionApi*, Fts5Context*, void* count) {
  ++*static_cast<sqlite3_int64*>(count);
  return SQLITE_OK;
}

QueryData* query_data(const Fts5ExtensionApi* api, Fts5Context* fts, int& rc) {
  if (auto* kept = static_cast<QueryData*>(api->xGetAuxdata(fts, 0))) return kept;
  auto* data = new QueryData;
  sqlite3_int64 rows = 0, tokens = 0;
  rc = api->xRowCount(fts, &rows);
  if (rc == SQLITE_OK) rc = api->xColumnTotalSize(fts, -1, &tokens);
  data->average_tokens = rows > 0 ? static_cast<double>(tokens) / static_cast<double>(rows) : 0;
  const int phrases = api->xPhraseCount(fts);
  for (int p = 0; rc == SQLITE_OK && p < phrases; ++p) {
    sqlite3_int64 hits = 0;
    rc = api->xQueryPhrase(fts, p, &hits, count_row);
    double idf = std::log((static_cast<double>(rows - hits) + 0.5) / (static_cast<double>(hits) + 0.5));
    data->idf.push_back(idf <= 0.0 ? 1e-6 : idf);
  }
  if (rc != SQLITE_OK) {
    delete data;
    return nullptr;
  }
  rc = api->xSetAuxdata(fts, data, [](void* kept) { delete static_cast<QueryData*>(kept); });
  return rc == SQLITE_OK ? data : nullptr;
}

// How often the phrase occurs in the current row, up to the cap.
int count_in_row(const Fts5ExtensionApi* api, Fts5Context* fts, int phrase) {
  Fts5PhraseIter at{};
  int col = -1, token = -1, count = 0;
  if (api->xPhraseFirst(fts, phrase, &at, &col, &token) != SQLITE_OK) return 0;
  while (col >= 0 && count < kMostCounted) {
    ++count;
    api->xPhraseNext(fts, &at, &col, &token);
  }
  return count;
}

void hit_rank(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* result, int, sqlite3_value**) {
  int rc = SQLITE_OK;
  const QueryData* data = query_data(api, fts, rc);
  if (data == nullptr) {
    sqlite3_result_error_code(result, rc == SQLITE_OK ? SQLITE_NOMEM : rc);
    return;
  }
  int tokens = 0;
  if (rc = api->xColumnSize(fts, -1, &tokens); rc != SQLITE_OK) {
    sqlite3_result_error_code(result, rc);
    return;
  }
  const double length = data->average_tokens > 0 ? static_cast<double>(tokens) / data->average_tokens : 0;
  double score = 0;
  for (std::size_t p = 0; p < data->idf.size(); ++p) {
    const double count = count_in_row(api, fts, static_cast<int>(p));
    score += data->idf[p] * (count * (kK1 + 1.0)) / (count + kK1 * (1 - kB + kB * length));
  }
  sqlite3_result_double(result, -1.0 * score);
}

}  // namespace

int register_hit_rank(fts5_api* api) { return api->xCreateFunction(api, "hit_rank", nullptr, hit_rank, nullptr); }

}  // namespace qarn_core::db
