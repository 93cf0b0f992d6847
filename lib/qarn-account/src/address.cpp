#include "qarn_account/address.hpp"

#include <cstdlib>
#include <optional>

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

#ifndef QARN_ACCOUNT_HOST
#error "QARN_ACCOUNT_HOST must name the account server's host"
#endif

namespace qarn_account {
namespace {

struct ParsedAddress {
  std::string scheme;
  std::string host;  // lower-cased, IPv6 in brackets
};

std::optional<ParsedAddress> parse_address(std::string_view address) {
  auto parsed = boost::urls::parse_absolute_uri(address);
  if (!parsed || !parsed->has_authority()) return std::nullopt;
  boost::urls::url url(*parsed);
  url.normalize_scheme();
  url.normalize_authority();
  return ParsedAddress{std::string(url.scheme()), qarn_support::ascii_lower(url.encoded_host().decode())};
}

}  // namespace

std::string_view account_host() { return QARN_ACCOUNT_HOST; }

std::string base_url() {
  const std::string built_in = "https://" + std::string(account_host());
  const char* raw = std::getenv(kAccountsUrlEnv.data());
  if (raw == nullptr || !qarn_support::is_valid_utf8(raw)) return built_in;
  std::string value(qarn_support::trim(raw));
  if (!is_loopback(value)) return built_in;
  while (value.ends_with('/')) value.pop_back();
  return value;
}

bool is_loopback(std::string_view address) {
  const auto parsed = parse_address(address);
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https")) return false;
  return parsed->host == "localhost" || parsed->host == "127.0.0.1" || parsed->host == "[::1]";
}

bool host_is(std::string_view address, std::string_view host) {
  const auto parsed = parse_address(address);
  if (!parsed || parsed->host.empty()) return false;
  const std::string wanted = qarn_support::ascii_lower(host);
  return parsed->host == wanted || parsed->host.ends_with("." + wanted);
}

bool is_our_page(std::string_view page, std::string_view base) {
  if (const auto parsed = parse_address(page); parsed && parsed->scheme == "https" && host_is(page, account_host()))
    return true;
  if (is_loopback(base)) return page.starts_with(std::string(base) + "/");
  return false;
}

}  // namespace qarn_account
