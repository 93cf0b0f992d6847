#include <gtest/gtest.h>

#include "qarn_agent/providers/http.hpp"

namespace qarn_agent::providers {
namespace providers_http_test {

using loop_api::ChatError;

TEST(ProviderAddress, CleanedOrRefused) {
  EXPECT_EQ(base("  https://llm.test/v1///  \n"), std::string("https://llm.test/v1"));
  EXPECT_EQ(base("http://127.0.0.1:8080"), std::string("http://127.0.0.1:8080"));
  const std::vector<std::pair<std::string_view, std::string_view>> refused = {
      {" HTTPS://llm.test/ ", "The API address HTTPS://llm.test must start with https:// or http://."},
      {"llm.test/v1/", "The API address llm.test/v1 must start with https:// or http://."},
      {"///", "The API address  must start with https:// or http://."},
      {"", "The API address  must start with https:// or http://."},
      {"http://", "The API address http: must start with https:// or http://."},
      {"https:///", "The API address https: must start with https:// or http://."},
  };
  for (auto [address, message] : refused) {
    EXPECT_EQ(base(address), std::unexpected(ChatError(ChatError::Kind::Request, std::string(message)))) << address;
  }
}

TEST(ProviderRefusal, DetailFromTheErrorMessageOrTheBodyWithTheKeyRedacted) {
  const std::string html = "<html>" + std::string(400, 'x') + "</html>";
  std::string umlauts;
  for (int i = 0; i < 301; ++i) umlauts += "ü";
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<std::string_view> key;
    std::string message;
  };
  const std::vector<Case> cases = {
      {401, R"({"error":{"message":"Invalid key sk-123 given"}})", "sk-123", "The API answered 401: Invalid key [redacted] given"},
      {401, R"({"error":{"message":"bad sk-123"}})", "", "The API answered 401: bad sk-123"},
      {401, R"({"error":{"message":"bad sk-123"}})", std::nullopt, "The API answered 401: bad sk-123"},
      {401, R"({"error":{"message":7}})", "k", R"(The API answered 401: {"error":{"message":7}})"},
      {400, R"({"error":"sk-1 sk-1"})", "sk-1", R"(The API answered 400: {"error":"[redacted] [redacted]"})"},
      {500, html, std::nullopt, "The API answered 500: " + html.substr(0, 300)},
      {503, umlauts, std::nullopt, "The API answered 503: " + umlauts.substr(0, 600)},
      {429, "", std::nullopt, "The API answered 429: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api_error(c.status, c.body, c.key), ChatError(ChatError::Kind::Api, c.message)) << c.body;
  }
}

TEST(ProviderKeyHeader, OnlyTextWithoutControlCharactersIsSent) {
  EXPECT_TRUE(is_header_text("sk-ant-\tkey"));
  EXPECT_TRUE(is_header_text("sk-\x80\xff"));
  EXPECT_TRUE(is_header_text(""));
  EXPECT_FALSE(is_header_text("sk\nkey"));
  EXPECT_FALSE(is_header_text("sk\rkey"));
  EXPECT_FALSE(is_header_text(std::string_view("sk\0key", 6)));
  EXPECT_FALSE(is_header_text("sk\x7fkey"));
}

}  // namespace providers_http_test
}  // namespace qarn_agent::providers
