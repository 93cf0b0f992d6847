// Finding the brief in a reply (fences, balanced objects, wrappers) and
// reading its fields; the field readers are in lenient_fields.cpp.
#include "qarn_agent/brain/brief_reader.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

#include "brain/lenient_fields.hpp"
#include "qarn_support/text.hpp"

// The reader's own helpers live in a namespace of their own: the stored
// form's writer beside them has its own `Json`.
namespace qarn_agent::brain::schema::reading {
namespace {

using lenient::Aliases;
using lenient::as_text;
using lenient::get;
using lenient::Json;
using lenient::norm;
using lenient::opt_text_at;
using Bound = std::optional<std::uint64_t>;

constexpr std::array<std::string_view, 18> kBriefKeys = {
    "title",    "headline",  "format",        "formatlabel", "tldr",     "summary",
    "keypoints", "highlights", "decisions",   "actionitems", "actions",  "tasks",
    "openquestions", "questions", "chapters", "sections",    "people",   "topics"};
constexpr std::array<std::string_view, 5> kWrappers = {"brief", "input", "arguments", "parameters", "function"};
// Six unwrapping steps are plenty for any real nesting; deeper is a loop.
constexpr int kMaxUnwrapDepth = 7;
constexpr std::size_t kMaxTopics = 12;

constexpr auto kMillisAliases = std::to_array<std::string_view>({"atms", "timems"});
constexpr auto kAtAliases = std::to_array<std::string_view>({"at", "time", "timestamp", "ts"});
constexpr auto kPointText =
    std::to_array<std::string_view>({"text", "point", "decision", "question", "description", "content", "item"});
// The alias lists, normalised, in priority order.
constexpr auto kActionText = std::to_array<std::string_view>({"text", "task", "action", "item", "description", "title", "todo"});
constexpr auto kActionOwner = std::to_array<std::string_view>({"owner", "assignee", "assignedto", "who", "person"});
constexpr auto kActionDue = std::to_array<std::string_view>({"due", "duedate", "dueat", "deadline"});
constexpr auto kChapterTitle = std::to_array<std::string_view>({"title", "name", "heading", "topic"});
constexpr auto kChapterSummary = std::to_array<std::string_view>({"summary", "text", "description", "content"});
constexpr auto kChapterStartMillis = std::to_array<std::string_view>({"startms", "atms"});
constexpr auto kChapterStart = std::to_array<std::string_view>({"start", "at", "time", "timestamp", "starttime"});
constexpr auto kPersonName = std::to_array<std::string_view>({"name", "person"});
constexpr auto kPersonSpeaker = std::to_array<std::string_view>({"speaker", "speakerkey", "speakerlabel", "label"});
constexpr auto kPersonFact = std::to_array<std::string_view>({"fact", "text", "note", "detail", "description"});
constexpr auto kPersonKind = std::to_array<std::string_view>({"kind", "type", "category"});
constexpr auto kListWrapper = std::to_array<std::string_view>({"items"});
constexpr auto kTopicText = std::to_array<std::string_view>({"name", "topic", "text", "title"});
constexpr auto kTitle = std::to_array<std::string_view>({"title", "headline"});
constexpr auto kFormat = std::to_array<std::string_view>({"format", "formatlabel"});
constexpr auto kTldr = std::to_array<std::string_view>({"tldr", "summary"});
constexpr auto kKeyPoints = std::to_array<std::string_view>({"keypoints", "highlights"});
constexpr auto kDecisions = std::to_array<std::string_view>({"decisions"});
constexpr auto kActionItems = std::to_array<std::string_view>({"actionitems", "actions", "tasks"});
constexpr auto kOpenQuestions = std::to_array<std::string_view>({"openquestions", "questions"});
constexpr auto kChapters = std::to_array<std::string_view>({"chapters", "sections"});
constexpr auto kPeople = std::to_array<std::string_view>({"people"});
constexpr auto kTopics = std::to_array<std::string_view>({"topics", "tags", "keywords"});

// The brief object inside a value, or inside JSON text held in it. Values
// parsed from strings live in `parsed`; nothing is copied, so a deeply
// nested reply costs no recursion here.
BriefReadResult<const Json*> unwrap_brief(const Json& value, int depth, std::deque<Json>& parsed) {
  if (depth >= kMaxUnwrapDepth) return std::unexpected(BriefReadError::NotAnObject);
  if (value.is_string()) {
    auto inner = Json::parse(qarn_support::trim(value.get_ref<const std::string&>()), nullptr, false);
    if (inner.is_discarded()) return std::unexpected(BriefReadError::NotAnObject);
    parsed.push_back(std::move(inner));
    return unwrap_brief(parsed.back(), depth + 1, parsed);
  }
  if (value.is_array()) {
    for (const auto& element : value)
      if (element.is_object()) return unwrap_brief(element, depth + 1, parsed);
    return std::unexpected(BriefReadError::NotAnObject);
  }
  if (!value.is_object()) return std::unexpected(BriefReadError::NotAnObject);
  for (const auto& [key, inner] : value.items()) {
    if (std::ranges::find(kBriefKeys, norm(key)) != kBriefKeys.end()) return &value;
  }
  for (std::string_view wrapper : kWrappers) {
    for (const auto& [key, inner] : value.items()) {
      if (norm(key) != wrapper) continue;
      if (inner.is_object() || inner.is_string()) return unwrap_brief(inner, depth + 1, parsed);
      break;  // the first key of that name decides; another type is passed over
    }
  }
  return &value;
}

// An item's time: a millisecond key wins (a number is taken as it is), else
// the first time key in any form.
std::optional<std::uint64_t> item_time(const Json& object, Aliases millis_aliases, Aliases any_aliases, Bound bound) {
  if (const Json* ms = get(object, millis_aliases)) {
    if (ms->is_number()) return lenient::millis(ms->get<double>(), bound);
    return lenient::parse_timestamp(*ms, bound);
  }
  if (const Json* at = get(object, any_aliases)) return lenient::parse_timestamp(*at, bound);
  return std::nullopt;
}

std::optional<Point> point(const Json& value, Bound bound) {
  Point p;
  if (value.is_object()) {
    const Json* text = get(value, kPointText);
    p.text = text ? as_text(*text) : std::string();
    p.at_ms = item_time(value, kMillisAliases, kAtAliases, bound);
  } else {
    p.text = as_text(value);
  }
  if (p.text.empty()) return std::nullopt;
  return p;
}

std::optional<ActionItem> action_item(const Json& value, Bound bound) {
  ActionItem a;
  if (value.is_object()) {
    const Json* text = get(value, kActionText);
    a.text = text ? as_text(*text) : std::string();
    a.owner = opt_text_at(value, kActionOwner);
    a.due = opt_text_at(value, kActionDue);
    a.at_ms = item_time(value, kMillisAliases, kAtAliases, bound);
  } else {
    a.text = as_text(value);
  }
  if (a.text.empty()) return std::nullopt;
  return a;
}

std::optional<Chapter> chapter(const Json& value, Bound bound) {
  Chapter c;
  if (value.is_object()) {
    const Json* title = get(value, kChapterTitle);
    const Json* summary = get(value, kChapterSummary);
    c.title = title ? as_text(*title) : std::string();
    c.summary = summary ? as_text(*summary) : std::string();
    c.start_ms = item_time(value, kChapterStartMillis, kChapterStart, bound);
    if (c.title.empty()) std::swap(c.title, c.summary);
  } else {
    c.title = as_text(value);
  }
  if (c.title.empty()) return std::nullopt;
  return c;
}

FactKind fact_kind(const Json* value) {
  const std::string kind = value ? norm(as_text(*value)) : std::string();
  if (kind == "job" || kind == "role" || kind == "jobtitle" || kind == "position") return FactKind::Role;
  if (kind == "promise" || kind == "committed" || kind == "commitment" || kind == "commitments")
    return FactKind::Commitment;
  return FactKind::AboutSelf;
}

std::optional<PersonNote> person_note(const Json& value, Bound bound) {
  PersonNote n;
  if (value.is_object()) {
    n.name = opt_text_at(value, kPersonName);
    n.speaker_key = opt_text_at(value, kPersonSpeaker);
    const Json* fact = get(value, kPersonFact);
    n.fact = fact ? as_text(*fact) : std::string();
    n.kind = fact_kind(get(value, kPersonKind));
    n.at_ms = item_time(value, kMillisAliases, kAtAliases, bound);
  } else {
    n.fact = as_text(value);
  }
  if (n.fact.empty()) return std::nullopt;
  return n;
}

// A list field in any of the shapes models give it: an array, an object
// holding the array under the field's own name or a lone "items", or one
// item on its own.
template <class Item, class ReadItem>
std::vector<Item> item_list(const Json& brief, Aliases aliases, std::size_t cap, ReadItem read_item, Bound bound) {
  std::vector<Item> out;
  const Json* value = get(brief, aliases);
  if (value == nullptr) return out;
  if (value->is_object()) {
    const Json* inner = get(*value, aliases);
    if (inner == nullptr && value->size() == 1) inner = get(*value, kListWrapper);
    if (inner != nullptr && inner->is_array()) value = inner;
  }
  if (!value->is_array()) {
    if (auto item = read_item(*value, bound)) out.push_back(std::move(*item));
    return out;
  }
  for (const auto& element : *value) {
    if (out.size() == cap) break;
    if (auto item = read_item(element, bound)) out.push_back(std::move(*item));
  }
  return out;
}

std::vector<std::string> topics(const Json* value) {
  std::vector<std::string> texts;
  if (value == nullptr) return texts;
  if (value->is_string()) {
    const std::string& all = value->get_ref<const std::string&>();
    for (std::size_t start = 0;;) {
      const auto end = all.find_first_of(",;", start);
      texts.push_back(lenient::clean_text(std::string_view(all).substr(start, end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  } else if (value->is_array()) {
    for (const auto& element : *value) {
      const Json* name = element.is_object() ? get(element, kTopicText) : &element;
      texts.push_back(name ? as_text(*name) : std::string());
    }
  }
  std::vector<std::string> kept;
  for (const auto& text : texts) {
    std::string_view t = text;
    while (t.starts_with('#')) t.remove_prefix(1);
    t = qarn_support::trim(t);
    if (t.empty()) continue;
    if (std::ranges::any_of(kept, [&](const std::string& k) { return qarn_support::iequals_ascii(k, t); })) continue;
    kept.emplace_back(t);
    if (kept.size() == kMaxTopics) break;
  }
  return kept;
}

std::string text_field(const Json& brief, Aliases aliases) {
  const Json* value = get(brief, aliases);
  return value ? as_text(*value) : std::string();
}

constexpr std::string_view kFence = "```";

// The content of the first fenced block: a fence followed by "json" first,
// wherever it stands, else the first fence of any kind.
std::optional<std::string_view> fenced_block(std::string_view text) {
  const std::string lower = qarn_support::ascii_lower(text);
  std::size_t start = 0;
  if (const auto json_fence = lower.find("```json"); json_fence != std::string::npos) {
    start = json_fence + 7;
  } else if (const auto fence = lower.find(kFence); fence != std::string::npos) {
    const auto after = fence + kFence.size();
    const auto line_end = text.find('\n', after);
    const auto rest = text.substr(after, line_end == std::string_view::npos ? std::string_view::npos : line_end - after);
    const auto lead = rest.find_first_not_of(" \t\r\f\v");
    if (lead != std::string_view::npos && rest[lead] == '{') start = after;
    else start = line_end == std::string_view::npos ? text.size() : line_end;
  } else {
    return std::nullopt;
  }
  const auto end = text.find(kFence, start);
  return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// From `from`, the first "{" and the text up to the "}" that closes it;
// braces inside JSON strings do not count. None when there is none or it
// never closes.
std::optional<std::pair<std::size_t, std::size_t>> balanced_object(std::string_view text, std::size_t from) {
  const auto open = text.find('{', from);
  if (open == std::string_view::npos) return std::nullopt;
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return std::pair{open, i + 1};
    }
  }
  return std::nullopt;
}

BriefReadResult<Brief> brief_of(const Json& value, Bound bound_ms) {
  std::deque<Json> parsed;
  const auto unwrapped = unwrap_brief(value, 0, parsed);
  if (!unwrapped) return std::unexpected(unwrapped.error());
  const Json& o = **unwrapped;
  Brief b;
  b.title = text_field(o, kTitle);
  b.format = text_field(o, kFormat);
  b.tldr = text_field(o, kTldr);
  b.key_points = item_list<Point>(o, kKeyPoints, 30, point, bound_ms);
  b.decisions = item_list<Point>(o, kDecisions, 20, point, bound_ms);
  b.action_items = item_list<ActionItem>(o, kActionItems, 30, action_item, bound_ms);
  b.open_questions = item_list<Point>(o, kOpenQuestions, 20, point, bound_ms);
  b.chapters = item_list<Chapter>(o, kChapters, 30, chapter, bound_ms);
  b.people = item_list<PersonNote>(o, kPeople, 40, person_note, bound_ms);
  b.topics = topics(get(o, kTopics));
  if (b.title.empty() && b.tldr.empty() && b.key_points.empty() && b.decisions.empty() && b.action_items.empty() &&
      b.open_questions.empty() && b.chapters.empty() && b.people.empty()) {
    return std::unexpected(BriefReadError::Empty);
  }
  return b;
}

// One candidate text of a reply: none when it is not one JSON value.
std::optional<BriefReadResult<Brief>> try_candidate(std::string_view candidate, Bound bound) {
  auto parsed = Json::parse(qarn_support::trim(candidate), nullptr, false);
  if (parsed.is_discarded()) return std::nullopt;
  return brief_of(parsed, bound);
}

BriefReadResult<Brief> brief_in_text(std::string_view text, Bound bound_ms) {
  std::string_view s = qarn_support::trim(text);
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (s.starts_with(kByteOrderMark)) s.remove_prefix(kByteOrderMark.size());

  std::optional<BriefReadError> first_error;
  // A candidate that parsed: its brief ends the search, its error is kept
  // when it is the first.
  const auto settle = [&](std::optional<BriefReadResult<Brief>> tried) -> std::optional<Brief> {
    if (!tried) return std::nullopt;
    if (*tried) return std::move(**tried);
    if (!first_error) first_error = tried->error();
    return std::nullopt;
  };
  if (auto brief = settle(try_candidate(s, bound_ms))) return std::move(*brief);
  if (const auto block = fenced_block(s)) {
    if (auto brief = settle(try_candidate(*block, bound_ms))) return std::move(*brief);
  }
  for (std::size_t from = 0;;) {
    const auto object = balanced_object(s, from);
    if (!object) break;
    if (auto brief = settle(try_candidate(s.substr(object->first, object->second - object->first), bound_ms)))
      return std::move(*brief);
    from = object->second;
  }
  return std::unexpected(first_error.value_or(BriefReadError::NoSummary));
}

}  // namespace
}  // namespace qarn_agent::brain::schema::reading

namespace qarn_agent::brain::schema {

std::string_view message(BriefReadError error) {
  switch (error) {
    case BriefReadError::NoSummary: return "The reply held no summary.";
    case BriefReadError::NotAnObject: return "The summary was not a JSON object.";
    case BriefReadError::Empty: return "The summary had no title, no TL;DR and no items.";
  }
  return "";
}

BriefReadResult<Brief> parse_brief_value(const nlohmann::json& value, std::optional<std::uint64_t> bound_ms) {
  return reading::brief_of(value, bound_ms);
}

BriefReadResult<Brief> parse_brief_text(std::string_view text, std::optional<std::uint64_t> bound_ms) {
  return reading::brief_in_text(text, bound_ms);
}

}  // namespace qarn_agent::brain::schema
