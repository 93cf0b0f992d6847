// "import_scan": the chosen folders and files are scanned on the blocking
// pool, the scan is kept in the `ScanCache` under a new id, and the page gets
// the plan built from it with the scan's warnings.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/commands/import_dir.hpp"
#include "import_dir_private.hpp"
#include "library_call.hpp"
#include "qarn_core/importer/plan_json.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::import_dir {

namespace {

using nlohmann::ordered_json;
using import::kTarget;

std::string path_text(const std::filesystem::path& path) { return qarn_support::lossy_utf8(path.string()); }

}  // namespace

qarn_core::Awaitable<Reply> import_scan(Call call) {
  auto texts = call.strings_arg("paths");
  if (!texts) co_return std::unexpected(std::move(texts.error()));
  auto cache = call.state<ScanCache>();
  if (!cache) co_return std::unexpected(std::move(cache.error()));
  std::vector<std::filesystem::path> roots = roots_of(*texts);
  if (roots.empty()) co_return std::unexpected(std::string(kChooseSomething));
  auto scanning = scan_roots(call.app(), roots);
  auto scanned = co_await std::move(scanning);
  if (!scanned) co_return std::unexpected(std::move(scanned.error()));
  const ScanResult& scan = **scanned;
  const auto plan = qarn_core::importer::pair::plan(scan.items);
  const std::string id = (*cache)->insert(roots, *scanned, clock_of(call)->now_ms());
  qarn_log::info(kTarget, "import scan: {} item(s), {} meeting(s) planned, {} ignored", plan.items.size(),
                 plan.groups.size(), scan.ignored);
  co_return scan_view(id, roots, scan, plan);
}

std::vector<std::filesystem::path> roots_of(std::span<const std::string> texts) {
  std::vector<std::filesystem::path> roots;
  for (const auto& text : texts) {
    std::string_view root = qarn_support::trim(text);
    if (root.find_first_not_of('"') == std::string_view::npos) continue;  // nothing but quotes
    // A path pasted from a shell or a file manager comes in one pair of
    // quotes; a name of its own may begin or end with a quote, so the pair
    // goes only when the path inside it is there.
    if (root.size() >= 2 && root.front() == '"' && root.back() == '"') {
      const std::string_view inside = root.substr(1, root.size() - 2);
      std::error_code ec;
      if (!inside.empty() && std::filesystem::exists(std::filesystem::path(inside), ec)) root = inside;
    }
    if (!root.empty()) roots.emplace_back(root);
  }
  return roots;
}

void emit_progress(App& app, std::string_view phase, std::uint64_t done, std::uint64_t total) {
  const ordered_json payload = {{"phase", phase}, {"done", done}, {"total", total}};
  if (auto sent = app.emit("import-progress", dto::dump(payload)); !sent)
    qarn_log::warn(kTarget, "emit import-progress: {}", sent.error());
}

qarn_core::Awaitable<Answered<std::shared_ptr<const ScanResult>>> scan_roots(App& app,
                                                                           std::vector<std::filesystem::path> roots) {
  emit_progress(app, "scan", 0, 0);
  auto work = [roots = std::move(roots)]() -> Answered<std::shared_ptr<const ScanResult>> {
    return std::make_shared<const ScanResult>(qarn_core::importer::scan::scan(roots));
  };
  auto scanned = co_await blocking(std::move(work));
  if (scanned) emit_progress(app, "scan", (*scanned)->items.size(), (*scanned)->items.size());
  co_return scanned;
}

std::string scan_view(std::string_view scan_id, std::span<const std::filesystem::path> roots, const ScanResult& scan,
                      const qarn_core::importer::pair::ImportPlan& plan) {
  ordered_json view;
  view["scanId"] = scan_id;
  view["roots"] = ordered_json::array();
  for (const auto& root : roots) view["roots"].push_back(path_text(root));
  view["plan"] = ordered_json::parse(qarn_core::importer::pair::plan_json(plan));
  view["ignored"] = scan.ignored;
  view["warnings"] = ordered_json::array();
  for (const auto& warning : scan.warnings)
    view["warnings"].push_back(fmt::format("{}: {}", path_text(warning.path), warning.reason));
  return dto::dump(view);
}

}  // namespace corvane::commands::import_dir
