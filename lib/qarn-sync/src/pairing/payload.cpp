// The pairing payload as it is read and written.
#include <fmt/core.h>

#include "qarn_sync/pairing.hpp"
#include "records/fields.hpp"

namespace qarn_sync::pairing {
namespace {
constexpr std::string_view kPayloadRecord = "pairing payload";
}

Result<Payload> read_payload(std::string_view text) {
  auto fields = QARN_TRY(records::read_fields(
      kPayloadRecord, text, {{"v"}, {"relay_url"}, {"device_id"}, {"device_token"}, {"sync_key"}}));
  Payload payload;
  payload.v = QARN_TRY(records::u32_of(kPayloadRecord, "v", fields[0]));
  payload.relay_url = QARN_TRY(records::text_of(kPayloadRecord, "relay_url", fields[1]));
  payload.device_id = QARN_TRY(records::text_of(kPayloadRecord, "device_id", fields[2]));
  payload.device_token = QARN_TRY(records::secret_of(kPayloadRecord, "device_token", fields[3]));
  payload.sync_key = QARN_TRY(records::secret_of(kPayloadRecord, "sync_key", fields[4]));
  return payload;
}

qarn_core::Secret write_payload(const Payload& payload) {
  std::string out;
  out.reserve(96 + payload.relay_url.size() + payload.device_id.size() + payload.device_token.text().size() * 2 +
              payload.sync_key.text().size());
  out += fmt::format("{{\"v\":{},\"relay_url\":", payload.v);
  records::append_json_string(out, payload.relay_url);
  out += ",\"device_id\":";
  records::append_json_string(out, payload.device_id);
  out += ",\"device_token\":";
  records::append_json_string(out, payload.device_token.text());
  out += ",\"sync_key\":";
  records::append_json_string(out, payload.sync_key.text());
  out += "}";
  return records::into_secret(out);
}

}  // namespace qarn_sync::pairing
