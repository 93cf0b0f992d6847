// One pass in order (settings, folder checks, the library's data, the index,
// the writer pass) and the turn that decides whether a pass is needed.
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "folder_status.hpp"
#include "qarn_agent/brain/folder/grammar.hpp"
#include "qarn_agent/brain/folder/index.hpp"
#include "qarn_agent/brain/folder/pass_data.hpp"
#include "qarn_agent/brain/folder/reconciler.hpp"
#include "qarn_agent/brain/folder/write_atomic.hpp"
#include "qarn_agent/brain/folder/writer.hpp"
#include "qarn_log/log.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::folder {
namespace {

namespace fs = std::filesystem;
using qarn_core::Error;
using qarn_core::Result;

constexpr std::string_view kVaultFolder = "Orvek";
constexpr std::string_view kVaultLinkPrefix = "Orvek/";

// Held for the whole of every pass, so the loop's pass and a rebuild never
// write the folder at the same time.
std::mutex pass_mutex;

// The folder the pages go into.
Result<fs::path> pages_root(const FolderSetting& folder) {
  switch (folder.mode) {
    case FolderSetting::Mode::None:
      return qarn_core::fail(Error::invalid(std::string(kNoFolder)));
    case FolderSetting::Mode::Created:
      return fs::path(folder.path);
    case FolderSetting::Mode::Vault: {
      std::error_code ec;
      if (!fs::is_directory(folder.path, ec)) {
        return qarn_core::fail(Error::invalid(fmt::format("The vault folder was not found: {}", folder.path)));
      }
      return fs::path(folder.path) / kVaultFolder;
    }
  }
  return qarn_core::fail(Error::invalid(std::string(kNoFolder)));
}

// Compared component by component, so "/a//b" is the same folder as "/a/b".
bool same_components(const std::string& a, const std::string& b) {
  return fs::path(a) == fs::path(b);
}

bool same_folder(const FolderSetting& a, const FolderSetting& b) {
  return a.mode == b.mode && same_components(a.path, b.path);
}

// Why a pass wrote nothing when the folder it opens by its path is no longer
// the one chosen: another user who may write beside it may have put a link
// to a folder of theirs in its place.
std::string not_the_chosen_folder(const FolderSetting& folder, const fs::path& root) {
  if (folder.mode == FolderSetting::Mode::Vault)
    return fmt::format(
        "Orvek wrote nothing into the vault folder {}: it is not the folder you chose, and pages written there "
        "would land somewhere else. If you moved your vault, choose it again.",
        folder.path);
  return fmt::format(
      "Orvek wrote nothing into the brain folder {}: the folder that holds it is not the one it was when you chose "
      "it, and pages written there would land somewhere else. If you moved it, choose the brain folder again.",
      qarn_support::lossy_utf8(root.native()));
}

// A setting saved by an older build names no identity: the folder as this
// pass found it is noted, once, unless the setting changed meanwhile.
void note_identity(const fs::path& data_dir, const FolderSetting& folder, const std::optional<FolderIdentity>& seen) {
  if (folder.identity || !seen) return;
  auto noted = settings::update(data_dir, [&](settings::BrainSettings& s) {
    if (same_folder(s.folder, folder) && !s.folder.identity) s.folder.identity = seen;
  });
  if (!noted) qarn_log::warn(kLogTarget, "brain folder: could not note the folder it writes into: {}", noted.error().log_text());
}

}  // namespace

Result<ReconcileReport> reconcile_with(const qarn_core::Db& db, const fs::path& data_dir, const FolderSetting& folder,
                                       bool rebuild, const AfterPage& after_page) {
  const std::lock_guard pass(pass_mutex);
  const auto root = QARN_TRY(pages_root(folder));
  QARN_CHECK(check_root(root, data_dir));
  const bool in_vault = folder.mode == FolderSetting::Mode::Vault;
  // Opened once, here: a link put at its path during the pass changes
  // nothing, and one put there before it is refused.
  auto notes =
      QARN_TRY(InnerFolder::notes_folder(root, !in_vault, folder.identity, not_the_chosen_folder(folder, root)));
  note_identity(data_dir, folder, notes.above());

  const auto data = QARN_TRY(gather(db));
  auto index = load_index(notes);
  Writer writer(std::move(notes), in_vault ? std::string(kVaultLinkPrefix) : std::string(), std::move(index), in_vault,
                rebuild);
  writer.after_page = after_page;
  QARN_CHECK(writer.run(db, data));
  return std::move(writer.report);
}

Result<ReconcileReport> rebuild_now(const qarn_core::Db& db, const fs::path& data_dir) {
  const auto folder = settings::load(data_dir).folder;
  if (folder.mode == FolderSetting::Mode::None) return qarn_core::fail(Error::invalid(std::string(kNoFolder)));
  auto outcome = reconcile_with(db, data_dir, folder, true);
  record(outcome);
  return outcome;
}

Tick tick(const qarn_core::Db& db, const fs::path& data_dir, const std::optional<CleanPass>& last) {
  const auto folder = settings::load(data_dir).folder;
  if (folder.mode == FolderSetting::Mode::None) {
    status_without_folder();
    return {Tick::Reset{}};
  }
  auto print = fingerprint(db);
  if (!print) {
    qarn_log::warn(kLogTarget, "brain folder: could not read the fingerprint: {}", print.error().message());
    status_failed(user_text(print.error()));
    return {Tick::Unchanged{}};
  }
  if (last && last->fingerprint == *print && same_folder(last->folder, folder)) return {Tick::Unchanged{}};

  const auto outcome = reconcile_with(db, data_dir, folder, false);
  record(outcome);
  if (!outcome) {
    qarn_log::warn(kLogTarget, "brain folder: {}", outcome.error().log_text());
    return {Tick::Unchanged{}};
  }
  if (!outcome->failed.empty()) return {Tick::Reset{}};
  return {Tick::Synced{CleanPass{folder, std::move(*print)}}};
}

}  // namespace qarn_agent::brain::folder
