// The chat transport for servers that speak the OpenAI chat-completions
// format: the OpenAI API, other hosted providers and model servers on the
// user's own computer. One POST to "{base}/chat/completions" per call; the
// first choice of the answer is read.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "qarn_agent/loop_api/chat.hpp"
#include "qarn_agent/providers/http.hpp"
#include "qarn_core/keys/seal.hpp"

namespace qarn_agent::providers::openai_compat {

class OpenAiCompatTransport final : public loop_api::ChatTransport {
 public:
  // Without a key no Authorization header is sent (local servers need none).
  static loop_api::ChatResult<std::shared_ptr<const OpenAiCompatTransport>> make(
      std::string_view base_address, std::optional<qarn_core::Secret> key, HttpLimits limits = {});

  // The transport must outlive the call (callers hold a shared handle).
  boost::asio::awaitable<loop_api::ChatResult<loop_api::ChatResponse>> send(
      loop_api::ChatRequest request) const override;

  OpenAiCompatTransport(std::shared_ptr<const HttpClient> client, std::string endpoint,
                        std::optional<qarn_core::Secret> key)
      : client_(std::move(client)), endpoint_(std::move(endpoint)), key_(std::move(key)) {}

 private:
  std::shared_ptr<const HttpClient> client_;
  std::string endpoint_;
  std::optional<qarn_core::Secret> key_;
};

// The request body, keys in ascending order.
nlohmann::json request_body(const loop_api::ChatRequest& request);
// The first choice's message and finish reason.
loop_api::ChatResult<loop_api::ChatResponse> parse_response(const nlohmann::json& answer);

}  // namespace qarn_agent::providers::openai_compat
