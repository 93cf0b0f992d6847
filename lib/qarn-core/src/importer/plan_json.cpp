// Writing the import plan and reading the user's overrides. nlohmann's
// ordered object keeps keys in the order they are set, which is the order
// the front end and the tests read.
#include "qarn_core/importer/plan_json.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace qarn_core::importer::pair {
namespace {

using json = nlohmann::ordered_json;

template <class T>
json or_null(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

json path_json(const std::filesystem::path& path) { return path.string(); }

json paths_json(const std::vector<std::filesystem::path>& paths) {
  json out = json::array();
  for (const auto& path : paths) out.push_back(path_json(path));
  return out;
}

json segment_json(const std::optional<Segment>& segment) {
  if (!segment) return nullptr;
  return json::array({segment->first, segment->second});
}

json started_json(const std::optional<Started>& started) {
  if (!started) return nullptr;
  json out = json::object();
  out["precision"] = precision_name(started->precision);
  out["utcMs"] = or_null(started->utc_ms);
  out["local"] = or_null(started->local);
  out["date"] = started->date;
  return out;
}

json meeting_json(const PlannedMeeting& m) {
  json out = json::object();
  out["key"] = m.key;
  out["title"] = m.title;
  out["started"] = started_json(m.started);
  out["durationMs"] = or_null(m.duration_ms);
  out["note"] = or_null(m.note);
  out["transcript"] = or_null(m.transcript);
  out["recording"] = or_null(m.recording);
  out["audioItems"] = m.audio_items;
  out["audio"] = paths_json(m.audio);
  out["segment"] = segment_json(m.segment);
  out["kind"] = kind_name(m.kind);
  out["receipt"] = m.receipt;
  out["paired"] = m.paired;
  return out;
}

json item_json(const PlanItem& item) {
  json out = json::object();
  out["id"] = item.id;
  out["path"] = path_json(item.path);
  out["source"] = item.source ? path_json(*item.source) : json(nullptr);
  out["role"] = role_name(item.role);
  out["format"] = item.format ? json(qarn_import::format_name(*item.format)) : json(nullptr);
  out["title"] = or_null(item.title);
  out["when"] = started_json(item.when);
  out["durationMs"] = or_null(item.duration_ms);
  out["lastTurnEndMs"] = or_null(item.last_turn_end_ms);
  out["turns"] = item.turns;
  out["segment"] = segment_json(item.segment);
  out["pellam"] = item.pellam;
  out["hasTranscript"] = item.has_transcript;
  out["audio"] = paths_json(item.audio);
  out["problem"] = or_null(item.problem);
  return out;
}

json conflict_json(const Conflict& c) {
  json out = json::object();
  out["reason"] = conflict_name(c.reason);
  out["claimed"] = c.claimed;
  out["chosen"] = c.chosen;
  out["itemIds"] = c.item_ids;
  return out;
}

json skipped_json(const Skipped& s) {
  json out = json::object();
  out["itemId"] = s.item_id;
  out["reason"] = skip_name(s.reason);
  out["sameAs"] = or_null(s.same_as);
  return out;
}

template <class T, class F>
json list_json(const std::vector<T>& values, F write) {
  json out = json::array();
  for (const auto& value : values) out.push_back(write(value));
  return out;
}

std::optional<Override::Op> op_named(std::string_view name) {
  if (name == "move") return Override::Op::Move;
  if (name == "skip") return Override::Op::Skip;
  if (name == "unskip") return Override::Op::Unskip;
  return std::nullopt;
}

qarn_support::Result<Override, std::string> override_of(const json& element) {
  if (!element.is_object()) return std::unexpected(std::string("it is not an object"));
  const auto op = element.find("op");
  if (op == element.end()) return std::unexpected(std::string("it has no \"op\""));
  const auto kind = op->is_string() ? op_named(op->get_ref<const std::string&>()) : std::nullopt;
  if (!kind) return std::unexpected(fmt::format("unknown op {}", op->dump(-1, ' ', false, json::error_handler_t::replace)));
  Override out;
  out.op = *kind;
  const auto id = element.find("itemId");
  if (id == element.end()) return std::unexpected(std::string("it has no \"itemId\""));
  if (!id->is_string()) return std::unexpected(std::string("\"itemId\" is not text"));
  out.item_id = id->get<std::string>();
  if (out.op != Override::Op::Move) return out;
  const auto to = element.find("toKey");
  if (to == element.end() || to->is_null()) return out;
  if (!to->is_string()) return std::unexpected(std::string("\"toKey\" is neither text nor null"));
  out.to_key = to->get<std::string>();
  return out;
}

}  // namespace

std::string plan_json(const ImportPlan& plan) {
  json out = json::object();
  out["groups"] = list_json(plan.groups, meeting_json);
  out["unpaired"] = plan.unpaired;
  out["conflicts"] = list_json(plan.conflicts, conflict_json);
  out["skipped"] = list_json(plan.skipped, skipped_json);
  out["items"] = list_json(plan.items, item_json);
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

qarn_support::Result<std::vector<Override>, std::string> read_overrides(std::string_view json_text) {
  // The plain parser keeps the last of two equal keys; the callback watches
  // each open object's keys so a repeated one refuses the list instead.
  std::vector<std::set<std::string>> open_keys;
  std::optional<std::string> repeated;
  const json::parser_callback_t watch = [&](int, json::parse_event_t event, json& value) {
    if (event == json::parse_event_t::object_start) open_keys.emplace_back();
    if (event == json::parse_event_t::object_end) open_keys.pop_back();
    if (event == json::parse_event_t::key && !open_keys.back().insert(value.get<std::string>()).second && !repeated)
      repeated = value.get<std::string>();
    return true;
  };
  const json list = json::parse(json_text.begin(), json_text.end(), watch, false);
  if (list.is_discarded()) return std::unexpected(std::string("the overrides are not valid JSON"));
  if (repeated) return std::unexpected(fmt::format("the overrides name the key \"{}\" twice", *repeated));
  if (!list.is_array()) return std::unexpected(std::string("the overrides are not a list"));
  std::vector<Override> overrides;
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto read = override_of(list[i]);
    if (!read) return std::unexpected(fmt::format("override {} is refused: {}", i + 1, read.error()));
    overrides.push_back(std::move(*read));
  }
  return overrides;
}

}  // namespace qarn_core::importer::pair
