// One request's arguments as a command body reads them. The page sends one
// JSON object; each reader takes its key and refuses a missing required
// argument or a value of the wrong type with the framework's text, which
// names the command and the key.
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "bridge/json_dump.hpp"
#include "corvane/bridge/bridge.hpp"
#include "corvane/shell/backend_start.hpp"

namespace corvane::commands {

using nlohmann::json;

struct Call::Args {
  json object;  // an object; anything else reads as an empty one
  // The arguments whose value holds an object with a key given twice.
  std::set<std::string, std::less<>> repeated_keys;
};

namespace {

// Builds the arguments like the plain parser, which keeps the last of two
// equal keys without a word, and notes which argument held a repeated key
// inside it so that a record reader can refuse it.
class ArgsBuilder final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
  bool string(string_t& value) override { return put(json(std::move(value))); }
  bool binary(binary_t& value) override { return put(json::binary(std::move(value))); }

  bool start_object(std::size_t) override {
    open_.push_back({place(json::object()), {}});
    return true;
  }
  bool key(string_t& key) override {
    if (!open_.back().keys.insert(key).second && open_.size() > 1) repeated_.insert(argument_);
    if (open_.size() == 1) argument_ = key;
    key_ = std::move(key);
    return true;
  }
  bool end_object() override {
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    open_.push_back({place(json::array()), {}});
    return true;
  }
  bool end_array() override {
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  json root;
  std::set<std::string, std::less<>> repeated_;

 private:
  struct Open {
    json* value;
    std::set<std::string> keys;
  };

  bool put(json value) {
    place(std::move(value));
    return true;
  }
  // Where the next value goes: the root, the open array's end or the open
  // object's current key. Only the innermost open value changes while it is
  // open, so the pointers held for the outer ones stay valid.
  json* place(json value) {
    if (open_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& parent = *open_.back().value;
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }

  std::vector<Open> open_;
  std::string key_;
  std::string argument_;
};

template <class T, class Check>
qarn_support::Result<std::optional<T>, std::string> read_optional(const json& object, std::string_view command,
                                                                  std::string_view key, std::string_view kind,
                                                                  Check is_kind) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>();
  if (!is_kind(*it))
    return std::unexpected(
        fmt::format("invalid args `{}` for command `{}`: invalid type, expected {}", key, command, kind));
  return std::optional<T>(it->template get<T>());
}

// Why a required argument that is missing or null is refused.
std::string absent_text(const json& object, std::string_view command, std::string_view key, std::string_view kind) {
  if (!object.contains(key))
    return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key, command, command,
                       key);
  return fmt::format("invalid args `{}` for command `{}`: invalid type: null, expected {}", key, command, kind);
}

template <class T, class Check>
qarn_support::Result<T, std::string> read_required(const json& object, std::string_view command,
                                                   std::string_view key, std::string_view kind, Check is_kind) {
  if (!object.contains(key) || object.at(key).is_null())
    return std::unexpected(absent_text(object, command, key, kind));
  auto value = read_optional<T>(object, command, key, kind, is_kind);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::move(**value);
}

bool is_string(const json& v) { return v.is_string(); }
bool is_strings(const json& v) {
  return v.is_array() && std::ranges::all_of(v, [](const json& item) { return item.is_string(); });
}
bool is_boolean(const json& v) { return v.is_boolean(); }
// A whole number of the signed 64-bit range; a larger one is refused rather
// than wrapped.
bool is_integer(const json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= std::uint64_t(INT64_MAX);
  return v.is_number_integer();
}

// A whole number that is not negative; -1 and 1.5 are refused.
bool is_unsigned(const json& v) {
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}
bool is_number(const json& v) { return v.is_number(); }

}  // namespace

Call::Call(App& app, std::string_view command, std::string_view args_json) : app_(&app), command_(command) {
  auto args = std::make_shared<Args>();
  ArgsBuilder builder;
  if (json::sax_parse(args_json, &builder) && builder.root.is_object()) {
    args->object = std::move(builder.root);
    args->repeated_keys = std::move(builder.repeated_);
  }
  args_ = std::move(args);
}

std::string Call::state_missing() const { return backend_start::service_missing(*app_); }

std::string Call::absent(std::string_view key, std::string_view kind) const {
  return absent_text(args_->object, command_, key, kind);
}

std::string Call::refusal(std::string_view key, std::string_view why) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, why);
}

qarn_support::Result<std::string, std::string> Call::string_arg(std::string_view key) const {
  return read_required<std::string>(args_->object, command_, key, "a string", is_string);
}

qarn_support::Result<bool, std::string> Call::bool_arg(std::string_view key) const {
  return read_required<bool>(args_->object, command_, key, "a boolean", is_boolean);
}

qarn_support::Result<std::int64_t, std::string> Call::int_arg(std::string_view key) const {
  return read_required<std::int64_t>(args_->object, command_, key, "an integer", is_integer);
}

qarn_support::Result<std::uint64_t, std::string> Call::uint_arg(std::string_view key) const {
  return read_required<std::uint64_t>(args_->object, command_, key, "an unsigned integer", is_unsigned);
}

qarn_support::Result<std::vector<std::string>, std::string> Call::strings_arg(std::string_view key) const {
  return read_required<std::vector<std::string>>(args_->object, command_, key, "a sequence of strings", is_strings);
}

qarn_support::Result<std::string, std::string> Call::json_arg(std::string_view key) const {
  auto it = args_->object.find(key);
  if (it == args_->object.end())
    return std::unexpected(fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                                       command_, command_, key));
  return dump_replacing(*it);
}

qarn_support::Result<std::optional<std::string>, std::string> Call::optional_string_arg(std::string_view key) const {
  return read_optional<std::string>(args_->object, command_, key, "a string", is_string);
}

qarn_support::Result<std::optional<bool>, std::string> Call::optional_bool_arg(std::string_view key) const {
  return read_optional<bool>(args_->object, command_, key, "a boolean", is_boolean);
}

qarn_support::Result<std::optional<std::int64_t>, std::string> Call::optional_int_arg(std::string_view key) const {
  return read_optional<std::int64_t>(args_->object, command_, key, "an integer", is_integer);
}

qarn_support::Result<std::optional<double>, std::string> Call::optional_number_arg(std::string_view key) const {
  return read_optional<double>(args_->object, command_, key, "a number", is_number);
}

qarn_support::Result<std::optional<std::vector<std::string>>, std::string> Call::optional_strings_arg(
    std::string_view key) const {
  return read_optional<std::vector<std::string>>(args_->object, command_, key, "a sequence of strings", is_strings);
}

qarn_support::Result<std::optional<std::string>, std::string> Call::record_text(std::string_view key) const {
  auto it = args_->object.find(key);
  if (it == args_->object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_object() && !it->is_array()) return std::unexpected(refusal(key, "invalid type, expected a record"));
  if (args_->repeated_keys.contains(key)) return std::unexpected(refusal(key, "a key is given twice"));
  return std::optional<std::string>(dump_replacing(*it));
}

}  // namespace corvane::commands
