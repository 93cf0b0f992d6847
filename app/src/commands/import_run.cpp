// "import_run": the plan of a cached scan, with the person's changes, is
// written into the library by the apply step, each new meeting's audio is
// brought into its folder, and the meetings are queued for transcription one
// after another. `run_import` is shared with the headless "--import-dir".
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/commands/import_dir.hpp"
#include "corvane/commands/import_names.hpp"
#include "corvane/shell/backend_start.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "import_dir_private.hpp"
#include "qarn_agent/handoff/route.hpp"
#include "qarn_core/importer/apply.hpp"
#include "qarn_core/importer/plan_json.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/imports.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/people.hpp"
#include "qarn_log/log.hpp"
#include "views/dto_json.hpp"

namespace corvane::commands::import_dir {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using import::kTarget;
using qarn_core::pipeline::admission::JobHold;
namespace apply = qarn_core::importer::apply;

// The receipt's plan key names the failed meeting as the page knows it.
std::string key_of(const qarn_core::Db& db, const std::string& meeting_id) {
  auto receipt = qarn_core::repo::ImportRepo(db).meeting_import(meeting_id);
  if (receipt && *receipt && (*receipt)->plan_key) return *(*receipt)->plan_key;
  return meeting_id;
}

Answered<apply::ApplyOptions> options_for(const qarn_core::Db& db, const fs::path& data_dir,
                                          const qarn_core::settings::Settings& settings,
                                          const std::optional<std::string>& collection_id) {
  std::optional<std::string> routed = collection_id;
  if (!routed) {
    auto work = qarn_core::repo::CollectionRepo(db).by_name("Work");
    if (!work) return std::unexpected(db_error(work.error()));
    if (*work) routed = (*work)->id;
  }
  auto route = qarn_agent::handoff::route_collection(db, settings, routed);
  if (!route) return std::unexpected(db_error(route.error()));
  auto owner = qarn_core::repo::PeopleRepo(db).owner();
  if (!owner) return std::unexpected(db_error(owner.error()));
  return apply::ApplyOptions{
      .agent_name = *route ? (*route)->agent_name : std::string(),
      .executor = std::string(*route ? (*route)->executor.text()
                                     : qarn_core::repo::Executor(qarn_core::repo::Executor::laptop).text()),
      .origin_device = settings.device_name,
      .collection_id = collection_id,
      .owner_person_id = *owner ? std::optional<std::string>((*owner)->id) : std::nullopt,
      .data_dir = data_dir,
      .local_to_utc = import_names::local_time_to_utc_ms,
  };
}

// Transcribes the meetings strictly one after another; the hold keeps an
// update from installing until the last has ended.
qarn_core::Awaitable<void> process_in_order(std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline,
                                            std::vector<std::string> ids, [[maybe_unused]] JobHold hold) {
  for (const auto& id : ids) {
    auto processing = pipeline->process(id);
    auto processed = co_await std::move(processing);
    if (!processed) qarn_log::warn(kTarget, "import: meeting {}: transcription failed", id);
  }
}

// The run inside the blocking pool, under the cache's run lock.
qarn_core::Awaitable<Answered<RunDone>> run_locked(App& app, std::shared_ptr<ScanCache> cache,
                                                   std::shared_ptr<state::AppState> state,
                                                   std::shared_ptr<const ScanResult> scan,
                                                   std::vector<qarn_core::importer::pair::Override> overrides,
                                                   std::optional<std::string> collection_id) {
  auto work = [&app, cache, db = state->db, data_dir = state->data_dir, settings = state->settings(), scan,
               overrides = std::move(overrides), collection_id = std::move(collection_id)]() {
    std::lock_guard running(cache->run_lock);
    const RunProgress progress = [&app](std::uint64_t done, std::uint64_t total) {
      emit_progress(app, "import", done, total);
    };
    return run_import(*db, data_dir, settings, *scan, overrides, collection_id, progress);
  };
  co_return co_await blocking(std::move(work));
}

// Runs the scan's plan and queues what it brought in; answers the report.
qarn_core::Awaitable<Answered<RunDone>> run_and_queue(App& app, std::string_view who,
                                                      std::shared_ptr<const ScanResult> scan,
                                                      std::vector<qarn_core::importer::pair::Override> overrides,
                                                      std::optional<std::string> collection_id, JobHold hold) {
  auto cache = app.states().get<ScanCache>();
  auto state = app.states().get<state::AppState>();
  // A start that failed (a library that cannot be written, a full disk) or
  // is still running says so, as every other page does.
  if (!cache || !state) co_return std::unexpected(backend_start::service_missing(app));
  auto running = run_locked(app, cache, state, std::move(scan), std::move(overrides), std::move(collection_id));
  auto done = co_await std::move(running);
  if (!done) co_return done;
  queue(app, state->pipeline, done->queued_ids, std::move(hold));
  log_summary(who, *done);
  co_return done;
}

}  // namespace

