// The plan's records and the small text rules pairing and planning share:
// names of the enumerations, the start's texts and their way back, an
// item's summary, link names and external ids.
#include <array>
#include <charconv>

#include <fmt/format.h>

#include "file_names.hpp"
#include "qarn_core/importer/plan.hpp"
#include "qarn_core/importer/plan_order.hpp"
#include "qarn_core/text/unicode.hpp"
#include "qarn_import/labels.hpp"
#include "qarn_support/text.hpp"

namespace qarn_core::importer::pair {
namespace {

using qarn_import::Date;
using qarn_import::LocalTime;
using qarn_import::When;
using qarn_support::trim;

// A day as 09:00 of it, so day-only starts sort among local starts.
constexpr std::int64_t kDaySortOffsetMs = 32'400'000;

std::string day_text(std::uint32_t year, std::uint32_t month, std::uint32_t day) {
  return fmt::format("{:04}-{:02}-{:02}", year, month, day);
}

// An unsigned decimal of 32 bits with an optional leading "+".
std::optional<std::uint32_t> read_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The first three "-" (or ":") separated parts, the last holding no further
// separator.
std::optional<std::array<std::uint32_t, 3>> read_three(std::string_view text, char separator) {
  std::array<std::uint32_t, 3> parts{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t at = i < 2 ? text.find(separator) : std::string_view::npos;
    if (i < 2 && at == std::string_view::npos) return std::nullopt;
    if (i == 2 && text.find(separator) != std::string_view::npos) return std::nullopt;
    const auto number = read_number(text.substr(0, at));
    if (!number) return std::nullopt;
    parts[i] = *number;
    if (i < 2) text.remove_prefix(at + 1);
  }
  return parts;
}

// The transcript an item carries: its own, or the one inside a note.
const qarn_import::Transcript* carried_transcript(const scan::ItemParsed& parsed) {
  if (const auto* transcript = std::get_if<qarn_import::Transcript>(&parsed)) return transcript;
  if (const auto* note = std::get_if<qarn_import::Note>(&parsed); note && note->transcript) return &*note->transcript;
  return nullptr;
}

ItemRole role_of(const scan::Item& item) {
  if (std::holds_alternative<scan::NotAMeeting>(item.parsed)) return ItemRole::NotAMeeting;
  if (std::holds_alternative<scan::Failed>(item.parsed)) return ItemRole::Failed;
  if (item.bundle == scan::Bundle::Meetily) return ItemRole::Meetily;
  if (item.bundle == scan::Bundle::Vibe) return ItemRole::Vibe;
  if (std::holds_alternative<qarn_import::Note>(item.parsed)) return ItemRole::Note;
  if (std::holds_alternative<qarn_import::Transcript>(item.parsed)) return ItemRole::Transcript;
  return ItemRole::Audio;
}

// A title from the item's name, when the name says something.
std::optional<std::string> title_from_name(const scan::Item& item) {
  const std::string name = link_name(item);
  std::string_view cleaned = trim(qarn_import::labels::strip_leading_date(name));
  constexpr std::string_view kTranscriptSuffix = " (transcript)";
  if (cleaned.size() >= kTranscriptSuffix.size() &&
      qarn_support::iequals_ascii(cleaned.substr(cleaned.size() - kTranscriptSuffix.size()), kTranscriptSuffix)) {
    cleaned.remove_suffix(kTranscriptSuffix.size());
    while (!cleaned.empty() && trim(cleaned.substr(cleaned.size() - 1)).empty()) cleaned.remove_suffix(1);
    cleaned = trim(cleaned);
  }
  if (cleaned.empty()) return std::nullopt;
  if (qarn_import::labels::is_generic_title(name) || qarn_import::labels::is_generic_title(cleaned)) return std::nullopt;
  return std::string(cleaned);
}

}  // namespace

std::string_view role_name(ItemRole role) {
  constexpr std::string_view names[] = {"note", "transcript", "meetily", "vibe", "audio", "not_a_meeting", "failed"};
  return names[static_cast<std::size_t>(role)];
}
std::string_view kind_name(MeetingKind kind) {
  constexpr std::string_view names[] = {"imported:notes",   "imported:transcript", "imported:notes+transcript",
                                        "imported:meetily", "imported:vibe",       "imported:audio"};
  return names[static_cast<std::size_t>(kind)];
}
std::string_view precision_name(Precision precision) {
  constexpr std::string_view names[] = {"exact", "local", "day"};
  return names[static_cast<std::size_t>(precision)];
}
std::string_view conflict_name(ConflictReason reason) {
  constexpr std::string_view names[] = {"several_transcripts", "several_notes"};
  return names[static_cast<std::size_t>(reason)];
}
std::string_view skip_name(SkipReason reason) {
  constexpr std::string_view names[] = {"superseded",       "not_a_meeting",  "failed",
                                        "duplicate_content", "segment_parent", "by_user"};
  return names[static_cast<std::size_t>(reason)];
}

Started Started::from_when(const When& when) {
  if (const auto* utc = std::get_if<qarn_import::Utc>(&when)) {
    const auto civil = LocalTime::utc_civil(utc->ms);
    return {Precision::Exact, utc->ms, std::nullopt, day_text(civil.year(), civil.month(), civil.day())};
  }
  if (const auto* local = std::get_if<LocalTime>(&when)) {
    std::string date = day_text(local->year(), local->month(), local->day());
    std::string text = fmt::format("{}T{:02}:{:02}:{:02}", date, local->hour(), local->minute(), local->second());
    return {Precision::Local, std::nullopt, std::move(text), std::move(date)};
  }
  const auto& day = std::get<Date>(when);
  return {Precision::Day, std::nullopt, std::nullopt, day_text(day.year(), day.month(), day.day())};
}

std::optional<When> Started::when() const {
  switch (precision) {
    case Precision::Exact:
      if (!utc_ms) return std::nullopt;
      return When(qarn_import::Utc{*utc_ms});
    case Precision::Local: {
      if (!local) return std::nullopt;
      const std::string_view text = trim(*local);
      const std::size_t t = text.find('T');
      if (t == std::string_view::npos) return std::nullopt;
      const auto day = parse_day(text.substr(0, t));
      const auto clock = read_three(text.substr(t + 1), ':');
      if (!day || !clock) return std::nullopt;
      const auto time = LocalTime::make(day->year(), day->month(), day->day(), (*clock)[0], (*clock)[1], (*clock)[2]);
      if (!time) return std::nullopt;
      return When(*time);
    }
    case Precision::Day:
      if (const auto day = parse_day(date)) return When(*day);
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::int64_t> Started::sort_ms() const {
  const auto start = when();
  if (!start) return std::nullopt;
  if (const auto* utc = std::get_if<qarn_import::Utc>(&*start)) return utc->ms;
  if (const auto* local = std::get_if<LocalTime>(&*start)) return local->as_if_utc_ms();
  const auto& day = std::get<Date>(*start);
  const auto midnight = LocalTime::make(day.year(), day.month(), day.day(), 0, 0, 0);
  return midnight->as_if_utc_ms() + kDaySortOffsetMs;
}

std::optional<Date> parse_day(std::string_view text) {
  const auto parts = read_three(trim(text), '-');
  if (!parts) return std::nullopt;
  return Date::make((*parts)[0], (*parts)[1], (*parts)[2]);
}

std::string link_name(const scan::Item& item) {
  const auto& named = item.bundle == scan::Bundle::AudioPair && item.source ? *item.source : item.path;
  const std::string component = scan::file_name_text(named).value_or(std::string());
  if (item.bundle == scan::Bundle::Meetily || item.bundle == scan::Bundle::Vibe) return component;
  return std::string(scan::stem_of(component));
}

std::string link_base(std::string_view link) {
  const std::size_t slash = link.find_last_of("/\\");
  std::string_view base = trim(slash == std::string_view::npos ? link : link.substr(slash + 1));
  if (base.size() >= 3 && qarn_support::iequals_ascii(base.substr(base.size() - 3), ".md")) base.remove_suffix(3);
  return std::string(base);
}

bool same_id(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return false;
  const std::string_view x = trim(*a), y = trim(*b);
  return !x.empty() && qarn_support::iequals_ascii(x, y);
}

PlanItem summarize(const scan::Item& item) {
  PlanItem out;
  out.id = item.id;
  out.path = item.path;
  out.source = item.source;
  out.pellam = item.pellam;
  out.audio = item.audio;
  out.role = role_of(item);
  const auto* note = std::get_if<qarn_import::Note>(&item.parsed);
  const auto* transcript = std::get_if<qarn_import::Transcript>(&item.parsed);
  if (transcript) out.format = transcript->format;
  if (const auto* carried = carried_transcript(item.parsed)) {
    out.turns = carried->turns.size();
    for (const auto& turn : carried->turns) {
      const auto reached = turn.end_ms ? turn.end_ms : turn.start_ms;
      if (reached && (!out.last_turn_end_ms || *reached > *out.last_turn_end_ms)) out.last_turn_end_ms = reached;
    }
  }
  out.has_transcript = out.turns > 0;
  if (note) {
    out.duration_ms = note->duration_ms;
    out.segment = note->segment;
    if (note->when) out.when = Started::from_when(*note->when);
    out.title = note->title;
  } else if (transcript) {
    out.duration_ms = transcript->duration_ms;
    if (transcript->when) out.when = Started::from_when(*transcript->when);
    out.title = transcript->title;
  }
  if (const auto* reason = std::get_if<scan::NotAMeeting>(&item.parsed)) out.problem = reason->reason;
  if (const auto* failed = std::get_if<scan::Failed>(&item.parsed)) out.problem = failed->message;
  // A front matter's title or a file's name may hold an escape sequence or a
  // line break; the plan shows, and the meeting keeps, the title on one line.
  out.title = shown_title(out.title);
  if (!out.title) out.title = shown_title(title_from_name(item));
  return out;
}

void Slots::take(std::size_t index, std::span<const PlanItem> items) {
  switch (items[index].role) {
    case ItemRole::Note: note = index; break;
    case ItemRole::Transcript: transcript = index; break;
    case ItemRole::Meetily:
    case ItemRole::Vibe:
      recording = index;
      if (!transcript && items[index].has_transcript) transcript = index;
      break;
    case ItemRole::Audio: audio.push_back(index); break;
    case ItemRole::NotAMeeting:
    case ItemRole::Failed: break;
  }
}

Info Info::of(const scan::Item& item, const PlanItem& summary) {
  Info info;
  info.item = &item;
  info.rank = item_rank(item);
  info.link_name = pair::link_name(item);
  info.title = summary.title;
  info.role = summary.role;
  info.note = std::get_if<qarn_import::Note>(&item.parsed);
  info.transcript = std::get_if<qarn_import::Transcript>(&item.parsed);
  const auto start = summary.when ? summary.when->when() : std::nullopt;
  if (start) {
    info.start_ms = summary.when->sort_ms();
    if (const auto* utc = std::get_if<qarn_import::Utc>(&*start))
      info.date = LocalTime::utc_civil(utc->ms).date();
    else
      info.date = qarn_import::local_date_of(*start);
  } else {
    info.date = qarn_import::time::find_date(info.link_name);
  }
  return info;
}

}  // namespace qarn_core::importer::pair
