#include "qarn_core/text/stored_text.hpp"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "qarn_core/text/unicode.hpp"

namespace qarn_core::stored_text {
namespace {

using nlohmann::json;

// "table.column" of every column the doors keep on one line.
constexpr std::array<std::string_view, 19> kOneLine = {
    "meetings.title",
    "meetings.format_label",
    "meetings.topics",
    "imported_speaker_labels.label",
    "imported_turns.speaker",
    "meeting_imports.attendees",
    "collections.name",
    "follow_ups.text",
    "follow_ups.external_ref",
    "follow_up_owner_names.name",
    "people.name",
    "people.role",
    "people.org",
    "person_facts.text",
    "speaker_evidence.person_name",
    "upcoming_meetings.title",
    "upcoming_meetings.attendees",
    "agent_actions.description",
    "agent_actions.ref",
};

std::string clean_text(std::string_view text, bool one_line) {
  return one_line ? clean_line(text) : clean_lines(text);
}

// Cleans every text inside, keys included; whether any changed.
bool clean_inside(json& value, bool one_line) {
  bool changed = false;
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    auto clean = clean_text(text, one_line);
    changed = clean != text;
    text = std::move(clean);
  } else if (value.is_array()) {
    for (auto& item : value) changed = clean_inside(item, one_line) || changed;
  } else if (value.is_object()) {
    json out = json::object();
    for (auto& [key, item] : value.items()) {
      changed = clean_inside(item, one_line) || changed;
      auto clean_key = clean_text(key, one_line);
      changed = changed || clean_key != key;
      out[clean_key] = std::move(item);
    }
    value = std::move(out);
  }
  return changed;
}

}  // namespace

bool one_line_column(std::string_view table, std::string_view column) {
  for (const auto where : kOneLine) {
    const auto dot = where.find('.');
    if (where.substr(0, dot) == table && where.substr(dot + 1) == column) return true;
  }
  return false;
}

std::string cleaned(std::string_view table, std::string_view column, std::string_view value) {
  const bool one_line = one_line_column(table, column);
  // A list or an object keeps its escapes: only the texts inside can hold
  // what the page would show.
  if (!value.empty() && (value.front() == '[' || value.front() == '{')) {
    auto parsed = json::parse(value, nullptr, false);
    if (!parsed.is_discarded()) {
      if (!clean_inside(parsed, one_line)) return std::string(value);
      return parsed.dump(-1, ' ', false, json::error_handler_t::replace);
    }
  }
  return clean_text(value, one_line);
}

}  // namespace qarn_core::stored_text