qarn_core::Awaitable<Reply> import_run(Call call) {
  auto hold = JobHold::admit();
  if (!hold) co_return std::unexpected(std::string(qarn_core::pipeline::admission::kInstallingText));
  auto scan_id = call.string_arg("scanId");
  if (!scan_id) co_return std::unexpected(std::move(scan_id.error()));
  auto overrides_json = call.json_arg("overrides");
  if (!overrides_json) co_return std::unexpected(std::move(overrides_json.error()));
  auto overrides = qarn_core::importer::pair::read_overrides(*overrides_json);
  if (!overrides) co_return std::unexpected(std::move(overrides.error()));
  auto collection_id = call.optional_string_arg("collectionId");
  if (!collection_id) co_return std::unexpected(std::move(collection_id.error()));
  auto cache = call.state<ScanCache>();
  if (!cache) co_return std::unexpected(std::move(cache.error()));

  std::shared_ptr<const ScanResult> scan;
  CacheLookup found = (*cache)->get(*scan_id);
  if (std::holds_alternative<Missing>(found)) co_return std::unexpected(std::string(kScanGone));
  if (auto* cached = std::get_if<Cached>(&found)) {
    scan = cached->scan;
  } else {
    auto scanning = scan_roots(call.app(), std::get<Expired>(found).roots);
    auto scanned = co_await std::move(scanning);
    if (!scanned) co_return std::unexpected(std::move(scanned.error()));
    (*cache)->refresh(*scan_id, *scanned);
    scan = std::move(*scanned);
  }
  auto running = run_and_queue(call.app(), "import", std::move(scan), std::move(*overrides),
                               std::move(*collection_id), std::move(*hold));
  auto done = co_await std::move(running);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return report_json(done->report);
}

