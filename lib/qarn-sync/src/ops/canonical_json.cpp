#include "ops/canonical_json.hpp"

#include <charconv>
#include <cmath>

#include <fmt/core.h>

#include "qarn_support/utf8.hpp"

namespace qarn_sync::ops {
namespace {

void write_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        } else {
          out += c;
        }
    }
  }
}

void write_float(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  // The shortest form that reads back to the same double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out += '"';
  if (qarn_support::is_valid_utf8(text)) {
    write_escaped(out, text);
  } else {
    write_escaped(out, qarn_support::lossy_utf8(text));
  }
  out += '"';
}

void write_canonical(std::string& out, const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::object: {
      // The object keeps its keys in a std::map, whose order is the byte order.
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        write_string(out, key);
        out += ':';
        write_canonical(out, member);
      }
      out += '}';
      return;
    }
    case Type::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        write_canonical(out, element);
      }
      out += ']';
      return;
    }
    case Type::string: write_string(out, value.get_ref<const std::string&>()); return;
    case Type::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Type::number_integer: out += fmt::format("{}", value.get<std::int64_t>()); return;
    case Type::number_unsigned: out += fmt::format("{}", value.get<std::uint64_t>()); return;
    case Type::number_float: write_float(out, value.get<double>()); return;
    default: out += "null"; return;
  }
}

}  // namespace qarn_sync::ops
