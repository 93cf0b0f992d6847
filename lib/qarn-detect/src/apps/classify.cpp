// Recognising the application of one microphone user by the Linux table.
#include <algorithm>

#include "ascii_case.hpp"
#include "qarn_detect/apps.hpp"

namespace qarn_detect::apps {
namespace {

// Safari's own executable; its WebKit helpers carry no identifier of Safari.
constexpr std::string_view kSafariExecutable = "/Safari.app/Contents/MacOS/Safari";
constexpr std::string_view kSafariId = "safari";

// The first row, in table order, that lists a pattern the identifier
// matches; identifiers are tried in their order.
const LinuxApp* by_identifiers(const std::vector<std::string_view>& ids, bool prefix) {
  for (auto id : ids) {
    if (qarn_support::trim(id).empty()) continue;
    for (const auto& row : linux_table())
      if (std::ranges::any_of(row.bundle_ids, [&](std::string_view p) { return bundle_matches(id, p, prefix); }))
        return &row;
  }
  return nullptr;
}

const LinuxApp* by_process_name(std::optional<std::string_view> exe_name) {
  if (!exe_name) return nullptr;
  for (const auto& row : linux_table())
    if (std::ranges::any_of(row.process_names,
                            [&](std::string_view name) { return qarn_support::iequals_ascii(*exe_name, name); }))
      return &row;
  return nullptr;
}

}  // namespace

std::optional<MicApp> classify_process(const procs::MicProcess& process, std::span<const std::string> running_paths) {
  // A WebKit helper outside any application package captures for Safari, if
  // Safari runs at all; its other identifiers say nothing.
  if (!process.app_bundle_id && process.is_webkit()) {
    const bool safari_runs = std::ranges::any_of(
        running_paths, [](const std::string& path) { return std::string_view(path).ends_with(kSafariExecutable); });
    return safari_runs ? app_by_id(kSafariId) : std::nullopt;
  }
  const auto ids = process.bundle_ids();
  const LinuxApp* row = by_identifiers(ids, /*prefix=*/false);
  if (!row) row = by_identifiers(ids, /*prefix=*/true);
  if (!row) row = by_process_name(process.exe_name());
  if (!row) return std::nullopt;
  return app_by_id(row->id);
}

}  // namespace qarn_detect::apps
