// Devices of one sync group on a loopback TLS test relay: each its own data
// folder and library, a saved self-hosted configuration and a sync client.
// Client operations run to their end on an I/O context of the test's, and
// back-offs and rests on a clock the test holds.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/core.h>

#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_core/library/ulid.hpp"
#include "qarn_sync/base64.hpp"
#include "qarn_sync/client.hpp"
#include "qarn_sync/crypto.hpp"
#include "qarn_sync/envelope.hpp"
#include "qarn_sync/http_transport.hpp"
#include "qarn_sync/ops.hpp"
#include "qarn_sync/outbox.hpp"
#include "relay/test_relay.hpp"
#include "run_within.hpp"
#include "temp_dir.hpp"

namespace qarn_sync::client::testing {

namespace asio = boost::asio;
using nlohmann::json;

// Sleeps end at once and move the clock on; with `hang` they last until the
// caller gives up.
class TestClock final : public SyncClock {
 public:
  std::chrono::steady_clock::time_point now() override { return now_; }
  asio::awaitable<void> sleep(std::chrono::milliseconds duration) override {
    sleeps.push_back(duration);
    if (on_sleep) on_sleep(sleeps.size());
    if (hang) {
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
      boost::system::error_code ignored;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      co_return;
    }
    now_ += duration;
  }

  std::vector<std::chrono::milliseconds> sleeps;
  std::function<void(std::size_t)> on_sleep;
  bool hang = false;

 private:
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

// Runs `op` to its end on `io`, within the tests' limit.
template <class T>
T drive(asio::io_context& io, qarn_core::Awaitable<T> op) {
  std::optional<T> out;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { out.emplace(co_await std::move(op)); }, asio::detached);
  qarn_test::run_within(io, "a sync operation");
  if (!out) {
    ADD_FAILURE() << "the operation ended without an answer";
    std::abort();
  }
  return std::move(*out);
}

inline void drive_void(asio::io_context& io, qarn_core::Awaitable<void> op) {
  asio::co_spawn(io, std::move(op), asio::detached);
  qarn_test::run_within(io, "a sync operation");
}

inline qarn_core::Key group_key(std::uint8_t fill) {
  std::array<std::uint8_t, qarn_core::kKeyBytes> bytes{};
  bytes.fill(fill);
  return qarn_core::Key(bytes);
}

struct Device {
  qarn_test::TempDir dir;
  std::shared_ptr<qarn_core::Db> db;
  qarn_test::RelayDevice relay_device;
  SyncConfig config;
  std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
  std::shared_ptr<SyncClient> client;

  std::string shell(const std::string& sql) { return qarn_test::sqlite_shell(dir / "corvane.db", sql); }
  // The synced rows and their versions, as the sqlite3 shell prints them.
  std::string synced_dump() {
    return shell(
        "SELECT * FROM meetings ORDER BY id; SELECT * FROM turns ORDER BY id; "
        "SELECT * FROM words ORDER BY meeting_id, track_kind, idx; "
        "SELECT entity, entity_id, hlc, deleted FROM entity_versions ORDER BY entity, entity_id;");
  }
};

// A meeting as an op carries it.
inline Op meeting_op(std::string_view id, std::string_view title, std::uint64_t wall, std::string_view device) {
  json row = {{"id", id},     {"title", title},           {"started_at", 1000},
              {"source", "mic"}, {"origin_device", device}, {"status", "ready"}};
  return Op{qarn_core::new_id(), Hlc{wall, 0, std::string(device)}, EntityKind::Meeting, std::string(id),
            Body::value(json{{"tables", {{"meetings", json::array({row})}}}})};
}

// The relay entries of one op, sealed as a device of the group seals them.
inline std::vector<PushEntry> sealed_entries(const qarn_core::Key& key, const Op& op, std::string_view device) {
  std::vector<PushEntry> out;
  auto frames = envelope::frames(op.op_id, write_op(op));
  EXPECT_TRUE(frames) << frames.error().message();
  if (!frames) return out;
  for (const auto& frame : *frames) {
    auto sealed = crypto::seal(key, frame.bytes.bytes(), crypto::bytes_of(frame.id));
    out.push_back({frame.id, std::string(device), to_base64(sealed)});
  }
  return out;
}

inline std::string meeting_sql(std::string_view id, std::string_view title) {
  return fmt::format(
      "INSERT INTO meetings (id, title, started_at, source, origin_device, status) "
      "VALUES ('{}', '{}', 1000, 'mic', 'dev', 'ready');",
      id, title);
}

class RelayDevices : public ::testing::Test {
 protected:
  void SetUp() override { start_relay({}); }

  void start_relay(std::optional<json> capabilities) {
    qarn_test::TestRelay::Options options;
    if (capabilities) options.capabilities = *capabilities;
    auto started = qarn_test::TestRelay::start(relay_dir_.path(), options);
    ASSERT_TRUE(started) << started.error();
    relay_ = std::move(*started);
  }

  // A device joined to the group and connected; its client is made.
  Device& join(const std::string& name, std::uint8_t key_fill = 7) {
    auto& device = devices_.emplace_back();
    auto db = qarn_core::Db::open(device.dir / "corvane.db");
    EXPECT_TRUE(db);
    device.db = std::make_shared<qarn_core::Db>(std::move(*db));
    device.relay_device = relay_->add_device(name);
    device.config = SyncConfig::self_hosted(relay_->url(), device.relay_device.id, Token(device.relay_device.token),
                                            group_key(key_fill));
    auto saved = device.config.save(device.dir.path(), *device.db);
    EXPECT_TRUE(saved) << saved.error().message();
    make_client(device);
    return device;
  }

  void make_client(Device& device) {
    auto transport = HttpTransport::trusting(relay_->url(), relay_->ca_file());
    EXPECT_TRUE(transport) << transport.error().message();
    auto made = SyncClient::create(device.config, device.db, *transport, io_.get_executor(), device.clock);
    EXPECT_TRUE(made) << made.error().message();
    device.client = *made;
  }

  Result<Push> push(Device& device) { return drive(io_, device.client->push_inner(CancelToken())); }
  Result<Pull> pull(Device& device) { return drive(io_, device.client->pull_inner(std::nullopt, CancelToken())); }
  Result<void> cycle(Device& device) { return drive(io_, device.client->cycle(CancelToken())); }
  Result<std::vector<std::int64_t>> relay_push(const std::vector<PushEntry>& entries, const Device& as) {
    auto transport = HttpTransport::trusting(relay_->url(), relay_->ca_file());
    EXPECT_TRUE(transport);
    RelayApi api(*transport, as.relay_device.token);
    return drive(io_, api.push(entries));
  }

  std::vector<qarn_test::RelayRequest> requests_to(std::string_view method, std::string_view prefix) const {
    std::vector<qarn_test::RelayRequest> out;
    for (auto& request : relay_->requests())
      if (request.method == method && request.target.starts_with(prefix)) out.push_back(request);
    return out;
  }

  asio::io_context io_;
  qarn_test::TempDir relay_dir_;
  std::unique_ptr<qarn_test::TestRelay> relay_;
  std::deque<Device> devices_;
};

}  // namespace qarn_sync::client::testing
