// One apply run: the look-ups made once before the first planned meeting, a
// transaction per planned meeting, and the report gathered from what each
// one wrote.
#include <algorithm>
#include <set>

#include "importer/apply_steps.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_core/repo/agents.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_support/text.hpp"

namespace qarn_core::importer::apply {
namespace {

constexpr std::string_view kUnknownExecutor = "unknown hand-off executor";
constexpr std::string_view kNoSuchCollection = "no such collection";

Result<std::optional<std::string>> collection_for(Conn& conn, const std::optional<std::string>& collection_id) {
  if (collection_id) {
    const auto exists =
        QARN_TRY(conn.query_int64("SELECT EXISTS(SELECT 1 FROM collections WHERE id = ?1)", {*collection_id}));
    if (!exists) return fail(Error::invalid(std::string(kNoSuchCollection)));
    return collection_id;
  }
  return conn.query_opt_text("SELECT id FROM collections WHERE name = 'Work'");
}

struct Run {
  ApplyReport report;
  Seen seen;
  std::set<std::string> names;

  // Paths of a second entry for the same meeting join the first one's; its
  // segment and pair are dropped, the first entry already chose them.
  void add_pending(std::optional<PendingAudio> entry) {
    if (!entry) return;
    auto same = std::ranges::find(report.pending, entry->meeting_id, &PendingAudio::meeting_id);
    if (same == report.pending.end()) {
      report.pending.push_back(std::move(*entry));
      return;
    }
    for (auto& path : entry->paths)
      if (std::ranges::find(same->paths, path) == same->paths.end()) same->paths.push_back(std::move(path));
  }

  void record(const pair::PlannedMeeting& planned, Result<std::vector<Outcome>>& result) {
    if (!result) {
      report.failures.push_back({planned.key, result.error().message()});
      return;
    }
    for (auto& outcome : *result) {
      if (auto* unchanged = std::get_if<Unchanged>(&outcome)) {
        ++report.unchanged;
        add_pending(std::move(unchanged->pending));
        continue;
      }
      auto& written = std::get<Written>(outcome);
      ++(written.created ? report.created : report.updated);
      report.turns += written.turns;
      report.imported_turns += written.imported_turns;
      report.follow_ups += written.follow_ups;
      if (written.kept_summary) ++report.kept_summaries;
      add_pending(std::move(written.pending));
      seen.hashes.insert(written.hashes.begin(), written.hashes.end());
      seen.places.insert(written.places.begin(), written.places.end());
      names.insert(written.names.begin(), written.names.end());
    }
  }
};

}  // namespace

const scan::Item* Ctx::item(const std::string& id) const {
  const auto found = items.find(id);
  return found == items.end() ? nullptr : found->second;
}

std::string Ctx::fresh_id() const { return options->new_id ? options->new_id() : new_id(); }

Result<ApplyReport> apply_plan_with_progress(const Db& db, const scan::ScanResult& scan,
                                             const pair::ImportPlan& plan, const ApplyOptions& options,
                                             const Progress& progress) {
  const auto executor = repo::Executor::from_text(qarn_support::trim(options.executor));
  if (!executor.is_known()) return fail(Error::invalid(std::string(kUnknownExecutor)));

  Ctx ctx;
  ctx.options = &options;
  ctx.collection_id = QARN_TRY(db.with_conn([&](Conn& conn) { return collection_for(conn, options.collection_id); }));
  for (const auto& item : scan.items) ctx.items[item.id] = &item;
  for (const auto& planned : plan.groups)
    for (const auto& id : item_ids(planned)) ++ctx.id_counts[id];
  ctx.held = QARN_TRY(db.with_conn([&](Conn& conn) { return held_places(conn, ctx, plan); }));
  ctx.executor = std::string(executor.text());
  ctx.now = options.clock ? options.clock() : now_ms();

  Run run;
  run.report.skipped = plan.skipped.size();
  const std::uint64_t total = plan.groups.size();
  std::uint64_t done = 0;
  for (const auto& planned : plan.groups) {
    auto outcomes = db.with_tx([&](Conn& conn) { return write_group(conn, ctx, planned, run.seen); });
    run.record(planned, outcomes);
    ++done;
    if (progress) progress(done, total);
  }
  run.report.people_names = run.names.size();
  return std::move(run.report);
}

}  // namespace qarn_core::importer::apply
