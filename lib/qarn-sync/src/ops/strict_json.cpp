#include "ops/strict_json.hpp"

#include <charconv>

#include <fmt/core.h>

#include "qarn_support/utf8.hpp"

namespace qarn_sync::ops {

using Kind = qarn_import::json::Reader::Kind;

StrictJson::StrictJson(std::string_view what, std::string_view text) : what_(what), reader_(text) {
  // The reader passes raw bytes through; an op is UTF-8 from end to end.
  if (!qarn_support::is_valid_utf8(text)) fail("text that is not UTF-8");
}

void StrictJson::fail(std::string why) {
  if (why_.empty() && reader_.ok()) why_ = std::move(why);
  reader_.fail_here();
}

std::optional<std::string> StrictJson::read_string(std::string_view key) {
  if (reader_.peek() != Kind::String) return refuse(fmt::format("\"{}\" that is not a string", key));
  return reader_.read_string();
}

std::optional<nlohmann::json> StrictJson::read_number() {
  auto token = reader_.read_number_text();
  if (!token) return std::nullopt;
  const char* first = token->data();
  const char* last = first + token->size();
  if (token->find_first_of(".eE") == std::string_view::npos) {
    std::int64_t signed_value = 0;
    if (std::from_chars(first, last, signed_value).ec == std::errc{}) return nlohmann::json(signed_value);
    std::uint64_t unsigned_value = 0;
    if (std::from_chars(first, last, unsigned_value).ec == std::errc{}) return nlohmann::json(unsigned_value);
  }
  double value = 0;
  if (std::from_chars(first, last, value).ec != std::errc{}) return refuse("a number out of range");
  return nlohmann::json(value);
}

std::optional<nlohmann::json> StrictJson::read_value() {
  switch (reader_.peek()) {
    case Kind::Object: {
      reader_.begin_object();
      auto object = nlohmann::json::object();
      while (auto key = reader_.next_key()) {
        std::string name(*key);
        if (object.contains(name)) return refuse(fmt::format("repeated key \"{}\"", name));
        auto member = read_value();
        if (!member) return std::nullopt;
        object.emplace(std::move(name), std::move(*member));
      }
      if (!reader_.ok()) return std::nullopt;
      return object;
    }
    case Kind::Array: {
      reader_.begin_array();
      auto array = nlohmann::json::array();
      while (reader_.next_element()) {
        auto element = read_value();
        if (!element) return std::nullopt;
        array.push_back(std::move(*element));
      }
      if (!reader_.ok()) return std::nullopt;
      return array;
    }
    case Kind::String: {
      auto text = reader_.read_string();
      if (!text) return std::nullopt;
      return nlohmann::json(std::move(*text));
    }
    case Kind::Number: return read_number();
    case Kind::Bool: {
      auto flag = reader_.read_bool();
      if (!flag) return std::nullopt;
      return nlohmann::json(*flag);
    }
    case Kind::Null:
      reader_.skip();
      if (!reader_.ok()) return std::nullopt;
      return nlohmann::json(nullptr);
    default: return refuse("no JSON value");
  }
}

Result<void> StrictJson::finish() {
  reader_.finish();
  if (reader_.ok()) return {};
  const std::string why = why_.empty() ? "text that is not JSON" : why_;
  return std::unexpected(qarn_core::Error::json(fmt::format("{}: {} at {}", what_, why, reader_.where())));
}

}  // namespace qarn_sync::ops
