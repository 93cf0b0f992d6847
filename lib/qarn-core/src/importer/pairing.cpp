// The pairing passes, in the order they run: unusable and duplicate items
// leave first, segment notes take their parts of longer recordings, notes
// claim what they link, the claims are settled, notes without a transcript
// are paired by title, transcripts join the Vibe recording they name, and
// whatever is left becomes a meeting of its own or is skipped.
//
// Notes are tested only against the transcripts that share one of the
// texts a link can match on (indexed once), and the title pass only against
// transcripts of the neighbouring days, so a scan of many thousands of files
// plans quickly; the result is that of testing every pair.
#include "pairing.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "qarn_core/importer/plan_order.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_support/text.hpp"

namespace qarn_core::importer::pair {
namespace {

using qarn_support::ascii_lower;
using qarn_support::trim;

constexpr std::int64_t kNoDayGap = 1'048'576;
constexpr std::uint64_t kNoTimeGap = std::numeric_limits<std::int64_t>::max();

bool is_transcript_like(ItemRole role) {
  return role == ItemRole::Transcript || role == ItemRole::Meetily || role == ItemRole::Vibe;
}
bool is_recording(ItemRole role) { return role == ItemRole::Meetily || role == ItemRole::Vibe; }

std::int64_t day_gap(const Info& a, const Info& b) {
  if (!a.date || !b.date) return kNoDayGap;
  const std::int64_t days = a.date->days_until(*b.date);
  return days < 0 ? -days : days;
}

std::uint64_t time_gap(const Info& a, const Info& b) {
  if (!a.start_ms || !b.start_ms) return kNoTimeGap;
  const auto x = static_cast<std::uint64_t>(*a.start_ms), y = static_cast<std::uint64_t>(*b.start_ms);
  return *a.start_ms < *b.start_ms ? y - x : x - y;
}

// A link's text as the title test reads it: none when generic or empty.
std::optional<std::string> wanted_title(const std::optional<std::string>& link) {
  if (!link) return std::nullopt;
  const std::string base = link_base(*link);
  if (qarn_import::labels::is_generic_title(base)) return std::nullopt;
  std::string wanted = qarn_import::labels::normalize_title(base);
  if (wanted.empty()) return std::nullopt;
  return wanted;
}

std::optional<std::string> id_key(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  const std::string_view trimmed = trim(*id);
  if (trimmed.empty()) return std::nullopt;
  return ascii_lower(trimmed);
}

// The texts of one item that links are matched on, computed once.
struct Keys {
  std::string name;  // link name, trimmed, lower-cased
  std::string normalized_name;
  std::optional<std::string> normalized_title;
  std::optional<std::string> transcript_link;  // a note's, lower-cased base
  std::optional<std::string> transcript_wanted;
  std::optional<std::string> meeting_link;  // a transcript's, lower-cased base
  std::optional<std::string> meeting_wanted;
  std::optional<std::string> plaud;
  std::optional<std::string> vibe;
};

Keys keys_of(const Info& info) {
  Keys keys;
  keys.name = ascii_lower(trim(info.link_name));
  keys.normalized_name = qarn_import::labels::normalize_title(info.link_name);
  if (info.title) keys.normalized_title = qarn_import::labels::normalize_title(*info.title);
  const qarn_import::Links* links = nullptr;
  if (info.note) {
    links = &info.note->links;
    if (links->transcript) keys.transcript_link = ascii_lower(link_base(*links->transcript));
    keys.transcript_wanted = wanted_title(links->transcript);
  } else if (info.transcript) {
    links = &info.transcript->links;
    if (links->meeting) keys.meeting_link = ascii_lower(link_base(*links->meeting));
    keys.meeting_wanted = wanted_title(links->meeting);
  }
  if (links) {
    keys.plaud = id_key(links->plaud_id);
    keys.vibe = id_key(links->vibe_id);
  }
  return keys;
}

bool names(const std::optional<std::string>& wanted, const Keys& other) {
  return wanted && (other.normalized_title == wanted || other.normalized_name == *wanted);
}

using Index = std::map<std::string, std::vector<std::size_t>, std::less<>>;

void add(Index& index, const std::optional<std::string>& key, std::size_t position) {
  if (key) index[*key].push_back(position);
}

class Pairing {
 public:
  Pairing(std::span<const Info> infos, std::span<const PlanItem> items)
      : infos_(infos), items_(items), n_(infos.size()), dropped_(n_), placed_(n_), passed_over_(n_),
        segment_linked_(n_), linked_(n_) {
    keys_.reserve(n_);
    for (const auto& info : infos_) keys_.push_back(keys_of(info));
  }

