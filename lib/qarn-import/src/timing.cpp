#include "qarn_import/timing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "qarn_import/unicode.hpp"

namespace qarn_import::timing {
namespace {

constexpr std::int64_t kMsPerWord = 400;

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return b > 0 ? std::numeric_limits<std::int64_t>::max()
                                                       : std::numeric_limits<std::int64_t>::min();
  return out;
}

std::int64_t round_half_away(double v) {
  double r = std::round(v);
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

// The file gave some starts: fill the others from their neighbours, sort,
// then give every turn an end.
void complete_from_file(Transcript& t) {
  auto& turns = t.turns;
  // The next start the file itself gives after each turn, found in one
  // backward pass so that long untimed stretches stay linear.
  std::vector<std::optional<std::int64_t>> next_given(turns.size());
  for (std::size_t i = turns.size(); i-- > 1;)
    next_given[i - 1] = turns[i].start_ms ? turns[i].start_ms : next_given[i];
  for (std::size_t i = 0; i < turns.size(); ++i) {
    if (turns[i].start_ms) continue;
    std::int64_t candidate = 0;
    if (i > 0) {
      const auto& prev = turns[i - 1];
      candidate = prev.end_ms ? *prev.end_ms : saturating_add(prev.start_ms.value_or(0), estimate(prev.text));
    }
    // Never run past the next time the file does give.
    if (next_given[i]) candidate = std::min(candidate, *next_given[i]);
    turns[i].start_ms = std::max<std::int64_t>(candidate, 0);
  }
  std::stable_sort(turns.begin(), turns.end(),
                   [](const TranscriptTurn& a, const TranscriptTurn& b) { return *a.start_ms < *b.start_ms; });
  for (std::size_t i = 0; i < turns.size(); ++i) {
    auto& turn = turns[i];
    std::int64_t start = *turn.start_ms;
    std::int64_t end;
    if (turn.end_ms) {
      end = *turn.end_ms;
    } else if (i + 1 < turns.size()) {
      end = turns[i + 1].start_ms.value_or(start);
    } else if (t.duration_ms && *t.duration_ms > start) {
      end = *t.duration_ms;
    } else {
      end = saturating_add(start, estimate(turn.text));
    }
    turn.end_ms = std::max(end, start);
  }
  t.timed = true;
}

// No times at all: lay the turns end to end by their estimates, stretched to
// the recording's length when the file states it.
void estimate_all(Transcript& t) {
  std::int64_t sum = 0;
  for (const auto& turn : t.turns) sum = saturating_add(sum, estimate(turn.text));
  double scale = 1.0;
  if (t.duration_ms && *t.duration_ms >= 1 && sum >= 1)
    scale = static_cast<double>(*t.duration_ms) / static_cast<double>(sum);
  double position = 0.0;
  for (auto& turn : t.turns) {
    turn.start_ms = round_half_away(position);
    position += scale * static_cast<double>(estimate(turn.text));
    turn.end_ms = round_half_away(position);
  }
  t.timed = false;
}

}  // namespace

std::int64_t estimate(std::string_view text) {
  auto words = static_cast<std::int64_t>(uni::word_count(text));
  return std::max<std::int64_t>(words, 1) * kMsPerWord;
}

void finish_timing(Transcript& transcript) {
  if (transcript.turns.empty()) {
    transcript.timed = false;
    return;
  }
  bool any_start = std::any_of(transcript.turns.begin(), transcript.turns.end(),
                               [](const TranscriptTurn& turn) { return turn.start_ms.has_value(); });
  if (any_start)
    complete_from_file(transcript);
  else
    estimate_all(transcript);
}

}  // namespace qarn_import::timing
