// The op's JSON form, written and read.
#include <algorithm>

#include <fmt/core.h>

#include "ops/canonical_json.hpp"
#include "ops/strict_json.hpp"
#include "qarn_sync/ops.hpp"

namespace qarn_sync {
namespace {

constexpr std::string_view kValueKind = "value";
constexpr std::string_view kTombstoneKind = "tombstone";

void append_body(std::string& out, const Body& body) {
  if (const auto* data = body.data()) {
    out += R"({"kind":"value","data":)";
    ops::write_canonical(out, *data);
    out += '}';
  } else {
    out += R"({"kind":"tombstone"})";
  }
}

// Reads a body object at the reader's place: "kind" and "data" in either
// order, other keys skipped, neither repeated.
std::optional<Body> read_body_at(ops::StrictJson& json) {
  auto& reader = json.reader();
  if (!reader.begin_object()) return json.refuse("a body that is not an object");
  std::optional<std::string> kind;
  std::optional<nlohmann::json> data;
  while (auto key = reader.next_key()) {
    if (*key == "kind") {
      if (kind) return json.refuse("repeated key \"kind\"");
      kind = json.read_string("kind");
    } else if (*key == "data") {
      if (data) return json.refuse("repeated key \"data\"");
      data = json.read_value();
    } else {
      reader.skip();
    }
    if (!json.ok()) return std::nullopt;
  }
  if (!json.ok()) return std::nullopt;
  if (!kind) return json.refuse("a body without \"kind\"");
  if (*kind == kValueKind) {
    if (!data) return json.refuse("a value body without \"data\"");
    return Body::value(std::move(*data));
  }
  if (*kind == kTombstoneKind) {
    if (data && !data->is_null()) return json.refuse("a tombstone with \"data\"");
    return Body::tombstone();
  }
  return json.refuse(fmt::format("a body of unknown kind \"{}\"", *kind));
}

}  // namespace

std::string write_body(const Body& body) {
  std::string out;
  append_body(out, body);
  return out;
}

std::string write_op(const Op& op) {
  std::string out = R"({"op_id":)";
  ops::write_string(out, op.op_id);
  out += R"(,"hlc":)";
  ops::write_string(out, op.hlc.encode());
  out += R"(,"entity":)";
  ops::write_string(out, as_str(op.entity));
  out += R"(,"entity_id":)";
  ops::write_string(out, op.entity_id);
  out += R"(,"body":)";
  append_body(out, op.body);
  out += '}';
  return out;
}

Result<Body> read_body(std::string_view text) {
  ops::StrictJson json("op body", text);
  auto body = read_body_at(json);
  QARN_CHECK(json.finish());
  return std::move(*body);
}

Result<Op> read_op(std::string_view text) {
  ops::StrictJson json("op", text);
  auto& reader = json.reader();
  static constexpr std::string_view kKeys[] = {"op_id", "hlc", "entity", "entity_id", "body"};
  bool seen[std::size(kKeys)] = {};
  Op op;
  if (!reader.begin_object()) json.fail("an op that is not an object");
  while (auto key = reader.next_key()) {
    const auto* known = std::find(std::begin(kKeys), std::end(kKeys), *key);
    if (known == std::end(kKeys)) {
      reader.skip();
      continue;
    }
    const auto index = static_cast<std::size_t>(known - std::begin(kKeys));
    if (seen[index]) {
      json.fail(fmt::format("repeated key \"{}\"", *known));
      break;
    }
    seen[index] = true;
    switch (index) {
      case 0: op.op_id = json.read_string(*known).value_or(""); break;
      case 1: {
        // A clock is a string holding its text form; anything else is no clock.
        std::optional<Hlc> hlc;
        if (reader.peek() == qarn_import::json::Reader::Kind::String) {
          if (auto text = reader.read_string()) {
            if (auto parsed = Hlc::parse(*text)) hlc = std::move(*parsed);
          }
        }
        if (hlc) {
          op.hlc = std::move(*hlc);
        } else {
          json.fail(std::string(kNotAClock));
        }
        break;
      }
      case 2:
        if (auto name = json.read_string(*known)) {
          if (auto kind = entity_kind_from_name(*name)) {
            op.entity = *kind;
          } else {
            json.fail(fmt::format("an unknown entity \"{}\"", *name));
          }
        }
        break;
      case 3: op.entity_id = json.read_string(*known).value_or(""); break;
      case 4:
        if (auto body = read_body_at(json)) op.body = std::move(*body);
        break;
    }
    if (!json.ok()) break;
  }
  for (std::size_t i = 0; json.ok() && i < std::size(kKeys); ++i)
    if (!seen[i]) json.fail(fmt::format("a missing key \"{}\"", kKeys[i]));
  QARN_CHECK(json.finish());
  return op;
}

Result<Op> op_from_outbox_row(std::string op_id, std::string_view hlc, std::string_view entity, std::string entity_id,
                              std::string_view body) {
  auto kind = entity_kind_from_name(entity);
  if (!kind) return std::unexpected(SyncError::protocol("an outbox op has an unknown kind"));
  auto read = read_body(body);
  if (!read) return std::unexpected(SyncError::protocol("an outbox op body is damaged"));
  auto clock = QARN_TRY(Hlc::parse(hlc));
  return Op{std::move(op_id), std::move(clock), *kind, std::move(entity_id), std::move(*read)};
}

}  // namespace qarn_sync