  PairingResult run() {
    drop_unusable();
    make_lists();
    segments();
    claims();
    explicit_links();
    by_title();
    vibe_recordings();
    the_rest();
    return {std::move(groups_), std::move(conflicts_), std::move(skipped_)};
  }

 private:
  struct Choice {
    std::optional<std::size_t> transcript;
    std::optional<std::size_t> recording;
    std::vector<std::size_t> rest;
  };

  std::string key_of(std::size_t position) const { return "m-" + infos_[position].item->id; }

  std::optional<std::uint8_t> link_strength(std::size_t a, std::size_t b) const {
    const Info& note_side = infos_[a];
    const Info& other = infos_[b];
    if (!note_side.note) return std::nullopt;
    const Keys& ka = keys_[a];
    const Keys& kb = keys_[b];
    if (ka.transcript_link && *ka.transcript_link == kb.name) return 0;
    if (other.transcript && kb.meeting_link && *kb.meeting_link == ka.name) return 0;
    const auto& links = note_side.note->links;
    const qarn_import::Links* theirs = other.transcript ? &other.transcript->links : nullptr;
    if (same_id(links.plaud_id, theirs ? theirs->plaud_id : std::nullopt)) return 1;
    if (same_id(links.vibe_id, theirs ? theirs->vibe_id : std::nullopt)) return 1;
    if (note_side.date && other.date && day_gap(note_side, other) > 1) return std::nullopt;
    if (names(ka.transcript_wanted, kb)) return 2;
    if (other.transcript && names(kb.meeting_wanted, ka)) return 2;
    return std::nullopt;
  }

