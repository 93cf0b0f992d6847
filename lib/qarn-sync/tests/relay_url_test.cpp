// The address rule with golden results taken from a WHATWG URL parser.
#include <gtest/gtest.h>

#include "qarn_sync/transport.hpp"

namespace qarn_sync {
namespace {

TEST(RelayUrl, AcceptedAddressesComeBackInTheirNormalForm) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" https://Relay.EXAMPLE.com/Base/ ", "https://relay.example.com/Base"},
      {"https://relay.example.com", "https://relay.example.com"},
      {"https://relay.example.com:443/", "https://relay.example.com"},
      {"https://relay.example.com:0443/", "https://relay.example.com"},
      {"https://relay.example.com:8443/a/B//", "https://relay.example.com:8443/a/B"},
      {"HTTPS://Relay.Example.com/x/../y/", "https://relay.example.com/y"},
      {"https://relay.example.com/./sync/.", "https://relay.example.com/sync"},
      {"https://relay.example.com/a%20b/", "https://relay.example.com/a%20b"},
      {"https://[2001:DB8::1]/v", "https://[2001:db8::1]/v"},
      {"http://LOCALHOST:8080/", "http://localhost:8080"},
      {"http://127.0.0.1:1/", "http://127.0.0.1:1"},
      {"http://[::1]:9/", "http://[::1]:9"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]"},
      {"http://127.0.0.1:80", "http://127.0.0.1"},
  };
  for (const auto& [address, normal] : cases) {
    auto checked = check_relay_url(address);
    ASSERT_TRUE(checked) << address << ": " << checked.error().message();
    EXPECT_EQ(*checked, normal) << address;
  }
}

TEST(RelayUrl, EverythingElseIsRefusedWithOneSentence) {
  const std::string_view refused[] = {
      "http://192.168.1.5",
      "http://relay.example.com",
      "http://127.0.0.2/",
      "ftp://relay.example.com",
      "https://user@relay.example.com",
      "https://user:pw@relay.example.com",
      "https://relay.example.com/?x=1",
      "https://relay.example.com/#top",
      "relay.example.com",
      "https://",
      "",
      "https://relay example.com",
      "https://relay.example.com:99999",
      "https://127.1",
      "https://relay.example.com\\x",
      "https://re%6Cay.example.com",
      "file:///etc/passwd",
  };
  for (auto address : refused) {
    auto checked = check_relay_url(address);
    ASSERT_FALSE(checked) << address << " gave " << *checked;
    EXPECT_EQ(checked.error().kind(), SyncError::Kind::Config);
    EXPECT_EQ(checked.error().message(), "The sync server address must start with https://.") << address;
  }
}

}  // namespace
}  // namespace qarn_sync
