// The disk waits of one page: see `PageSync`. Failures to read or change
// the setting only cost speed, so they are logged and the page goes on at
// the level the connection had.
#include "client/page_steps.hpp"
#include "qarn_log/log.hpp"

namespace qarn_sync::client::page_steps {
namespace {

// SQLite's NORMAL: in write-ahead-log mode a commit does not wait for the
// disk, yet a crash never leaves the library damaged.
constexpr std::int64_t kNoWaitLevel = 1;

}  // namespace

PageSync::PageSync(const qarn_core::Db& db) : db_(db) {
  auto lowered = db_.with_conn([](qarn_core::Conn& conn) -> qarn_core::Result<std::optional<std::int64_t>> {
    const auto level = QARN_TRY(conn.query_int64("PRAGMA synchronous"));
    if (level <= kNoWaitLevel) return std::nullopt;
    QARN_CHECK(conn.exec_script("PRAGMA synchronous = NORMAL"));
    return level;
  });
  if (!lowered) {
    qarn_log::warn(kLogTarget, "sync: a page is received with a disk wait per commit: {}", lowered.error().message());
    return;
  }
  restore_ = *lowered;
}

void PageSync::settle() {
  if (!restore_) return;
  const auto level = *restore_;
  restore_.reset();
  auto restored = db_.with_conn([level](qarn_core::Conn& conn) {
    return conn.exec_script("PRAGMA synchronous = " + std::to_string(level));
  });
  if (!restored)
    qarn_log::warn(kLogTarget, "sync: the library's disk waits were not put back: {}", restored.error().message());
}

}  // namespace qarn_sync::client::page_steps
