// The account server's base address and which sign-in pages are its own.
#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "qarn_account/address.hpp"

namespace account_address_test {
namespace {

using namespace qarn_account;

std::string built_in() { return "https://" + std::string(account_host()); }

TEST(AccountBase, OnlyALoopbackOverrideIsTaken) {
  struct Case {
    std::optional<std::string> value;
    std::string base;
  };
  const std::vector<Case> cases = {
      {std::nullopt, built_in()},
      {"http://localhost:8080/", "http://localhost:8080"},
      {"  http://[::1]:9000//  ", "http://[::1]:9000"},
      {"https://127.0.0.1/accounts", "https://127.0.0.1/accounts"},
      {"HTTP://LOCALHOST:1", "HTTP://LOCALHOST:1"},
      {"https://accounts.example.com", built_in()},
      {"http://127.0.0.2:1", built_in()},
      {"ftp://localhost", built_in()},
      {"localhost:9000", built_in()},
      {"", built_in()},
      {"http://local\xff" "host", built_in()},
  };
  for (const auto& c : cases) {
    account_testing::AccountEnv env(std::string(kAccountsUrlEnv), c.value);
    EXPECT_EQ(base_url(), c.base) << c.value.value_or("(unset)");
  }
}

TEST(AccountBase, HostTestTakesSubdomainsAndIgnoresCase) {
  EXPECT_TRUE(host_is("https://Accounts.Example.COM/x", "accounts.example.com"));
  EXPECT_TRUE(host_is("https://eu.accounts.example.com", "accounts.example.com"));
  EXPECT_FALSE(host_is("https://evilaccounts.example.com", "accounts.example.com"));
  EXPECT_FALSE(host_is("mailto:someone", "accounts.example.com"));
}

TEST(AccountBase, PagesOfTheAccountHostOrUnderALoopbackBaseAreOurs) {
  const std::string host(account_host());
  struct Case {
    std::string page;
    std::string base;
    bool ours;
  };
  const std::vector<Case> cases = {
      {"https://" + host + "/device?user_code=X", built_in(), true},
      {"https://login." + host + "/device", built_in(), true},
      {"http://" + host + "/device", built_in(), false},
      {"https://elsewhere.example/device", built_in(), false},
      {"http://127.0.0.1:9/device/?user_code=A", "http://127.0.0.1:9", true},
      {"http://127.0.0.1:9", "http://127.0.0.1:9", false},
      {"http://127.0.0.1:99/device", "http://127.0.0.1:9", false},
      {"http://127.0.0.1:9/device", built_in(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_our_page(c.page, c.base), c.ours) << c.page << " with " << c.base;
}

}  // namespace
}  // namespace account_address_test
