// The push: stamps the change marks into the outbox, then reads the unsent
// ops in passes, frames and seals each, posts them in batches within the
// relay's limits, and marks an op sent once the relay has every frame of it.
#include <set>

#include "client/blocking_step.hpp"
#include "client/races.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/envelope.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/voicewire.hpp"

namespace qarn_sync::client {
namespace {

constexpr std::uint64_t kFixedMaxOps = 100;
constexpr std::uint64_t kFixedMaxBytes = 3'145'728;
constexpr std::size_t kEntryOverhead = 48;
constexpr std::string_view kTooLargeToSend = "an op is too large to send";

}  // namespace

struct SyncClient::Batch {
  std::vector<PushEntry> entries;
  std::vector<std::string> op_ids;
  std::uint64_t bytes = 0;
};

qarn_core::Awaitable<Result<std::pair<std::uint64_t, std::uint64_t>>> SyncClient::push_limits(CancelToken token) {
  using Limits = std::pair<std::uint64_t, std::uint64_t>;
  if (auto known = known_capabilities()) co_return Limits{known->max_push_ops, known->push_hint_bytes};
  if (config_.method != SyncMethod::cloud) co_return Limits{kFixedMaxOps, kFixedMaxBytes};
  auto asked = capabilities();
  auto answered = co_await unless_cancelled(token, std::move(asked));
  if (!answered) co_return Limits{0, 0};
  if (!*answered) co_return std::unexpected(std::move(*answered).error());
  co_return Limits{(*answered)->max_push_ops, (*answered)->push_hint_bytes};
}

qarn_core::Awaitable<Result<Push>> SyncClient::push_inner(CancelToken token) {
  Push push;
  if (token.is_cancelled()) co_return push;
  auto forced = co_await in_force();
  if (!forced) co_return std::unexpected(std::move(forced).error());

  auto must = [db = db_]() { return outbox::must_pull_first(*db); };
  auto first = co_await blocking(std::move(must));
  if (!first) co_return std::unexpected(std::move(first).error());
  if (*first) {
    auto pulling = pull_inner(std::nullopt, token);
    auto pulled = co_await std::move(pulling);
    if (!pulled) co_return std::unexpected(std::move(pulled).error());
    if (!pulled->complete) co_return push;
  }

  auto stamp = [db = db_, settings = settings_]() -> Result<void> {
    if (settings) {
      if (auto published = settings_sync::publish_current(*db, *settings); !published)
        return std::unexpected(std::move(published).error());
    }
    if (auto stamped = outbox::stamp_all(*db); !stamped) return std::unexpected(SyncError(stamped.error()));
    return {};
  };
  if (auto stamped = co_await blocking(std::move(stamp)); !stamped) co_return std::unexpected(stamped.error());

  auto limits = co_await push_limits(token);
  if (!limits) co_return std::unexpected(std::move(limits).error());
  const auto [max_ops, max_bytes] = *limits;
  if (max_ops == 0) co_return push;

  const auto left_out = left_out_kinds();
  // Ops that can never be sent stay in the outbox; a pass reads past them so
  // that they hold back neither the changes behind them nor the push's end.
  std::set<std::string> passed_over;
  Batch batch;
  for (;;) {
    if (token.is_cancelled()) co_return push;
    auto read = [db = db_, limit = max_ops + passed_over.size(), left_out]() {
      return outbox::pending_except(*db, limit, left_out);
    };
    auto pending = co_await blocking(std::move(read));
    if (!pending) co_return std::unexpected(std::move(pending).error());
    std::vector<Op> pass;
    for (auto& op : *pending)
      if (!passed_over.contains(op.op_id) && pass.size() < max_ops) pass.push_back(std::move(op));
    if (pass.empty()) {
      auto count = [db = db_, left_out]() { return outbox::pending_count_except(*db, left_out); };
      auto left = co_await blocking(std::move(count));
      left_behind_ = left ? *left : 0;
      push.drained = true;
      co_return push;
    }
    for (auto& op : pass) {
      const Op* to_send = &op;
      std::optional<Op> wire;
      if (voicewire::carries_voice(op.entity) && voice_key_) {
        auto converted = voicewire::to_wire(op, *voice_key_, config_.key);
        if (!converted) {
          qarn_log::warn(kLogTarget, "sync: a voice change that does not open here was not sent: {}",
                         converted.error().message());
          batch.op_ids.push_back(op.op_id);
          continue;
        }
        wire = std::move(*converted);
        to_send = &*wire;
      }
      const auto json = write_op(*to_send);
      auto frames = envelope::frames(op.op_id, json);
      if (!frames) {
        if (frames.error().is(SyncError::Kind::Protocol) && frames.error().text() == kTooLargeToSend) {
          if (first_time_unsendable(op.op_id))
            qarn_log::warn(kLogTarget, "sync: change {} stays on this device: {}", op.op_id, frames.error().message());
          passed_over.insert(op.op_id);
          continue;
        }
        co_return std::unexpected(std::move(frames).error());
      }
      for (const auto& frame : *frames) {
        auto sealed = crypto::seal(config_.key, frame.bytes.bytes(), crypto::bytes_of(frame.id));
        PushEntry entry{frame.id, config_.device_id, to_base64(sealed)};
        const std::uint64_t size = entry.blob.size() + entry.op_id.size() + entry.device.size() + kEntryOverhead;
        if (!batch.entries.empty() && (batch.entries.size() >= max_ops || batch.bytes + size > max_bytes)) {
          auto flushing = flush(batch, token);
          auto flushed = co_await std::move(flushing);
          if (!flushed) co_return std::unexpected(std::move(flushed).error());
          if (!flushed->drained) co_return push;
          push.sent += flushed->sent;
        }
        batch.entries.push_back(std::move(entry));
        batch.bytes += size;
      }
      batch.op_ids.push_back(op.op_id);
    }
    auto flushing = flush(batch, token);
    auto flushed = co_await std::move(flushing);
    if (!flushed) co_return std::unexpected(std::move(flushed).error());
    if (!flushed->drained) co_return push;
    push.sent += flushed->sent;
  }
}

qarn_core::Awaitable<Result<Push>> SyncClient::flush(Batch& batch, CancelToken token) {
  Push out;
  std::uint64_t sent = 0;
  if (!batch.entries.empty()) {
    auto entries = std::move(batch.entries);
    batch.entries.clear();
    batch.bytes = 0;
    sent = entries.size();
    auto relay = api();
    auto pushing = relay.push(std::move(entries));
    auto pushed = co_await unless_cancelled(token, std::move(pushing));
    if (!pushed) co_return out;
    if (!*pushed) co_return std::unexpected(std::move(*pushed).error());
  }
  if (!batch.op_ids.empty()) {
    auto mark = [db = db_, made_for = made_for_, ids = batch.op_ids]() -> Result<bool> {
      return db->with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
        auto held = made_for.holds(conn);
        if (!held || !*held) return held;
        if (auto marked = outbox::mark_sent_in(conn, ids); !marked) return std::unexpected(marked.error());
        return true;
      });
    };
    auto marked = co_await blocking(std::move(mark));
    if (!marked) co_return std::unexpected(std::move(marked).error());
    if (!*marked) co_return std::unexpected(replaced());
    batch.op_ids.clear();
  }
  out.drained = true;
  out.sent = sent;
  co_return out;
}

}  // namespace qarn_sync::client
