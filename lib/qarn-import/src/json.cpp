// The generic JSON transcript reader. It knows no tool: it looks for lists of
// segment-like objects under a handful of well-known keys, reads each
// object's text, speaker and times from whatever key names the tool chose,
// and decides per list whether bare numbers are seconds or milliseconds.
#include "qarn_import/json.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "qarn_import/json_reader.hpp"
#include "qarn_import/time.hpp"
#include "qarn_import/timing.hpp"
#include "qarn_import/unicode.hpp"
#include "json_times.hpp"
#include "qarn_support/text.hpp"

namespace qarn_import::json {
namespace {

using ItemList = std::vector<Item>;
using Candidates = std::vector<ItemList>;

std::optional<std::uint8_t> node_rank(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"utterances", "segments", "transcription", "transcript", "results"};
  for (std::uint8_t r = 0; r < std::size(kKeys); ++r)
    if (key == kKeys[r]) return r;
  return std::nullopt;
}

// Speaker keys lose their case and underscores ("Speaker_Name" is
// "speakername"); hyphens stay.
std::string fold_speaker_key(std::string_view key) {
  std::string out;
  for (char c : key)
    if (c != '_') out.push_back(qarn_support::ascii_lower(c));
  return out;
}

struct FromTo {
  std::optional<Scalar> from;
  std::optional<Scalar> to;
};

FromTo read_from_to(Reader& r) {
  FromTo ft;
  if (r.peek() != Reader::Kind::Object) {
    r.skip();
    return ft;
  }
  r.begin_object();
  while (auto key = r.next_key()) {
    if (*key == "from" || *key == "start") {
      ft.from = r.read_scalar();
    } else if (*key == "to" || *key == "end") {
      ft.to = r.read_scalar();
    } else {
      r.skip();
    }
  }
  return ft;
}

void add_pair(Item& item, const FromTo& ft, Source source) {
  if (ft.from) item.times.push_back({source, Role::Start, *ft.from});
  if (ft.to) item.times.push_back({source, Role::End, *ft.to});
}

Item read_item(Reader& r) {
  Item item;
  if (r.peek() != Reader::Kind::Object) {
    r.skip();
    return item;
  }
  r.begin_object();
  while (auto key = r.next_key()) {
    if (auto rank = text_rank(*key)) {
      Scalar value = r.read_scalar();
      if (auto* t = std::get_if<std::string>(&value.value); t && (!item.text || *rank < item.text_rank)) {
        item.text = std::move(*t);
        item.text_rank = *rank;
      }
    } else if (auto speaker = speaker_rank(fold_speaker_key(*key))) {
      item.speakers.emplace_back(*speaker, r.read_scalar());
    } else if (*key == "offsets") {
      add_pair(item, read_from_to(r), {"offsets", 1, Unit::Milliseconds});
    } else if (*key == "timestamps") {
      add_pair(item, read_from_to(r), {"timestamps", 7, Unit::Clock});
    } else if (auto time = time_key(*key)) {
      item.times.push_back({time->first, time->second, r.read_scalar()});
    } else {
      r.skip();
    }
  }
  return item;
}

bool is_fractional_text(const std::string& text) {
  if (time::parse_clock(text)) return false;
  if (text.find('.') == std::string::npos) return false;
  return decimal_number(uni::trim(text)).has_value();
}

// A value of a family without a stated unit written with a fraction: it
// makes the whole family seconds.
bool marks_fraction(const TimeEntry& t) {
  if (t.source.unit != Unit::Unstated) return false;
  return std::holds_alternative<double>(t.value.value) || (t.value.text() && is_fractional_text(*t.value.text()));
}

// The time families of a list that are written with fractions somewhere:
// those read as seconds, the rest as milliseconds.
std::set<std::string_view> fractional_families(const ItemList& items) {
  std::set<std::string_view> out;
  for (const auto& item : items)
    for (const auto& t : item.times)
      if (marks_fraction(t)) out.insert(t.source.name);
  return out;
}

// What a value gives when a list of items is looked for: the lists in their
// order of preference (one for an array, none for a scalar). The recursion
// is bounded by the reader's nesting limit.
Candidates read_node(Reader& r) {
  switch (r.peek()) {
    case Reader::Kind::Array: {
      ItemList items;
      std::set<std::string_view> marked;
      r.begin_array();
      while (r.next_element()) {
        Item item = read_item(r);
        if (item.text && !uni::trim(*item.text).empty()) {
          items.push_back(std::move(item));
          continue;
        }
        // An element without text yields no turn; all it can still give is
        // a family's fractional mark, so only the first element to mark a
        // family is kept and a long array of numbers costs no memory.
        Item marks;
        for (auto& t : item.times)
          if (marks_fraction(t) && marked.insert(t.source.name).second) marks.times.push_back(std::move(t));
        if (!marks.times.empty()) items.push_back(std::move(marks));
      }
      return {std::move(items)};
    }
    case Reader::Kind::Object: {
      std::vector<std::pair<std::uint8_t, Candidates>> found;
      r.begin_object();
      while (auto key = r.next_key()) {
        if (auto rank = node_rank(*key)) {
          found.emplace_back(*rank, read_node(r));
        } else {
          r.skip();
        }
      }
      std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      Candidates out;
      for (auto& [rank, lists] : found)
        for (auto& list : lists) out.push_back(std::move(list));
      return out;
    }
    default: r.skip(); return {};
  }
}

std::optional<std::int64_t> entry_ms(const TimeEntry& e, const std::set<std::string_view>& fractional) {
  return time_ms(e.value, e.source.unit, fractional.contains(e.source.name));
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::int64_t>::max();
  return sum;
}

struct Times {
  std::optional<std::int64_t> start;
  std::optional<std::int64_t> end;
};

Times item_times(const Item& item, const std::set<std::string_view>& fractional) {
  std::vector<Source> sources;
  for (const auto& t : item.times)
    if (std::find(sources.begin(), sources.end(), t.source) == sources.end()) sources.push_back(t.source);
  std::stable_sort(sources.begin(), sources.end(),
                   [](const Source& a, const Source& b) { return a.priority < b.priority; });

  for (const auto& source : sources) {
    std::optional<std::int64_t> start;
    for (const auto& t : item.times)
      if (t.source == source && t.role == Role::Start && (start = entry_ms(t, fractional))) break;
    if (!start) continue;

    Times out{start, std::nullopt};
    for (const auto& t : item.times)
      if (t.source == source && t.role == Role::End && (out.end = entry_ms(t, fractional))) break;
    if (!out.end) {
      // A duration may come from any family; it is read in the deciding
      // family's terms unless it states its own unit.
      bool deciding_fractional = source.unit == Unit::Seconds || source.unit == Unit::Clock ||
                                 (source.unit == Unit::Unstated && fractional.contains(source.name));
      for (const auto& t : item.times) {
        if (t.role != Role::Duration) continue;
        Unit unit = t.source.unit == Unit::Unstated ? source.unit : t.source.unit;
        if (auto d = time_ms(t.value, unit, deciding_fractional)) {
          out.end = saturating_add(*start, *d);
          break;
        }
      }
    }
    if (out.end && *out.end < *start) out.end.reset();
    return out;
  }
  return {};
}

std::optional<std::string> item_speaker(const Item& item) {
  auto speakers = item.speakers;
  std::stable_sort(speakers.begin(), speakers.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // A written name beats a numeric id even under a better-ranked key.
  for (const auto& [rank, value] : speakers)
    if (value.text())
      if (auto label = value.speaker()) return label;
  for (const auto& [rank, value] : speakers)
    if (auto label = value.speaker()) return label;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Scalar::speaker() const {
  if (const auto* t = text()) {
    auto trimmed = uni::trim(*t);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    if (*i < 0) return std::nullopt;
    return "Speaker " + std::to_string(*i);
  }
  if (const auto* f = std::get_if<double>(&value)) {
    if (!(*f >= 0 && *f < 1'000'000) || std::trunc(*f) != *f) return std::nullopt;
    return "Speaker " + std::to_string(static_cast<std::int64_t>(*f));
  }
  return std::nullopt;
}

std::optional<std::uint8_t> text_rank(std::string_view key) {
  static constexpr std::string_view kKeys[] = {"text", "transcript", "content", "sentence", "caption"};
  for (std::uint8_t r = 0; r < std::size(kKeys); ++r)
    if (key == kKeys[r]) return r;
  return std::nullopt;
}

std::optional<std::uint8_t> speaker_rank(std::string_view folded_key) {
  static constexpr std::string_view kKeys[] = {"speakername", "speakerlabel", "speaker", "name", "speakerid", "spk"};
  for (std::uint8_t r = 0; r < std::size(kKeys); ++r)
    if (folded_key == kKeys[r]) return r;
  return std::nullopt;
}

std::optional<std::pair<Source, Role>> time_key(std::string_view key) {
  struct Family {
    std::string_view base;
    std::string_view name;
    Role role;
    std::uint8_t priority;
  };
  static constexpr Family kFamilies[] = {
      {"start", "start", Role::Start, 2},
      {"begin", "start", Role::Start, 2},
      {"end", "start", Role::End, 2},
      {"stop", "start", Role::End, 2},
      {"starttime", "time", Role::Start, 3},
      {"begintime", "time", Role::Start, 3},
      {"endtime", "time", Role::End, 3},
      {"stoptime", "time", Role::End, 3},
      {"audiostart", "audio", Role::Start, 4},
      {"audiostarttime", "audio", Role::Start, 4},
      {"audioend", "audio", Role::End, 4},
      {"audioendtime", "audio", Role::End, 4},
      {"offset", "offset", Role::Start, 5},
      {"duration", "offset", Role::Duration, 5},
      {"from", "fromto", Role::Start, 6},
      {"to", "fromto", Role::End, 6},
  };
  const std::string lowered = qarn_support::ascii_lower(key);
  std::string base;
  for (char c : lowered)
    if (c != '-' && c != '_') base.push_back(c);

  Unit unit = Unit::Unstated;
  auto cut = [&](std::size_t n, Unit u) {
    base.resize(base.size() - n);
    unit = u;
  };
  if (base.ends_with("ms")) {
    cut(2, Unit::Milliseconds);
  } else if (base.size() >= 7 && base.ends_with("seconds")) {
    cut(7, Unit::Seconds);
  } else if (base.size() >= 4 && base.ends_with("secs")) {
    cut(4, Unit::Seconds);
  } else if (base.size() >= 3 && base.ends_with("sec")) {
    cut(3, Unit::Seconds);
  } else if (lowered.ends_with("_s")) {
    if (base.size() <= 1) return std::nullopt;
    cut(1, Unit::Seconds);
  }
  for (const auto& f : kFamilies)
    if (base == f.base)
      return std::pair{Source{f.name, unit == Unit::Unstated ? f.priority : std::uint8_t{0}, unit}, f.role};
  return std::nullopt;
}

std::optional<std::int64_t> time_ms(const Scalar& value, Unit unit, bool fractional) {
  double number = 0;
  if (const auto* t = value.text()) {
    if (auto clock = time::parse_clock(*t)) {
      if (*clock < 0 || static_cast<double>(*clock) >= kMaxMs) return std::nullopt;
      return clock;
    }
    auto parsed = decimal_number(uni::trim(*t));
    if (!parsed) return std::nullopt;
    number = *parsed;
  } else if (const auto* i = std::get_if<std::int64_t>(&value.value)) {
    number = static_cast<double>(*i);
  } else if (const auto* f = std::get_if<double>(&value.value)) {
    if (!std::isfinite(*f)) return std::nullopt;
    number = *f;
  } else {
    return std::nullopt;
  }
  double scale = 1;
  switch (unit) {
    case Unit::Milliseconds: scale = 1; break;
    case Unit::Seconds: scale = 1000; break;
    case Unit::Unstated: scale = fractional ? 1000 : 1; break;
    case Unit::Clock: return std::nullopt;
  }
  double ms = std::round(number * scale);
  if (!(ms >= 0 && ms < kMaxMs)) return std::nullopt;
  return static_cast<std::int64_t>(ms);
}

std::string collapse(std::string_view text) { return uni::collapse_ws(text); }

std::optional<double> scalar_number(const Scalar& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value.value)) return static_cast<double>(*i);
  if (const auto* f = std::get_if<double>(&value.value)) return std::isfinite(*f) ? std::optional(*f) : std::nullopt;
  if (const auto* t = value.text()) return decimal_number(uni::trim(*t));
  return std::nullopt;
}

std::vector<TranscriptTurn> generic_turns(const std::vector<Item>& items) {
  const auto fractional = fractional_families(items);
  std::vector<TranscriptTurn> turns;
  for (const auto& item : items) {
    if (!item.text) continue;
    std::string text = collapse(*item.text);
    if (text.empty()) continue;
    Times times = item_times(item, fractional);
    turns.push_back({item_speaker(item), times.start, times.end, std::move(text)});
  }
  return turns;
}

TranscriptResult parse_json_transcript(std::string_view text) {
  if (text.size() > 2 && text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  Reader r(text);
  Candidates lists = read_node(r);
  r.finish();
  if (!r.ok()) return std::unexpected(ParseError::json(r.where()));
  for (const auto& list : lists) {
    auto turns = generic_turns(list);
    if (turns.empty()) continue;
    Transcript t;
    t.turns = std::move(turns);
    t.format = Format::Json;
    timing::finish_timing(t);
    return t;
  }
  return std::unexpected(ParseError::empty());
}

}  // namespace qarn_import::json