Answered<RunDone> run_import(const qarn_core::Db& db, const fs::path& data_dir,
                             const qarn_core::settings::Settings& settings, const ScanResult& scan,
                             std::span<const qarn_core::importer::pair::Override> overrides,
                             const std::optional<std::string>& collection_id, const RunProgress& progress) {
  const auto plan =
      qarn_core::importer::pair::apply_overrides(qarn_core::importer::pair::plan(scan.items), overrides);
  auto options = options_for(db, data_dir, settings, collection_id);
  if (!options) return std::unexpected(std::move(options.error()));
  auto applied = apply::apply_plan_with_progress(db, scan, plan, *options, progress);
  if (!applied) {
    log_core_error("import", applied.error());
    const bool collection_gone = applied.error().kind() == qarn_core::Error::Kind::Invalid &&
                                 applied.error().message().find("collection") != std::string::npos;
    if (collection_gone) return std::unexpected(std::string(kCollectionGone));
    return std::unexpected(db_error(applied.error()));
  }
  const apply::ApplyReport& report = *applied;
  RunDone done{.report = {.created = report.created,
                          .updated = report.updated,
                          .unchanged = report.unchanged,
                          .skipped = report.skipped,
                          .turns = report.turns,
                          .imported_turns = report.imported_turns,
                          .follow_ups = report.follow_ups,
                          .people_names = report.people_names,
                          .kept_summaries = report.kept_summaries,
                          .pending_audio = report.pending.size()}};
  for (const auto& failure : report.failures) done.report.failures.push_back({failure.key, failure.error});
  for (const auto& pending : report.pending) {
    auto placed = put_audio_in(db, data_dir, pending);
    if (placed) {
      done.queued_ids.push_back(pending.meeting_id);
      const std::size_t used = pending.mic_system ? 2 : 1;
      if (pending.paths.size() > used) done.not_transcribed += pending.paths.size() - used;
      continue;
    }
    qarn_log::warn(kTarget, "import: meeting {}: its recording was not queued", pending.meeting_id);
    if (auto marked = qarn_core::repo::MeetingRepo(db).set_status(pending.meeting_id,
                                                                  qarn_core::repo::Status::failed, placed.error());
        !marked)
      log_core_error("import", marked.error());
    done.report.failures.push_back({key_of(db, pending.meeting_id), placed.error()});
  }
  done.report.queued = done.queued_ids.size();
  return done;
}

std::string report_json(const ImportReportView& report) {
  ordered_json failures = ordered_json::array();
  for (const auto& failure : report.failures) failures.push_back({{"key", failure.key}, {"error", failure.error}});
  const ordered_json view = {{"created", report.created},
                             {"updated", report.updated},
                             {"unchanged", report.unchanged},
                             {"skipped", report.skipped},
                             {"turns", report.turns},
                             {"importedTurns", report.imported_turns},
                             {"followUps", report.follow_ups},
                             {"peopleNames", report.people_names},
                             {"keptSummaries", report.kept_summaries},
                             {"pendingAudio", report.pending_audio},
                             {"queued", report.queued},
                             {"failures", std::move(failures)}};
  return dto::dump(view);
}

void log_summary(std::string_view who, const RunDone& done) {
  const ImportReportView& r = done.report;
  qarn_log::info(kTarget,
                 "{}: {} created, {} updated, {} unchanged, {} skipped, {} turns, {} imported turns, {} follow-ups, "
                 "{} names, {} with audio, {} queued, {} recording(s) not transcribed, {} failed",
                 who, r.created, r.updated, r.unchanged, r.skipped, r.turns, r.imported_turns, r.follow_ups,
                 r.people_names, r.pending_audio, r.queued, done.not_transcribed, r.failures.size());
}

void queue(App& app, std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline, std::vector<std::string> ids,
           JobHold hold) {
  if (ids.empty()) return;
  for (const auto& id : ids) events::emit_updated(app, id);
  JobHold processing = JobHold::counted();
  { [[maybe_unused]] JobHold released = std::move(hold); }
  if (!pipeline) {
    qarn_log::warn(kTarget, "import: no pipeline to transcribe the imported meetings");
    return;
  }
  boost::asio::co_spawn(runtime::context(), process_in_order(std::move(pipeline), std::move(ids), std::move(processing)),
                        boost::asio::detached);
}

qarn_core::Awaitable<Answered<void>> import_dir(App& app, fs::path folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) co_return std::unexpected(std::string(kNoSuchFolder));
  auto hold = JobHold::admit();
  if (!hold) co_return std::unexpected(std::string(qarn_core::pipeline::admission::kInstallingText));
  auto scanning = scan_roots(app, {folder});
  auto scanned = co_await std::move(scanning);
  if (!scanned) co_return std::unexpected(std::move(scanned.error()));
  auto running = run_and_queue(app, "import-dir", std::move(*scanned), {}, std::nullopt, std::move(*hold));
  auto done = co_await std::move(running);
  if (!done) co_return std::unexpected(std::move(done.error()));
  co_return Answered<void>();
}

}  // namespace corvane::commands::import_dir
