#include "qarn_agent/brain/builtin/gpu_guard.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <variant>
#include <cstring>

#include "qarn_core/settings/settings.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::builtin {
namespace {

bool is_scheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s.front()))) return false;
  return std::ranges::all_of(s, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

bool is_loopback_host(std::string host) {
  while (!host.empty() && host.front() == '[') host.erase(0, 1);
  while (!host.empty() && host.back() == ']') host.pop_back();
  if (qarn_support::iequals_ascii(host, "localhost")) return true;
  std::array<unsigned char, 16> addr{};
  if (inet_pton(AF_INET, host.c_str(), addr.data()) == 1)
    return addr[0] == 127 || std::all_of(addr.begin(), addr.begin() + 4, [](unsigned char b) { return b == 0; });
  if (inet_pton(AF_INET6, host.c_str(), addr.data()) != 1) return false;
  const bool zero_head = std::all_of(addr.begin(), addr.begin() + 10, [](unsigned char b) { return b == 0; });
  const bool all_zero_but_last = zero_head && addr[10] == 0 && addr[11] == 0 &&
                                 std::all_of(addr.begin() + 12, addr.begin() + 15, [](unsigned char b) { return b == 0; });
  if (all_zero_but_last && (addr[15] == 0 || addr[15] == 1)) return true;  // :: and ::1
  return zero_head && addr[10] == 0xff && addr[11] == 0xff && addr[12] == 127;  // ::ffff:127.x.y.z
}

}  // namespace

std::optional<std::string> is_this_machine(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || !is_scheme(url.substr(0, colon))) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty() || host.find_first_of(" \t\r\n") != std::string_view::npos) return std::nullopt;
  return std::string(host);
}

bool gpu_guard_applies(const qarn_core::agent_profile::AgentProfile& profile,
                       const qarn_core::settings::Settings& settings) {
  if (settings.device_class != qarn_core::settings::DeviceClass::Brumvel) return false;
  const auto* local = std::get_if<qarn_core::agent_profile::Local>(&profile.engine);
  if (!local) return false;
  const std::string base(qarn_support::trim(local->base_url));
  auto host = is_this_machine(base);
  if (!host) host = is_this_machine("http://" + base);
  return host && is_loopback_host(*host);
}

}  // namespace qarn_agent::brain::builtin
