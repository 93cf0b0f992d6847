#include "qarn_agent/brain/builtin/builtin_runner.hpp"

#include <variant>

#include <fmt/format.h>

#include "qarn_agent/brain/apply/apply_brief.hpp"
#include "qarn_agent/brain/builtin/gpu_guard.hpp"
#include "qarn_agent/brain/builtin/pick_template.hpp"
#include "qarn_agent/brain/builtin/summarize_meeting.hpp"
#include "qarn_agent/brain/folder/reconciler.hpp"
#include "qarn_agent/brain/memory_context.hpp"
#include "qarn_agent/brain/settings.hpp"
#include "qarn_agent/brain/source.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/pipeline/gpu_wait.hpp"
#include "qarn_core/repo/briefs.hpp"
#include "qarn_log/log.hpp"
#include "qarn_mcp/store/store.hpp"
#include "qarn_support/blocking.hpp"
#include "qarn_support/race_operators.hpp"
#include "qarn_support/text.hpp"
#include "run_waits.hpp"

namespace qarn_agent::brain::builtin {
namespace {

namespace asio = boost::asio;
namespace gpu_guard = qarn_core::gpu_guard;

constexpr std::string_view kRunnerLog = "qarn_agent::builtin";
constexpr std::string_view kGpuBusy =
    "A game or a fullscreen app is using the graphics card, so the summary waits until it is free.";

RunOutcome ended(RunStatus status, std::string tail) {
  RunOutcome outcome;
  outcome.status = status;
  outcome.log_tail = std::move(tail);
  return outcome;
}

// True when the summary must wait: the card is busy for a reason other than
// there being none, or the check itself failed.
asio::awaitable<bool> gpu_busy(std::shared_ptr<qarn_core::pipeline::select::GpuProbe> probe,
                               const std::string& meeting_id) {
  auto check = [probe] { return probe->check(); };
  auto status = co_await qarn_support::blocking(std::move(check));
  if (!status) {
    qarn_log::warn(kRunnerLog, "the GPU check stopped, so the summary waits: {}", status.error().what);
  } else {
    const auto* busy = std::get_if<gpu_guard::Busy>(&*status);
    if (!busy || std::holds_alternative<gpu_guard::NoGpu>(busy->reason)) co_return false;
    qarn_log::debug(kRunnerLog, "the built-in brain waits for the GPU: {}", gpu_guard::debug_text(*status));
  }
  qarn_log::info(kRunnerLog, "meeting {}: the summary waits for the GPU", meeting_id);
  co_return true;
}

std::string outcome_line(const apply::ApplyCounts& c, std::uint32_t requests, std::string_view model) {
  const std::string asked = requests == 1 ? "1 AI request" : fmt::format("{} AI requests", requests);
  return fmt::format(
      "Summary written. People facts: {} added, {} retracted, {} left for speakers not named yet. Follow-ups: {} "
      "added, {} already filed. {}, {}.",
      c.facts_added, c.facts_retracted, c.facts_unnamed, c.follow_ups_added, c.follow_ups_already_filed, asked, model);
}

}  // namespace

BuiltinRunner::BuiltinRunner(std::shared_ptr<qarn_core::Db> db, std::filesystem::path data_dir,
                             std::shared_ptr<const qarn_mcp::store::McpStore> store, std::string meeting_id,
                             qarn_core::settings::Settings settings)
    : db_(std::move(db)),
      data_dir_(std::move(data_dir)),
      store_(std::move(store)),
      meeting_id_(std::move(meeting_id)),
      settings_(std::move(settings)),
      probe_(std::make_shared<qarn_core::pipeline::select::SystemGpuProbe>()) {}

BuiltinRunner& BuiltinRunner::with_gpu_probe(std::shared_ptr<qarn_core::pipeline::select::GpuProbe> probe) {
  probe_ = std::move(probe);
  return *this;
}

BuiltinRunner& BuiltinRunner::with_transport(loop_api::SharedTransport transport) {
  transport_ = std::move(transport);
  return *this;
}

BuiltinRunner& BuiltinRunner::with_time_limit(std::chrono::milliseconds limit) {
  time_limit_ = limit;
  return *this;
}

asio::awaitable<RunResult<RunOutcome>> BuiltinRunner::run(qarn_core::agent_profile::AgentProfile profile,
                                                          std::string /*prompt*/, McpLaunch /*launch*/,
                                                          CancelToken cancel) {
  using namespace qarn_support::race_operators;
  if (!source::is_builtin(profile))
    co_return std::unexpected(RunError::set_up(fmt::format(
        "{} is not the built-in {} profile, so the built-in brain cannot run it.", profile.name, "Orvek")));

  if (gpu_guard_applies(profile, settings_)) {
    const bool busy = co_await gpu_busy(probe_, meeting_id_);
    if (busy) co_return ended(RunStatus::Cancelled, std::string(kGpuBusy));
  }

  const settings::BrainSettings brain = settings::load(data_dir_);
  std::optional<source::BuiltinSource> source;
  if (transport_) {
    auto made = source::BuiltinSource::with_transport(profile, transport_, brain);
    if (!made) co_return std::unexpected(RunError::set_up(made.error().message()));
    source = std::move(*made);
  } else {
    auto made = source::BuiltinSource::resolve(settings_, data_dir_, brain);
    if (!made) co_return std::unexpected(RunError::set_up(made.error().message()));
    if (!*made) co_return std::unexpected(RunError::set_up("Set up AI in Settings to summarize meetings."));
    source = std::move(**made);
  }

  auto meeting = store_->get_meeting(meeting_id_, false);
  if (!meeting) co_return std::unexpected(RunError::set_up(meeting.error().message()));
  auto row = qarn_core::repo::BriefRepo(*db_).get(meeting_id_);
  if (!row)
    co_return std::unexpected(
        RunError::set_up(fmt::format("The meeting store failed: {}.", row.error().message())));
  std::optional<std::string> requested;
  std::optional<schema::Brief> previous;
  if (*row) {
    requested = (*row)->template_name;
    if ((*row)->body) {
      if (auto read = schema::from_json_text(*(*row)->body)) previous = std::move(*read);
    }
  }
  const templates::Template chosen = pick_template(requested, brain);
  const std::string memory = context::fit(context::gather(*store_, *db_, *meeting, settings_.lexicon), 6000);
  const summarize::SummarizeInput input =
      summarize::input_from_meeting(*meeting, memory, chosen, context::owner_name(*db_));

  // The first of the summary, the cancellation and the time limit decides;
  // the others are dropped, abandoning an unfinished chat call.
  auto writing = summarize_meeting(*source, input);
  auto cancelled = run_waits::until_cancelled(cancel);
  auto too_long = run_waits::until(std::chrono::steady_clock::now() + time_limit_);
  auto first = co_await (std::move(writing) || std::move(cancelled) || std::move(too_long));
  if (first.index() == 1) co_return ended(RunStatus::Cancelled, "The summary was cancelled.");
  if (first.index() == 2)
    co_return ended(RunStatus::TimedOut, "The AI took too long to answer, so the summary was stopped.");
  auto written = std::move(std::get<0>(first));
  if (!written) co_return ended(RunStatus::Failed, summarize::message(written.error()));

  schema::Brief brief = std::move(written->brief);
  if (qarn_support::trim(brief.format).empty() && chosen.id != "automatic") brief.format = chosen.name;
  auto counts = apply::apply_brief(*store_, *db_, *meeting, profile.name, source->model, std::move(brief),
                                   previous ? &*previous : nullptr);
  if (!counts) co_return std::unexpected(RunError::set_up(counts.error().message()));
  folder::poke();
  co_return ended(RunStatus::Ok, outcome_line(*counts, written->request_count, source->model));
}

}  // namespace qarn_agent::brain::builtin
