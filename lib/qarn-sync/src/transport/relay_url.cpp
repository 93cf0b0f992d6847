// The sync server address as the user typed it, checked and written in one
// normal form, so that the same server saved twice compares equal. Parsing
// follows the WHATWG URL Standard where the two agree with RFC 3986 (scheme
// and host lower-cased, default ports dropped, dot segments removed, IPv6
// compressed); an address that only a WHATWG parser would repair (a space or
// a backslash in it, a host given as a bare number) is refused instead.
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <charconv>

#include "qarn_support/text.hpp"
#include "qarn_sync/transport.hpp"

namespace qarn_sync {
namespace {

SyncError not_https() { return SyncError::config(std::string(kNotHttps)); }

// WHATWG trims C0 controls and spaces, nothing else.
std::string_view trim_controls(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  return text;
}

// A host name of letters, digits, "-" and "." whose last label is not a
// number: WHATWG reads "127.1" or "0x7f.1" as an IPv4 address, RFC 3986 as
// a name, so such a host would mean different servers to different readers.
bool plain_host_name(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  std::string_view last = host;
  if (last.ends_with('.')) last.remove_suffix(1);
  last = last.substr(last.rfind('.') == std::string_view::npos ? 0 : last.rfind('.') + 1);
  return !(last.empty() || (last[0] >= '0' && last[0] <= '9'));
}

}  // namespace

Result<std::string> check_relay_url(std::string_view address) {
  const std::string_view text = trim_controls(address);
  auto parsed = boost::urls::parse_absolute_uri(boost::core::string_view(text.data(), text.size()));
  if (!parsed) return std::unexpected(not_https());
  boost::urls::url url = *parsed;
  if (url.has_userinfo() || url.has_query() || url.has_fragment() || !url.has_authority())
    return std::unexpected(not_https());

  const std::string scheme = qarn_support::ascii_lower(std::string_view(url.scheme()));
  std::string host;
  switch (url.host_type()) {
    case boost::urls::host_type::name:
      host = qarn_support::ascii_lower(std::string_view(url.encoded_host()));
      if (!plain_host_name(host)) return std::unexpected(not_https());
      break;
    case boost::urls::host_type::ipv4:
      host = url.host_ipv4_address().to_string();
      break;
    case boost::urls::host_type::ipv6:
      host = "[" + url.host_ipv6_address().to_string() + "]";
      break;
    default:
      return std::unexpected(not_https());
  }
  const bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
  if (!(scheme == "https" || (scheme == "http" && loopback))) return std::unexpected(not_https());

  std::string port;
  if (url.has_port() && !url.port().empty()) {
    const std::string_view digits(url.port());
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535) return std::unexpected(not_https());
    const unsigned usual = scheme == "https" ? 443 : 80;
    if (value != usual) port = ":" + std::to_string(value);
  }

  url.normalize_path();
  std::string path(url.encoded_path());
  while (path.ends_with('/')) path.pop_back();
  return scheme + "://" + host + port + path;
}

}  // namespace qarn_sync
