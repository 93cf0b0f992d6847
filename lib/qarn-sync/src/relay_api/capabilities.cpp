// What a relay offers, read member by member: a member missing or of the
// wrong type takes its default, a value out of bounds the nearest bound.
#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "qarn_sync/relay_api.hpp"
#include "relay_api/json_read.hpp"

namespace qarn_sync {
namespace {

bool capability_flag(const nlohmann::json& reply, const char* name, bool otherwise) {
  const auto* v = relay_json::member(reply, name);
  return v != nullptr && v->is_boolean() ? v->get<bool>() : otherwise;
}

std::uint64_t capability_count(const nlohmann::json& reply, const char* name, std::uint64_t otherwise) {
  const auto* v = relay_json::member(reply, name);
  if (v == nullptr) return otherwise;
  return relay_json::unsigned_whole(*v).value_or(otherwise);
}

}  // namespace

Capabilities Capabilities::read(const nlohmann::json& reply) {
  Capabilities c;
  const std::uint64_t version = capability_count(reply, "version", c.version);
  if (version <= std::numeric_limits<std::uint32_t>::max()) c.version = static_cast<std::uint32_t>(version);
  c.blobs = capability_flag(reply, "blobs", c.blobs);
  c.invites = capability_flag(reply, "invites", c.invites);
  c.long_poll = capability_flag(reply, "long_poll", c.long_poll);
  c.max_blob_bytes = capability_count(reply, "max_blob_bytes", c.max_blob_bytes);
  c.poll_hint_s = std::clamp<std::uint64_t>(capability_count(reply, "poll_hint_s", c.poll_hint_s), 5, 3600);
  c.push_hint_bytes =
      std::clamp<std::uint64_t>(capability_count(reply, "push_hint_bytes", c.push_hint_bytes), 65'536, 3'145'728);
  c.max_push_ops = std::clamp<std::uint64_t>(capability_count(reply, "max_push_ops", c.max_push_ops), 1, 100);
  c.max_part_bytes =
      std::clamp<std::uint64_t>(capability_count(reply, "max_part_bytes", c.max_part_bytes), 65'536, 8'389'632);
  return c;
}

Capabilities Capabilities::self_hosted_default() {
  Capabilities c;
  c.version = 1;
  return c;
}

}  // namespace qarn_sync
