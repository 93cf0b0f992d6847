// One whole pull: catching up after selection changes, reading the log page
// by page from the stored position, noticing a self-hosted relay whose log
// was replaced, and the work after the last page.
#include "client/blocking_step.hpp"
#include "client/decimal.hpp"
#include "client/races.hpp"
#include "qarn_log/log.hpp"
#include "qarn_sync/apply.hpp"
#include "qarn_sync/http_transport.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/selection.hpp"

namespace qarn_sync::client {
namespace {

constexpr std::string_view kLogShorter =
    "sync: the relay's log is shorter than this device's position in it; reading it from the start";

// White space trimmed, one optional sign; anything else is unreadable.
std::optional<std::int64_t> log_position_number(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  return signed_decimal(text);
}

// A reply over the transport's size cap: the page must be asked for in
// smaller parts.
bool too_large(const SyncError& error) {
  return error.is(SyncError::Kind::Unreachable) && error.text() == kTooLarge;
}

// Runs a transaction that answers whether the configuration held; false is
// the replaced error.
template <class F>
Result<void> held_tx(const qarn_core::Db& db, const MadeFor& made_for, F step) {
  auto done = db.with_tx([&](qarn_core::Conn& conn) -> Result<bool> {
    auto held = made_for.holds(conn);
    if (!held || !*held) return held;
    if (auto stepped = step(conn); !stepped) return std::unexpected(std::move(stepped).error());
    return true;
  });
  if (!done) return std::unexpected(std::move(done).error());
  if (!*done) return std::unexpected(replaced());
  return {};
}

}  // namespace

// Every op pulled moves this device's clock past its own, and a mark stamped
// after that is dated after it: a change made while the program was closed
// would then win over a newer change of another device. So the marks waiting
// at the start are stamped before the first pull. With `pull_first` set the
// pull comes first on purpose and the push stamps after it. A failed stamp
// does not hold the pull back (the push tries again); the next pull retries.
qarn_core::Awaitable<void> SyncClient::stamp_before_first_pull() {
  if (stamped_before_pull_.load()) co_return;
  auto stamp = [db = db_]() -> Result<void> {
    auto first = outbox::must_pull_first(*db);
    if (!first) return std::unexpected(std::move(first).error());
    if (*first) return {};
    if (auto stamped = outbox::stamp_all(*db); !stamped) return std::unexpected(SyncError(stamped.error()));
    return {};
  };
  auto stamped = co_await blocking(std::move(stamp));
  if (!stamped) {
    qarn_log::warn(kLogTarget, "sync: the waiting changes could not be stamped before the pull: {}",
                   stamped.error().message());
    co_return;
  }
  stamped_before_pull_.store(true);
}

qarn_core::Awaitable<Result<Pull>> SyncClient::pull_inner(std::optional<LongPoll> long_poll, CancelToken token) {
  auto forced = co_await in_force();
  if (!forced) co_return std::unexpected(std::move(forced).error());
  auto stamping = stamp_before_first_pull();
  co_await std::move(stamping);
  const bool with_voice = holds_voice_key();

  auto catch_up = [db = db_, made_for = made_for_, with_voice]() -> Result<void> {
    return held_tx(*db, made_for, [&](qarn_core::Conn& conn) -> Result<void> {
      auto selected = selection::load_in(conn);
      if (!selected) return std::unexpected(std::move(selected).error());
      selected->voiceprints = selected->voiceprints && with_voice;
      auto noted = selection::catch_up_in(conn, *selected);
      if (!noted) return std::unexpected(std::move(noted).error());
      return {};
    });
  };
  if (auto caught = co_await blocking(std::move(catch_up)); !caught) co_return std::unexpected(caught.error());

  Pull pull;
  std::uint64_t damaged = 0;
  unreadable::Opened opened;
  std::uint64_t wait_s = long_poll ? static_cast<std::uint64_t>(long_poll->wait.count()) : 0;
  std::uint32_t limit = kPageSize;
  for (;;) {
    if (token.is_cancelled()) co_return pull;
    auto cursor = [db = db_, made_for = made_for_]() -> Result<std::string> {
      std::string position;
      auto held = held_tx(*db, made_for, [&](qarn_core::Conn& conn) -> Result<void> {
        auto read = selection::cursor_for_pull_in(conn);
        if (!read) return std::unexpected(std::move(read).error());
        position = std::move(*read);
        return {};
      });
      if (!held) return std::unexpected(std::move(held).error());
      return position;
    };
    auto after = co_await blocking(std::move(cursor));
    if (!after) co_return std::unexpected(std::move(after).error());

    auto relay = api();
    std::optional<Result<Pulled>> reply;
    if (long_poll && wait_s > 0) {
      using namespace qarn_support::race_operators;
      auto asked = relay.pull(*after, limit, wait_s);
      auto poked = long_poll->notify->wait();
      auto cancelled = until_cancelled(token);
      auto won = co_await (std::move(asked) || std::move(poked) || std::move(cancelled));
      if (won.index() != 0) co_return pull;
      reply.emplace(std::move(std::get<0>(won)));
    } else {
      auto asked = relay.pull(*after, limit, wait_s);
      auto answered = co_await unless_cancelled(token, std::move(asked));
      if (!answered) co_return pull;
      reply.emplace(std::move(*answered));
    }
    if (token.is_cancelled()) co_return pull;
    if (!*reply) {
      // Too many large entries for one reply: ask for fewer, down to one.
      if (too_large(reply->error()) && limit > 1) {
        limit = std::max<std::uint32_t>(1, limit / 2);
        wait_s = 0;
        continue;
      }
      co_return std::unexpected(std::move(*reply).error());
    }
    Pulled page = std::move(**reply);

    if (config_.method == SyncMethod::self_hosted && page.head) {
      const auto standing = log_position_number(*after);
      if (standing && *standing > *page.head) {
        qarn_log::warn(kLogTarget, "{}", kLogShorter);
        auto reset = [db = db_, made_for = made_for_]() -> Result<void> {
          return held_tx(*db, made_for, [](qarn_core::Conn& conn) { return config::the_log_was_replaced_in(conn); });
        };
        if (auto done = co_await blocking(std::move(reset)); !done) co_return std::unexpected(done.error());
        wait_s = 0;
        continue;
      }
    }

    bool more = page.ops.size() >= limit;
    if (!more && page.head && !page.ops.empty()) {
      const auto last = log_position_number(page.ops.back().seq);
      more = last && *last < *page.head;
    }
    auto receive = [db = db_, made_for = made_for_, self = shared_from_this(), after = *after,
                    ops = std::move(page.ops)]() -> Result<Received> {
      return receive_all(*db, self->keys(), made_for, after, ops);
    };
    auto received = co_await blocking(std::move(receive));
    if (!received) co_return std::unexpected(std::move(received).error());
    pull.applied += received->applied;
    damaged += received->damaged_count;
    for (auto& [device, seq] : received->opened) opened[device] = seq;
    // A page that fitted: back to whole pages.
    limit = kPageSize;
    if (!more) break;
    wait_s = 0;
  }
  if (token.is_cancelled()) co_return pull;

  auto finish = [db = db_, made_for = made_for_, settings = settings_, with_voice]() -> Result<std::uint64_t> {
    const apply::Check check = [&made_for](qarn_core::Conn& conn) { return made_for.holds(conn); };
    auto retried = apply::retry_parked_while(*db, check, with_voice);
    if (!retried) return std::unexpected(std::move(retried).error());
    if (!*retried) return std::unexpected(replaced());
    if (settings) {
      if (auto delivered = settings_sync::deliver(*db, *settings); !delivered)
        return std::unexpected(std::move(delivered).error());
    }
    auto pulled = held_tx(*db, made_for, [](qarn_core::Conn& conn) { return outbox::pulled_in(conn); });
    if (!pulled) return std::unexpected(std::move(pulled).error());
    return static_cast<std::uint64_t>(**retried);
  };
  auto finished = co_await blocking(std::move(finish));
  if (!finished) co_return std::unexpected(std::move(finished).error());
  pull.applied += *finished;

  auto named = co_await resolve_other_keys(opened, token);
  if (!named) co_return std::unexpected(std::move(named).error());

  {
    auto [lock, health] = this->health();
    if (damaged > 0)
      health->damaged = damaged_sentence(damaged);
    else
      health->damaged.reset();
  }
  pull.complete = true;
  co_return pull;
}

qarn_core::Awaitable<Result<void>> SyncClient::resolve_other_keys(const unreadable::Opened& opened,
                                                                   CancelToken token) {
  auto list = [db = db_]() -> Result<std::vector<unreadable::Note>> {
    return db->with_conn([](qarn_core::Conn& conn) { return unreadable::notes_in(conn); });
  };
  auto notes = co_await blocking(std::move(list));
  if (!notes) co_return std::unexpected(std::move(notes).error());
  if (notes->empty()) co_return Result<void>{};

  const auto now = clock_->now();
  bool fetch = false;
  {
    auto [lock, health] = this->health();
    fetch = !health->names_at || now - *health->names_at >= kNamesFresh;
    for (const auto& [device, position] : *notes)
      if (device != unreadable::kUnknownDevice && !health->names.contains(device)) fetch = true;
    for (const auto& [device, seq] : opened)
      if (!health->names.contains(device)) fetch = true;
  }
  if (fetch) {
    auto asked = devices();
    auto listed = co_await unless_cancelled(token, std::move(asked));
    if (!listed) co_return Result<void>{};
    auto [lock, health] = this->health();
    if (*listed) {
      health->names.clear();
      for (const auto& device : **listed) health->names[device.device_id] = device.name;
    } else {
      qarn_log::debug(kLogTarget, "sync: the device list could not be read ({})", listed->error().message());
    }
    health->names_at = now;
  }
  unreadable::DeviceNames names;
  {
    auto [lock, health] = this->health();
    names = health->names;
  }
  if (names.empty()) co_return Result<void>{};
  auto settle = [db = db_, made_for = made_for_, own = config_.device_id, names = std::move(names), opened,
                 drop_unlisted = config_.method != SyncMethod::folder]() -> Result<void> {
    return held_tx(*db, made_for, [&](qarn_core::Conn& conn) {
      return unreadable::resolve_in(conn, own, names, opened, drop_unlisted);
    });
  };
  auto settled = co_await blocking(std::move(settle));
  // A configuration that moved on meanwhile leaves the notes as they are.
  if (!settled && !(settled.error().is(SyncError::Kind::Config) && settled.error().text() == kReplaced))
    co_return std::unexpected(std::move(settled).error());
  co_return Result<void>{};
}

}  // namespace qarn_sync::client
