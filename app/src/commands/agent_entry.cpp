// The two ways the rest of the app feeds hand-offs: the pipeline's finish of
// a meeting and a speaker's naming. Both run their filing as detached work on
// the blocking pool, only log its failures, and wake the executor, whose
// next tick files again whatever failed here.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "corvane/commands/agents.hpp"
#include "corvane/commands/executor_handle.hpp"
#include "corvane/commands/identity_changed.hpp"
#include "corvane/shell/state.hpp"
#include "qarn_agent/handoff/corrections.hpp"
#include "qarn_agent/handoff/filing.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/blocking.hpp"

namespace corvane::commands::agents {
namespace {

// What detached work needs of the app, taken when it is started: the work
// may outlive whoever started it, so it never reaches back into the app.
struct Held {
  std::shared_ptr<state::AppState> shared;
  std::shared_ptr<ExecutorHandle> executor;

  static Held of(App& app) { return {app.states().get<state::AppState>(), app.states().get<ExecutorHandle>()}; }
  void poke() const {
    if (executor) executor->poke();
  }
};

// Files the corrections of the identity changes not yet handled and
// promotes what became ready, on the blocking pool.
class NamingHandOffs final : public IdentityChanges {
 public:
  explicit NamingHandOffs(App& app) : app_(app) {}

  void named(const qarn_core::naming::AnswerOutcome::Named&) override {
    boost::asio::post(qarn_support::blocking_pool(), [held = Held::of(app_)] {
      if (held.shared) {
        const std::int64_t now = qarn_core::now_ms();
        if (auto made = qarn_agent::handoff::on_new_identity_changes(*held.shared->db, now); !made)
          log_core_error("hand-off", made.error());
        if (auto promoted = qarn_agent::handoff::promote_ready(*held.shared->db, held.shared->settings(), now);
            !promoted)
          log_core_error("hand-off", promoted.error());
      }
      held.poke();
    });
  }

 private:
  App& app_;
};

}  // namespace

void poke(App& app) { Held{nullptr, app.states().get<ExecutorHandle>()}.poke(); }

void meeting_ready(App& app, std::string_view meeting_id) {
  boost::asio::post(qarn_support::blocking_pool(), [held = Held::of(app), id = std::string(meeting_id)] {
    if (held.shared) {
      auto job =
          qarn_agent::handoff::on_meeting_ready(*held.shared->db, held.shared->settings(), id, qarn_core::now_ms());
      if (!job) {
        log_core_error("hand-off", job.error());
      } else if (*job) {
        qarn_log::info(kTarget, "hand-off job {} is {}", (*job)->id, (*job)->state.text());
      }
    }
    held.poke();
  });
}

void register_naming_hand_offs(App& app) {
  app.states().manage<IdentityChanges>(std::make_shared<NamingHandOffs>(app));
}

}  // namespace corvane::commands::agents