  // The transcript-likes `note` links, with their strengths, in position
  // order: the index narrows them to those sharing a matching text.
  std::vector<Candidate> linked_candidates(std::size_t note) const {
    const Keys& k = keys_[note];
    std::vector<std::size_t> found;
    const auto gather = [&](const Index& index, const std::optional<std::string>& key) {
      if (!key) return;
      if (const auto it = index.find(*key); it != index.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    };
    gather(by_name_, k.transcript_link);
    gather(by_meeting_link_, k.name);
    gather(by_plaud_, k.plaud);
    gather(by_vibe_, k.vibe);
    gather(by_normalized_, k.transcript_wanted);
    gather(by_meeting_wanted_, k.normalized_title);
    gather(by_meeting_wanted_, k.normalized_name);
    std::ranges::sort(found);
    const auto [first, last] = std::ranges::unique(found);
    found.erase(first, last);
    std::vector<Candidate> candidates;
    for (const std::size_t t : found)
      if (const auto strength = link_strength(note, t)) candidates.push_back({*strength, t});
    return candidates;
  }

  Choice choose(std::size_t anchor, const std::vector<Candidate>& candidates) const {
    std::vector<Candidate> recordings, others;
    for (const auto& c : candidates) (is_recording(infos_[c.index].role) ? recordings : others).push_back(c);
    sort_candidates(recordings, infos_, anchor);
    sort_candidates(others, infos_, anchor);
    Choice choice;
    for (std::size_t i = 1; i < recordings.size(); ++i) choice.rest.push_back(recordings[i].index);
    for (std::size_t i = 1; i < others.size(); ++i) choice.rest.push_back(others[i].index);
    if (recordings.empty()) {
      if (!others.empty()) choice.transcript = others.front().index;
      return choice;
    }
    const std::size_t recording = recordings.front().index;
    choice.recording = recording;
    if (others.empty()) {
      if (infos_[recording].transcript) choice.transcript = recording;
      return choice;
    }
    if (infos_[others.front().index].rank < infos_[recording].rank) {
      choice.transcript = others.front().index;
    } else {
      choice.transcript = recording;
      choice.rest.push_back(others.front().index);
    }
    return choice;
  }

  void conflict(ConflictReason reason, std::size_t claimed, std::size_t chosen, std::span<const std::size_t> others) {
    Conflict c{reason, infos_[claimed].item->id, infos_[chosen].item->id, {infos_[chosen].item->id}};
    for (const std::size_t other : others)
      if (other != chosen) c.item_ids.push_back(infos_[other].item->id);
    conflicts_.push_back(std::move(c));
  }

  void skip(std::size_t position, SkipReason reason) {
    dropped_[position] = true;
    skipped_.push_back({position, Skipped{infos_[position].item->id, reason, std::nullopt}});
  }

  Slots new_group(std::optional<std::size_t> note, const Choice& choice, std::string key) const {
    return Slots{note, choice.transcript, choice.recording, std::move(key), {}};
  }

  void drop_unusable() {
    for (std::size_t i = 0; i < n_; ++i) {
      if (infos_[i].role == ItemRole::NotAMeeting) skip(i, SkipReason::NotAMeeting);
      if (infos_[i].role == ItemRole::Failed) skip(i, SkipReason::Failed);
    }
    // Walking bundles first makes a recording folder or audio pair the one
    // that remains of equal contents.
    std::map<std::string, std::vector<std::size_t>, std::less<>> by_hash;
    for (const std::size_t i : drop_order(infos_))
      if (!dropped_[i] && !infos_[i].item->hash.empty()) by_hash[infos_[i].item->hash].push_back(i);
    for (const auto& [hash, positions] : by_hash) {
      for (std::size_t k = 1; k < positions.size(); ++k) {
        const std::size_t i = positions[k];
        dropped_[i] = true;
        skipped_.push_back({i, Skipped{infos_[i].item->id, SkipReason::DuplicateContent, infos_[positions[0]].item->id}});
      }
    }
    for (std::size_t i = 0; i < n_; ++i) {
      if (dropped_[i] || !infos_[i].note || infos_[i].role != ItemRole::Note || !infos_[i].note->superseded) continue;
      skip(i, SkipReason::Superseded);
      superseded_notes_.push_back(i);
    }
  }

  void make_lists() {
    for (std::size_t i = 0; i < n_; ++i) {
      if (dropped_[i]) continue;
      if (infos_[i].role == ItemRole::Note) (infos_[i].note->segment ? segment_notes_ : plain_notes_).push_back(i);
      if (!is_transcript_like(infos_[i].role)) continue;
      transcripts_.push_back(i);
      const Keys& k = keys_[i];
      if (infos_[i].role == ItemRole::Vibe) vibes_.push_back(i);
      by_name_[k.name].push_back(i);
      add(by_meeting_link_, k.meeting_link, i);
      add(by_plaud_, k.plaud, i);
      add(by_vibe_, k.vibe, i);
      add(by_normalized_, k.normalized_title, i);
      if (k.normalized_title != k.normalized_name) by_normalized_[k.normalized_name].push_back(i);
      add(by_meeting_wanted_, k.meeting_wanted, i);
    }
  }

  void segments() {
    for (const std::size_t note : segment_notes_) {
      const auto candidates = linked_candidates(note);
      const Choice choice = choose(note, candidates);
      for (const auto& c : candidates) segment_linked_[c.index] = linked_[c.index] = true;
      note_group_[note] = groups_.size();
      groups_.push_back(new_group(note, choice, key_of(note)));
    }
  }

  void claims() {
    for (const std::size_t note : plain_notes_) {
      for (const auto& c : linked_candidates(note)) {
        claims_[c.index].push_back({c.tag, day_gap(infos_[note], infos_[c.index]), note});
        linked_[c.index] = true;
      }
    }
    for (auto& [t, claims] : claims_) {
      std::ranges::sort(claims);
      const std::size_t winner = std::get<2>(claims.front());
      won_[winner].push_back({std::get<0>(claims.front()), t});
      if (claims.size() < 2) continue;
      std::vector<std::size_t> notes;
      for (const auto& claim : claims) notes.push_back(std::get<2>(claim));
      conflict(ConflictReason::SeveralNotes, t, winner, notes);
    }
  }

  bool matches_vibe(std::size_t x, const std::string& vibe) const {
    return keys_[x].vibe && *keys_[x].vibe == vibe;
  }

  void explicit_links() {
    for (const std::size_t note : plain_notes_) {
      std::vector<Candidate> candidates;
      if (const auto it = won_.find(note); it != won_.end()) candidates = it->second;
      const std::size_t won = candidates.size();
      for (std::size_t w = 0; w < won; ++w) {
        const std::size_t c = candidates[w].index;
        if (infos_[c].role != ItemRole::Transcript || !keys_[c].vibe) continue;
        for (const std::size_t x : vibes_) {
          if (!matches_vibe(x, *keys_[c].vibe) || claims_.contains(x)) continue;
          if (std::ranges::any_of(candidates, [&](const Candidate& k) { return k.index == x; })) continue;
          candidates.push_back({1, x});
          linked_[x] = true;
        }
      }
      const Choice choice = choose(note, candidates);
      if (choice.transcript) placed_[*choice.transcript] = true;
      if (choice.recording) placed_[*choice.recording] = true;
      for (const std::size_t r : choice.rest) passed_over_[r] = true;
      if (!choice.rest.empty() && (choice.transcript || choice.recording))
        conflict(ConflictReason::SeveralTranscripts, note, choice.transcript ? *choice.transcript : *choice.recording,
                 choice.rest);
      note_group_[note] = groups_.size();
      groups_.push_back(new_group(note, choice, key_of(note)));
    }
  }

  bool free_transcript(std::size_t t) const { return !placed_[t] && !passed_over_[t] && !segment_linked_[t]; }

  // Days since 2000-01-01, to look up the neighbouring days.
  static std::int64_t day_number(const qarn_import::Date& date) {
    static const auto epoch = *qarn_import::Date::make(2000, 1, 1);
    return epoch.days_until(date);
  }

  bool titled(std::size_t i) const {
    return infos_[i].date && infos_[i].title && !qarn_import::labels::is_generic_title(*infos_[i].title);
  }

  void by_title() {
    std::map<std::int64_t, std::vector<std::size_t>> free_by_day;
    for (const std::size_t t : transcripts_)
      if (free_transcript(t) && titled(t)) free_by_day[day_number(*infos_[t].date)].push_back(t);
    struct TitleCandidate {
      std::int64_t day_gap;
      std::uint8_t rank;
      long similarity;  // minus the similarity times 1000
      std::uint64_t time_gap;
      std::size_t note, transcript;
      auto key() const { return std::tie(day_gap, rank, similarity, time_gap, note, transcript); }
    };
    std::vector<TitleCandidate> candidates;
    for (const std::size_t note : plain_notes_) {
      const Slots& group = groups_[note_group_.at(note)];
      if (group.transcript || group.recording || !titled(note)) continue;
      const std::int64_t day = day_number(*infos_[note].date);
      for (auto it = free_by_day.lower_bound(day - 1); it != free_by_day.end() && it->first <= day + 1; ++it) {
        for (const std::size_t t : it->second) {
          const double similarity = qarn_import::labels::title_similarity(*infos_[note].title, *infos_[t].title);
          if (similarity < 0.6) continue;
          linked_[t] = true;
          candidates.push_back({day_gap(infos_[note], infos_[t]), infos_[t].rank, -std::lround(similarity * 1000),
                                time_gap(infos_[note], infos_[t]), note, t});
        }
      }
    }
    std::ranges::stable_sort(candidates, [](const TitleCandidate& a, const TitleCandidate& b) { return a.key() < b.key(); });
    std::map<std::size_t, std::size_t> note_took, taken_by;
    for (const auto& c : candidates) {
      if (note_took.contains(c.note) || taken_by.contains(c.transcript)) continue;
      note_took[c.note] = c.transcript;
      taken_by[c.transcript] = c.note;
      placed_[c.transcript] = true;
      groups_[note_group_.at(c.note)].take(c.transcript, items_);
    }
    for (const auto& [note, transcript] : note_took) {
      std::vector<std::size_t> others;
      for (const auto& c : candidates)
        if (c.note == note && !taken_by.contains(c.transcript)) others.push_back(c.transcript);
      if (!others.empty()) conflict(ConflictReason::SeveralTranscripts, note, transcript, others);
    }
    for (const auto& [transcript, note] : taken_by) {
      std::vector<std::size_t> others;
      for (const auto& c : candidates)
        if (c.transcript == transcript && c.note != note && !note_took.contains(c.note)) others.push_back(c.note);
      if (!others.empty()) conflict(ConflictReason::SeveralNotes, transcript, note, others);
    }
  }

  void vibe_recordings() {
    for (const std::size_t t : transcripts_) {
      if (infos_[t].role != ItemRole::Transcript || !free_transcript(t) || !keys_[t].vibe) continue;
      const auto x = std::ranges::find_if(vibes_, [&](std::size_t v) { return free_transcript(v) && matches_vibe(v, *keys_[t].vibe); });
      if (x == vibes_.end()) continue;
      const Choice choice = choose(t, {{1, t}, {1, *x}});
      const std::size_t keyed = choice.transcript ? *choice.transcript : *x;
      if (choice.transcript) placed_[*choice.transcript] = true;
      if (choice.recording) placed_[*choice.recording] = true;
      for (const std::size_t r : choice.rest) {
        passed_over_[r] = true;
        conflict(ConflictReason::SeveralTranscripts, *x, keyed, std::span(&r, 1));
      }
      groups_.push_back(new_group(std::nullopt, choice, key_of(keyed)));
    }
  }

  void own_meeting(std::size_t position) {
    Slots group{std::nullopt, std::nullopt, std::nullopt, key_of(position), {}};
    group.take(position, items_);
    placed_[position] = true;
    groups_.push_back(std::move(group));
  }

  void the_rest() {
    for (std::size_t i = 0; i < n_; ++i) {
      if (dropped_[i] || placed_[i]) continue;
      const ItemRole role = infos_[i].role;
      if (role == ItemRole::Audio) {
        own_meeting(i);
      } else if (is_transcript_like(role)) {
        if (segment_linked_[i]) {
          skip(i, SkipReason::SegmentParent);
        } else if (linked_[i]) {
          own_meeting(i);
        } else if (std::ranges::any_of(superseded_notes_, [&](std::size_t note) { return link_strength(note, i).has_value(); })) {
          skip(i, SkipReason::Superseded);
        } else {
          own_meeting(i);
        }
      }
    }
  }

  std::span<const Info> infos_;
  std::span<const PlanItem> items_;
  std::size_t n_;
  std::vector<Keys> keys_;
  std::vector<bool> dropped_, placed_, passed_over_, segment_linked_, linked_;
  std::vector<std::size_t> superseded_notes_, segment_notes_, plain_notes_, transcripts_, vibes_;
  Index by_name_, by_meeting_link_, by_plaud_, by_vibe_, by_normalized_, by_meeting_wanted_;
  // Claims of each transcript: (strength, day gap, note).
  std::map<std::size_t, std::vector<std::tuple<std::uint8_t, std::int64_t, std::size_t>>> claims_;
  std::map<std::size_t, std::vector<Candidate>> won_;
  std::map<std::size_t, std::size_t> note_group_;
  std::vector<Slots> groups_;
  std::vector<Conflict> conflicts_;
  std::vector<std::pair<std::size_t, Skipped>> skipped_;
};

}  // namespace

PairingResult run_pairing(std::span<const Info> infos, std::span<const PlanItem> items) {
  return Pairing(infos, items).run();
}

}  // namespace qarn_core::importer::pair
