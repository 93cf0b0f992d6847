// Makes the libraries the window's library-scale benchmark opens
// (library_scale.bench.ts): a new library file of MEETINGS meetings from the
// core benchmarks' generator (lib/qarn-core/bench/bench_library.hpp: 100
// spoken words each, stored as word rows and turns), each given a title, a
// start an hour after the one before it (the newest an hour ago) and half an
// hour's length; then, for each LONG_MINUTES, one more meeting that long,
// the newest of all, whose transcript is the generator's words at the pace
// of speech, two speakers taking turns on the microphone and system tracks.
// Prints one JSON line per long meeting: its minutes, id, words and turns.
//
//   bench-library LIBRARY.db MEETINGS [LONG_MINUTES...]
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_library.hpp"

namespace {

using namespace qarn_core;

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 60 * kMinuteMs;
// A talk's pace: about 30,000 words in three hours, breaths between turns included.
constexpr std::int64_t kWordsPerMinute = 172;
// A turn says one to six of the generator's lines (10 to 60 words).
constexpr int kMostLinesPerTurn = 6;

struct Long {
  std::string id;
  std::int64_t words = 0;
  std::int64_t turns = 0;
};

// The generator's lines of meeting `seed` one after another, cut into turns
// that alternate between "you" on the microphone and one other speaker on the
// system track; each word is timed inside its turn at the pace of speech.
void long_transcript(int seed, std::int64_t length_ms, std::vector<repo::Turn>& turns,
                     std::vector<repo::WordRow>& words) {
  const std::int64_t word_ms = kMinuteMs / kWordsPerMinute;
  std::int64_t at = 0;
  for (int line = 0; at < length_ms;) {
    const bool mine = turns.size() % 2 == 0;
    const auto kind = mine ? repo::TrackKind::Mic : repo::TrackKind::System;
    const std::string speaker = mine ? "mic:0" : "sys:1";
    repo::Turn turn{.id = new_id(), .track_kind = kind, .speaker_key = speaker, .start_ms = at, .text = ""};
    for (int lines = 1 + static_cast<int>(turns.size() * 7 % kMostLinesPerTurn); lines > 0; --lines, ++line)
      turn.text += bench::spoken(seed, line);
    std::istringstream said(turn.text);
    for (std::string word; said >> word && at < length_ms; at += word_ms)
      words.push_back(repo::WordRow{.track_kind = kind, .idx = static_cast<std::int64_t>(words.size()),
                                    .start_ms = at, .end_ms = at + word_ms - 40, .text = std::move(word),
                                    .conf = 0.9f, .speaker_key = speaker});
    turn.end_ms = at - 40;
    turns.push_back(std::move(turn));
    // A breath between speakers.
    at += 400;
  }
}

Result<Long> add_long_meeting(Conn& conn, int seed, int minutes, std::int64_t started_at) {
  Long made{.id = QARN_TRY(bench::add_meeting(conn))};
  const std::int64_t length_ms = minutes * kMinuteMs;
  std::vector<repo::Turn> turns;
  std::vector<repo::WordRow> words;
  long_transcript(seed, length_ms, turns, words);
  QARN_CHECK(repo::TranscriptRepo::replace_in(conn, made.id, words, turns));
  QARN_CHECK(conn.execute(
      "UPDATE meetings SET title = ?2, started_at = ?3, ended_at = ?3 + ?4, duration_ms = ?4 WHERE id = ?1",
      {made.id, fmt::format("A talk of {} minutes", minutes), started_at, length_ms}));
  QARN_CHECK(conn.execute(
      "INSERT INTO meeting_speakers (meeting_id, speaker_key, track_kind, state, speech_ms) "
      "VALUES (?1, 'mic:0', 'mic', 'owner', ?2), (?1, 'sys:1', 'system', 'unknown', ?2)",
      {made.id, length_ms / 2}));
  made.words = static_cast<std::int64_t>(words.size());
  made.turns = static_cast<std::int64_t>(turns.size());
  return made;
}

Result<std::vector<Long>> make(const std::filesystem::path& path, int meetings, const std::vector<int>& long_minutes) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return fail(Error::invalid("the library file is there already"));
  auto library = QARN_TRY(bench::open_library(path, meetings));
  const std::int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  return library.db.with_tx([&](Conn& conn) -> Result<std::vector<Long>> {
    // The generator's meetings in the order it added them, the last the newest.
    QARN_CHECK(conn.execute(
        "UPDATE meetings SET title = 'Meeting ' || rowid, started_at = ?1 - (?2 - rowid + 1) * ?3, "
        "duration_ms = ?4, ended_at = ?1 - (?2 - rowid + 1) * ?3 + ?4",
        {now, meetings, kHourMs, kHourMs / 2}));
    std::vector<Long> made;
    for (std::size_t i = 0; i < long_minutes.size(); ++i)
      made.push_back(QARN_TRY(add_long_meeting(conn, meetings + static_cast<int>(i), long_minutes[i],
                                               now - static_cast<std::int64_t>(i + 1) * kMinuteMs)));
    return made;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fmt::print(stderr, "usage: bench-library LIBRARY.db MEETINGS [LONG_MINUTES...]\n");
    return 2;
  }
  std::vector<int> long_minutes;
  for (int i = 3; i < argc; ++i) long_minutes.push_back(std::atoi(argv[i]));
  auto made = make(argv[1], std::atoi(argv[2]), long_minutes);
  if (!made) {
    fmt::print(stderr, "bench-library: {}\n", made.error().message());
    return 1;
  }
  for (std::size_t i = 0; i < made->size(); ++i) {
    const auto& m = (*made)[i];
    fmt::print("{{\"minutes\":{},\"id\":\"{}\",\"words\":{},\"turns\":{}}}\n", long_minutes[i], m.id, m.words,
               m.turns);
  }
  return 0;
}
