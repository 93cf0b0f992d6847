// Libraries of meetings for the core benchmarks: every meeting has 100 words
// in ten turns, in English, Japanese or Korean, stored as word rows and turns, drawn from a vocabulary of 20,000 with the long tail of real
// speech (the word of rank r is said about 1/r as often as the most common),
// so that a search term matches many turns or few as in a real library.
// The same meeting number always gets the same words.
#pragma once

#include <fmt/core.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/transcript.hpp"

namespace qarn_core::bench {

inline constexpr int kWordsPerMeeting = 100;
inline constexpr int kWordsPerTurn = 10;
inline constexpr int kVocabulary = 20'000;

// The ranks of a turn's words, drawn as real speech draws them.
inline std::vector<int> spoken_ranks(int meeting, int turn) {
  static const std::vector<double> cumulative = [] {
    std::vector<double> sums(kVocabulary);
    double sum = 0;
    for (int r = 0; r < kVocabulary; ++r) sums[r] = sum += 1.0 / (r + 1);
    return sums;
  }();
  // The generator's raw output, unlike the standard distributions, is the
  // same with every standard library.
  std::mt19937_64 draw(static_cast<std::uint64_t>(meeting) * kWordsPerMeeting + static_cast<std::uint64_t>(turn));
  std::vector<int> ranks;
  for (int w = 0; w < kWordsPerTurn; ++w) {
    const double at = static_cast<double>(draw() >> 11) * 0x1p-53 * cumulative.back();
    const auto rank = std::upper_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin();
    ranks.push_back(static_cast<int>(std::min<std::ptrdiff_t>(rank, kVocabulary - 1)));
  }
  return ranks;
}

// The word of rank r (0 the most common) is "word<r>".
inline std::string spoken(int meeting, int turn) {
  std::string text;
  for (int rank : spoken_ranks(meeting, turn)) text += fmt::format("word{} ", rank);
  return text;
}

// The word of rank r of a script whose words are letters in a row: two of
// the letters (three past the first n * n words).
template <std::size_t N>
std::string letters_word(int rank, const char* const (&letters)[N]) {
  constexpr int n = static_cast<int>(N);
  std::string word = std::string(letters[rank % n]) + letters[rank / n % n];
  if (rank >= n * n) word += letters[rank / (n * n) % n];
  return word;
}

// Japanese speech, written as Japanese is, without spaces: the word of rank
// r is two kanji (three past the first 10,000), each followed by one of the
// particles that end most words in a sentence, and the turn by a full stop.
inline std::string japanese_word(int rank) {
  static constexpr const char* kKanji[] = {
      "予", "算", "会", "議", "資", "料", "確", "認", "計", "画", "開", "発", "進", "捗", "報", "告", "営", "業",
      "売", "上", "目", "標", "顧", "客", "契", "約", "担", "当", "部", "署", "社", "内", "調", "整", "日", "程",
      "出", "張", "費", "用", "経", "理", "人", "事", "採", "用", "評", "価", "品", "質", "試", "験", "設", "定",
      "運", "情", "分", "析", "結", "果", "課", "題", "対", "策", "提", "案", "承", "方", "針", "変", "更", "見",
      "直", "次", "回", "期", "限", "作", "成", "準", "備", "共", "有", "検", "討", "決", "問", "題", "改", "善",
      "手", "順", "管", "新", "規", "導", "入", "効", "率", "化"};
  return letters_word(rank, kKanji);
}

// The turn's words, each followed by the next of `particles` and `between`.
template <std::size_t N>
std::string spoken_with_particles(int meeting, int turn, std::string (*word)(int), const char* const (&particles)[N],
                                  std::string_view between) {
  std::string text;
  std::size_t w = 0;
  for (int rank : spoken_ranks(meeting, turn)) {
    text += word(rank) + particles[w++ % N];
    text += between;
  }
  return text;
}

inline std::string spoken_japanese(int meeting, int turn) {
  static constexpr const char* kParticles[] = {"の", "は", "を", "が", "に", "で", "と"};
  return spoken_with_particles(meeting, turn, japanese_word, kParticles, "") + "。";
}

// Korean speech, written as Korean is, with spaces between phrases and
// none between a noun and its particle: the word of rank r is two Hangul
// syllables (three past the first 10,000), each followed by a particle.
inline std::string korean_word(int rank) {
  static constexpr const char* kSyllables[] = {
      "예", "산", "회", "의", "자", "료", "확", "인", "계", "획", "개", "발", "진", "척", "보", "고", "영", "업",
      "매", "출", "목", "표", "고", "객", "계", "약", "담", "당", "부", "서", "사", "내", "조", "정", "일", "정",
      "출", "장", "비", "용", "경", "리", "인", "사", "채", "평", "가", "품", "질", "시", "험", "설", "운", "분",
      "석", "결", "과", "과", "제", "대", "책", "제", "안", "승", "방", "침", "변", "경", "검", "토", "차", "기",
      "한", "작", "성", "준", "비", "공", "유", "결", "문", "개", "선", "수", "순", "관", "신", "규", "도", "입",
      "효", "율", "화", "팀", "장", "견", "적", "재", "무", "님"};
  return letters_word(rank, kSyllables);
}

inline std::string spoken_korean(int meeting, int turn) {
  static constexpr const char* kParticles[] = {"을", "는", "이", "에", "부터", "에서", "와"};
  return spoken_with_particles(meeting, turn, korean_word, kParticles, " ");
}

enum class Speech { English, Japanese, Korean };

inline std::string spoken_in(Speech speech, int meeting, int turn) {
  switch (speech) {
    case Speech::Japanese: return spoken_japanese(meeting, turn);
    case Speech::Korean: return spoken_korean(meeting, turn);
    default: return spoken(meeting, turn);
  }
}

inline std::vector<repo::Turn> transcript(int meeting, Speech speech = Speech::English) {
  std::vector<repo::Turn> turns;
  for (int t = 0; t < kWordsPerMeeting / kWordsPerTurn; ++t)
    turns.push_back(repo::Turn{.id = new_id(), .track_kind = repo::TrackKind::Mic, .speaker_key = "you",
                               .start_ms = t * 1000, .end_ms = t * 1000 + 900,
                               .text = spoken_in(speech, meeting, t)});
  return turns;
}

// The recognised words behind the turns, as a real transcript stores them
// beside its turns: one row per word of each turn, numbered along the track,
// timed inside its turn, with a confidence and the turn's speaker.
inline std::vector<repo::WordRow> words_of(const std::vector<repo::Turn>& turns) {
  std::vector<repo::WordRow> words;
  for (const auto& turn : turns) {
    std::int64_t at = turn.start_ms;
    std::istringstream spoken_words(turn.text);
    for (std::string word; spoken_words >> word; at += 90)
      words.push_back(repo::WordRow{.track_kind = turn.track_kind, .idx = static_cast<std::int64_t>(words.size()),
                                    .start_ms = at, .end_ms = at + 80, .text = std::move(word), .conf = 0.9f,
                                    .speaker_key = turn.speaker_key});
  }
  return words;
}

inline Result<std::string> add_meeting(Conn& conn) {
  std::string id = new_id();
  QARN_CHECK(conn.execute(
      "INSERT INTO meetings (id, started_at, source, origin_device, status, created_at, updated_at) "
      "VALUES (?1, 1000, 'import', 'bench', 'ready', 1, 1)",
      {id}));
  return id;
}

struct Library {
  Db db;
  std::string last;  // the meeting added last; empty when the file was there before
};

// The library database at `path`. A new one is filled with `meetings`
// meetings in one transaction: the fill is the set-up, not what is measured.
inline Result<Library> open_library(const std::filesystem::path& path, int meetings,
                                    Speech speech = Speech::English) {
  std::error_code ec;
  const bool fresh = !std::filesystem::exists(path, ec);
  Library library{QARN_TRY(Db::open(path)), {}};
  if (!fresh) return library;
  library.last = QARN_TRY(library.db.with_tx([&](Conn& conn) -> Result<std::string> {
    std::string last;
    for (int m = 0; m < meetings; ++m) {
      last = QARN_TRY(add_meeting(conn));
      const auto turns = transcript(m, speech);
      QARN_CHECK(repo::TranscriptRepo::replace_in(conn, last, words_of(turns), turns));
    }
    return last;
  }));
  return library;
}

}  // namespace qarn_core::bench
