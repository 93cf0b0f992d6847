#include "qarn_core/importer/scan.hpp"

#include <fmt/core.h>

#include <algorithm>

#include "importer/scanner.hpp"

namespace qarn_core::importer::scan {

std::string stopped_after(std::uint64_t max_files) { return fmt::format("stopped after {} files", max_files); }

ScanResult scan(const std::vector<std::filesystem::path>& roots) { return scan_with(roots, ScanLimits{}); }

ScanResult scan_with(const std::vector<std::filesystem::path>& roots, const ScanLimits& limits) {
  Scanner scanner(limits);
  for (const auto& root : roots) scanner.root(root);
  return std::move(scanner).finish();
}

ScanResult Scanner::finish() && {
  // Paths compare component by component, so /a/b/c comes before /a/b c;
  // the sort is stable, though a path is pushed only once.
  std::ranges::stable_sort(items_, {}, &Item::path);
  return ScanResult{std::move(items_), std::move(warnings_), ignored_};
}

}  // namespace qarn_core::importer::scan
