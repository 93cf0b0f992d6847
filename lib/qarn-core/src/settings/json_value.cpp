#include "settings/json_value.hpp"

#include <set>

namespace qarn_core::json_value {
namespace {

// nlohmann's messages start with "[json.exception.parse_error.101] "; the
// rest says what and where.
std::string without_exception_tag(std::string_view what) {
  if (what.starts_with("[json.exception.")) {
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

}  // namespace

Result<Json> parse_document(std::string_view text, bool refuse_duplicate_keys) {
  if (!refuse_duplicate_keys) return parse_document_refusing(text, nullptr);
  return parse_document_refusing(text, [](KeyPath, std::string_view) { return true; });
}

Result<Json> parse_document_refusing(std::string_view text,
                                     const std::function<bool(KeyPath where, std::string_view key)>& repeat_refused) {
  // One frame per open object or array: its name and, for an object, the
  // keys seen so far.
  struct Open {
    bool object = false;
    std::set<std::string> seen;
  };
  std::vector<Open> open;
  std::vector<std::string> names;  // names[i] names open[i]; the top one is ""
  std::string last_key;
  std::optional<std::string> duplicate;
  auto enter = [&](bool object) {
    names.push_back(!open.empty() && open.back().object ? last_key : (open.empty() ? "" : names.back()));
    open.push_back({.object = object, .seen = {}});
  };
  auto leave = [&] {
    open.pop_back();
    names.pop_back();
  };
  Json::parser_callback_t watch_keys = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: enter(true); break;
      case Json::parse_event_t::array_start: enter(false); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end: leave(); break;
      case Json::parse_event_t::key:
        last_key = parsed.get<std::string>();
        if (!open.back().seen.insert(last_key).second && !duplicate &&
            repeat_refused(KeyPath(names).subspan(1), last_key))
          duplicate = last_key;
        break;
      case Json::parse_event_t::value: break;
    }
    return true;
  };
  try {
    Json value = Json::parse(text, repeat_refused ? watch_keys : nullptr);
    if (duplicate) return fail(Error::json(fmt::format("duplicate key {}", qarn_core::quoted(*duplicate))));
    return value;
  } catch (const Json::exception& e) {
    return fail(Error::json(without_exception_tag(e.what())));
  }
}

Result<std::string> dump(const Json& value, int indent) {
  try {
    return value.dump(indent, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception& e) {
    return fail(Error::json(without_exception_tag(e.what())));
  }
}

Error wrong_type(std::string_view where, std::string_view expected, const Json& got) {
  return Error::json(fmt::format("{}: expected {}, found {}", where, expected, got.type_name()));
}

Error missing_key(std::string_view where, std::string_view key) {
  return Error::json(fmt::format("{}: missing key {}", where, qarn_core::quoted(key)));
}

Result<std::string> read_string(const Json& value, std::string_view where) {
  if (!value.is_string()) return fail(wrong_type(where, "a string", value));
  return value.get<std::string>();
}

Result<std::optional<std::string>> read_optional_string(const Json& value, std::string_view where) {
  if (value.is_null()) return std::optional<std::string>();
  if (!value.is_string()) return fail(wrong_type(where, "a string or null", value));
  return std::optional<std::string>(value.get<std::string>());
}

Result<bool> read_bool(const Json& value, std::string_view where) {
  if (!value.is_boolean()) return fail(wrong_type(where, "true or false", value));
  return value.get<bool>();
}

Result<std::vector<std::string>> read_string_array(const Json& value, std::string_view where) {
  if (!value.is_array()) return fail(wrong_type(where, "an array of strings", value));
  std::vector<std::string> out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto& item = value[i];
    if (!item.is_string()) return fail(wrong_type(fmt::format("{}[{}]", where, i), "a string", item));
    out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace qarn_core::json_value
