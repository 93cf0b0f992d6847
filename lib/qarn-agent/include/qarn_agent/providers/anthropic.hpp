// The chat transport for the Anthropic Messages API: one POST to
// "{base}/v1/messages" per call, with the key in "x-api-key".
#pragma once

#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_agent/providers/http.hpp"
#include "qarn_core/keys/seal.hpp"

namespace qarn_agent::providers::anthropic {

class AnthropicTransport final : public loop_api::ChatTransport {
 public:
  // The key is wiped when making fails, like every `Secret` that goes.
  static loop_api::ChatResult<std::shared_ptr<const AnthropicTransport>> make(std::string_view base_address,
                                                                              qarn_core::Secret key,
                                                                              HttpLimits limits = {});

  // The transport must outlive the call (callers hold a shared handle).
  boost::asio::awaitable<loop_api::ChatResult<loop_api::ChatResponse>> send(
      loop_api::ChatRequest request) const override;

  AnthropicTransport(std::shared_ptr<const HttpClient> client, std::string endpoint, qarn_core::Secret key)
      : client_(std::move(client)), endpoint_(std::move(endpoint)), key_(std::move(key)) {}

 private:
  std::shared_ptr<const HttpClient> client_;
  std::string endpoint_;
  qarn_core::Secret key_;
};

// The request body, keys in ascending order.
nlohmann::json request_body(const loop_api::ChatRequest& request);
// The answer's content blocks and stop reason.
loop_api::ChatResult<loop_api::ChatResponse> parse_response(const nlohmann::json& answer);

}  // namespace qarn_agent::providers::anthropic
