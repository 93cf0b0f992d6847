// The stored form of a brief: written in table order with nlohmann's ordered
// object, read with the strict pull reader shared with the import readers,
// which sees a repeated key and a number's own text.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/schema.hpp"
#include "qarn_import/json_reader.hpp"

namespace qarn_agent::brain::schema {
namespace {

using Json = nlohmann::ordered_json;
using qarn_import::json::Reader;

Json optional_value(const auto& value) { return value ? Json(*value) : Json(nullptr); }

Json point_value(const Point& p) {
  Json out = Json::object();
  out["text"] = p.text;
  out["atMs"] = optional_value(p.at_ms);
  return out;
}

Json points_value(const std::vector<Point>& points) {
  Json out = Json::array();
  for (const auto& p : points) out.push_back(point_value(p));
  return out;
}

Json action_value(const ActionItem& a) {
  Json out = Json::object();
  out["text"] = a.text;
  out["owner"] = optional_value(a.owner);
  out["due"] = optional_value(a.due);
  out["atMs"] = optional_value(a.at_ms);
  return out;
}

Json chapter_value(const Chapter& c) {
  Json out = Json::object();
  out["title"] = c.title;
  out["startMs"] = optional_value(c.start_ms);
  out["summary"] = c.summary;
  return out;
}

Json person_value(const PersonNote& n) {
  Json out = Json::object();
  out["name"] = optional_value(n.name);
  out["speakerKey"] = optional_value(n.speaker_key);
  out["fact"] = n.fact;
  out["kind"] = to_text(n.kind);
  out["atMs"] = optional_value(n.at_ms);
  out["named"] = n.named;
  return out;
}

template <class T, class F>
Json list_value(const std::vector<T>& items, F&& one) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(one(item));
  return out;
}

// Reading. Every helper leaves the reader's sticky error set on a failure, so
// a whole read is checked once at its end.

// Walks one object, handing each key to `on_key`, which reads the value and
// answers true, or answers false to have it skipped. Any key met twice fails.
template <class OnKey>
void read_object(Reader& r, OnKey&& on_key) {
  if (!r.begin_object()) return;
  std::vector<std::string> seen;
  while (auto key = r.next_key()) {
    std::string name(*key);  // the reader's view ends at its next call
    if (std::ranges::find(seen, name) != seen.end()) {
      r.fail_here();
      return;
    }
    if (!on_key(name)) r.skip();
    seen.push_back(std::move(name));
  }
}

void read_text(Reader& r, std::string& out) {
  if (auto s = r.read_string()) out = std::move(*s);
}

void read_optional_text(Reader& r, std::optional<std::string>& out) {
  if (r.peek() == Reader::Kind::Null) {
    r.skip();
    out.reset();
    return;
  }
  if (auto s = r.read_string()) out = std::move(*s);
}

// Plain digits only: "-0", "1.0" and "1e3" are not offsets, and neither is a
// value beyond 64 bits.
void read_offset(Reader& r, std::optional<std::uint64_t>& out) {
  if (r.peek() == Reader::Kind::Null) {
    r.skip();
    out.reset();
    return;
  }
  auto text = r.read_number_text();
  if (!text) return;
  std::uint64_t value = 0;
  const char* end = text->data() + text->size();
  auto [stop, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc{} || stop != end || text->front() == '-') {
    r.fail_here();
    return;
  }
  out = value;
}

template <class T, class OnElement>
void read_list(Reader& r, std::vector<T>& out, OnElement&& one) {
  if (!r.begin_array()) return;
  while (r.next_element()) {
    T item{};
    one(r, item);
    if (!r.ok()) return;
    out.push_back(std::move(item));
  }
}

void read_point(Reader& r, Point& p) {
  read_object(r, [&](const std::string& key) {
    if (key == "text") return read_text(r, p.text), true;
    if (key == "atMs") return read_offset(r, p.at_ms), true;
    return false;
  });
}

void read_action(Reader& r, ActionItem& a) {
  read_object(r, [&](const std::string& key) {
    if (key == "text") return read_text(r, a.text), true;
    if (key == "owner") return read_optional_text(r, a.owner), true;
    if (key == "due") return read_optional_text(r, a.due), true;
    if (key == "atMs") return read_offset(r, a.at_ms), true;
    return false;
  });
}

void read_chapter(Reader& r, Chapter& c) {
  read_object(r, [&](const std::string& key) {
    if (key == "title") return read_text(r, c.title), true;
    if (key == "startMs") return read_offset(r, c.start_ms), true;
    if (key == "summary") return read_text(r, c.summary), true;
    return false;
  });
}

void read_person(Reader& r, PersonNote& n) {
  read_object(r, [&](const std::string& key) {
    if (key == "name") return read_optional_text(r, n.name), true;
    if (key == "speakerKey") return read_optional_text(r, n.speaker_key), true;
    if (key == "fact") return read_text(r, n.fact), true;
    if (key == "kind") {
      if (auto s = r.read_string()) n.kind = fact_kind_from_text(*s);
      return true;
    }
    if (key == "atMs") return read_offset(r, n.at_ms), true;
    if (key == "named") {
      if (auto b = r.read_bool()) n.named = *b;
      return true;
    }
    return false;
  });
}

void read_brief(Reader& r, Brief& b) {
  read_object(r, [&](const std::string& key) {
    if (key == "title") return read_text(r, b.title), true;
    if (key == "format") return read_text(r, b.format), true;
    if (key == "tldr") return read_text(r, b.tldr), true;
    if (key == "keyPoints") return read_list(r, b.key_points, read_point), true;
    if (key == "decisions") return read_list(r, b.decisions, read_point), true;
    if (key == "actionItems") return read_list(r, b.action_items, read_action), true;
    if (key == "openQuestions") return read_list(r, b.open_questions, read_point), true;
    if (key == "chapters") return read_list(r, b.chapters, read_chapter), true;
    if (key == "people") return read_list(r, b.people, read_person), true;
    if (key == "topics") return read_list(r, b.topics, read_text), true;
    return false;
  });
}

}  // namespace

std::string_view to_text(FactKind kind) {
  switch (kind) {
    case FactKind::Commitment: return "commitment";
    case FactKind::Role: return "role";
    case FactKind::AboutSelf: break;
  }
  return "about_self";
}

FactKind fact_kind_from_text(std::string_view text) {
  if (text == "commitment") return FactKind::Commitment;
  if (text == "role") return FactKind::Role;
  return FactKind::AboutSelf;
}

nlohmann::ordered_json to_json_value(const Brief& brief) {
  Json out = Json::object();
  out["title"] = brief.title;
  out["format"] = brief.format;
  out["tldr"] = brief.tldr;
  out["keyPoints"] = points_value(brief.key_points);
  out["decisions"] = points_value(brief.decisions);
  out["actionItems"] = list_value(brief.action_items, action_value);
  out["openQuestions"] = points_value(brief.open_questions);
  out["chapters"] = list_value(brief.chapters, chapter_value);
  out["people"] = list_value(brief.people, person_value);
  out["topics"] = brief.topics;
  return out;
}

std::string to_json_text(const Brief& brief) {
  return to_json_value(brief).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

qarn_support::Result<Brief, ReadError> from_json_text(std::string_view text) {
  Reader r(text);
  Brief brief;
  read_brief(r, brief);
  r.finish();
  if (!r.ok()) return std::unexpected(ReadError{"The stored brief does not read at " + r.where() + "."});
  return brief;
}

}  // namespace qarn_agent::brain::schema
