// What the library says about sync on this device, as the overview reads
// it: the saved name, a hosted connect's waiting device, the selection, the
// recordings mode, a recovery code still to show and the method in force.
#include "corvane/sync/sync_overview.hpp"
#include "corvane/sync/sync_words.hpp"
#include "qarn_sync/cloud/connect_state.hpp"
#include "qarn_sync/config.hpp"
#include "qarn_sync/selection.hpp"

namespace corvane::commands::sync {

SaidOr<LocalFacts> local_facts(const qarn_core::Db& db) {
  LocalFacts facts;
  // These three only add to what the page shows: a failed read counts as
  // none rather than as a problem.
  if (auto waiting = qarn_sync::cloud::waiting_device(db)) facts.waiting_device = std::move(*waiting);
  if (auto code = qarn_sync::cloud::code_to_show(db)) facts.code_to_show = *code;
  if (auto method = qarn_sync::SyncConfig::method_in_force(db)) facts.method = *method;

  auto name = qarn_sync::SyncConfig::device_name(db);
  if (!name) return std::unexpected(sync_error(name.error()));
  facts.device_name = std::move(*name);
  auto selection = qarn_sync::selection::load(db);
  if (!selection) return std::unexpected(sync_error(selection.error()));
  facts.selection = *selection;
  auto mode = qarn_sync::selection::recordings_mode(db);
  if (!mode) return std::unexpected(sync_error(mode.error()));
  facts.recordings_mode = *mode;
  return facts;
}

}  // namespace corvane::commands::sync
