// Where the account server is, and which sign-in pages are its own. The
// base address is the built-in one unless ORVEK_ACCOUNTS_URL names a server
// on this computer (a test's or a developer's); any other value is ignored,
// so the variable can never send a sign-in to a foreign host.
#pragma once

#include <string>
#include <string_view>

namespace qarn_account {

inline constexpr std::string_view kAccountsUrlEnv = "ORVEK_ACCOUNTS_URL";

// The account server's host name, a build setting (QARN_ACCOUNT_HOST).
std::string_view account_host();

// Read from the environment each call; without a trailing "/".
std::string base_url();

// An absolute http or https address whose host is exactly "localhost",
// "127.0.0.1" or "[::1]" after the URL parser's normalisation.
bool is_loopback(std::string_view address);

// The address's host is `host` or a subdomain of it, ignoring ASCII case.
bool host_is(std::string_view address, std::string_view host);

// Whether a sign-in page the server named may be opened in the browser:
// https on the account host, or, with a loopback base, a page under it.
bool is_our_page(std::string_view page, std::string_view base);

}  // namespace qarn_account
