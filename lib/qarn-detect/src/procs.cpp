#include "qarn_detect/procs.hpp"

#include <algorithm>

#include "ascii_case.hpp"
#include "qarn_support/text.hpp"

namespace qarn_detect::procs {
namespace {

// Safari's helper processes: com.apple.WebKit.GPU, com.apple.WebKit.WebContent.
constexpr std::string_view kWebKitPrefix = "com.apple.WebKit.";

}  // namespace

std::vector<std::string_view> MicProcess::bundle_ids() const {
  std::vector<std::string_view> ids;
  if (app_bundle_id) ids.emplace_back(*app_bundle_id);
  if (bundle_id) ids.emplace_back(*bundle_id);
  return ids;
}

std::optional<std::string_view> MicProcess::exe_name() const {
  if (!exe) return std::nullopt;
  std::string_view path = *exe;
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  return name;
}

bool MicProcess::is_webkit() const {
  // The prefix alone names no process: something must follow it.
  for (auto id : bundle_ids())
    if (!qarn_support::trim(id).empty() && id.size() > kWebKitPrefix.size() && starts_with_icase(id, kWebKitPrefix))
      return true;
  const auto name = exe_name();
  return name && name->size() >= kWebKitPrefix.size() && name->starts_with(kWebKitPrefix);
}

MicUsers::MicUsers(std::vector<MicProcess> processes) : processes_(std::move(processes)) {
  std::ranges::stable_sort(processes_);
  const auto [first, last] =
      std::ranges::unique(processes_, [](const MicProcess& a, const MicProcess& b) { return a.pid == b.pid; });
  processes_.erase(first, last);
}

bool MicUsers::any_in_use(std::int32_t own_pid) const {
  return std::ranges::any_of(processes_, [&](const MicProcess& p) { return p.pid < 0 || p.pid != own_pid; });
}

}  // namespace qarn_detect::procs
