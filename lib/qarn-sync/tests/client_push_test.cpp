// Pushing: batches within the relay's limits, a configuration saved while a
// batch is in flight, and an op that can never be sent.
#include <thread>

#include "client_devices.hpp"

namespace qarn_sync::client::testing {
namespace {

std::string people_sql(int count, int first = 1) {
  return fmt::format(
      "WITH RECURSIVE n(i) AS (SELECT {0} UNION ALL SELECT i + 1 FROM n WHERE i < {1}) "
      "INSERT INTO people (id, name, color_idx) SELECT printf('01J5ZQ8Y3W2M4N6P7R8S%06d', i), 'P' || i, 1 FROM n;",
      first, first + count - 1);
}

std::size_t entries_in(const qarn_test::RelayRequest& request) {
  return json::parse(request.body).at("ops").size();
}

class ClientPush : public RelayDevices {};

TEST_F(ClientPush, PendingOpsGoInBatchesOfTheRelaysLimit) {
  auto& a = join("a");
  a.shell(people_sql(250));
  relay_->clear_requests();
  auto pushed = push(a);
  ASSERT_TRUE(pushed) << pushed.error().message();
  EXPECT_TRUE(pushed->drained);
  EXPECT_EQ(pushed->sent, 250u);
  const auto posts = requests_to("POST", "/v1/ops");
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(entries_in(posts[0]), 100u);
  EXPECT_EQ(entries_in(posts[1]), 100u);
  EXPECT_EQ(entries_in(posts[2]), 50u);
  EXPECT_EQ(a.shell("SELECT COUNT(*) FROM sync_outbox WHERE sent = 0;"), "0\n");

  // Nothing left: no request at all.
  relay_->clear_requests();
  auto again = push(a);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->sent, 0u);
  EXPECT_TRUE(requests_to("POST", "/v1/ops").empty());
}

TEST_F(ClientPush, AConfigurationSavedWhileABatchIsInFlightMarksNothing) {
  auto& a = join("a");
  a.shell(people_sql(3));
  ASSERT_TRUE(outbox::stamp_all(*a.db));
  const auto before = a.shell("SELECT op_id, sent FROM sync_outbox ORDER BY op_id;");
  relay_->fail({.method = "POST", .path_prefix = "/v1/ops", .delay = std::chrono::milliseconds(1500)});
  std::thread saver([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    auto changed = a.config;
    changed.token = Token("another token");
    auto saved = changed.save(a.dir.path(), *a.db);
    EXPECT_TRUE(saved) << saved.error().message();
  });
  auto pushed = push(a);
  saver.join();
  ASSERT_FALSE(pushed);
  EXPECT_EQ(pushed.error().message(), kReplaced);
  EXPECT_EQ(a.shell("SELECT op_id, sent FROM sync_outbox ORDER BY op_id;"), before);
}

TEST_F(ClientPush, AnOpTooLargeToSendStaysAndTheLaterOnesGo) {
  auto& a = join("a");
  // 1024 pieces of 204,800 bytes is the most an op may carry; the name is
  // grown in the outbox itself, which is quicker than stamping it.
  a.shell("INSERT INTO people (id, name, color_idx) VALUES ('01J5ZQ8Y3W2M4N6P7R8S000000', 'Big', 1);");
  ASSERT_TRUE(outbox::stamp_all(*a.db));
  a.shell("UPDATE sync_outbox SET body = replace(body, '\"Big\"', '\"' || printf('%.*c', 210000000, 'x') || '\"');");
  a.shell(people_sql(2, 1));
  auto pushed = push(a);
  ASSERT_TRUE(pushed) << pushed.error().message();
  EXPECT_TRUE(pushed->drained);
  EXPECT_EQ(pushed->sent, 2u);
  EXPECT_EQ(a.shell("SELECT entity_id FROM sync_outbox WHERE sent = 0;"), "01J5ZQ8Y3W2M4N6P7R8S000000\n");
}

}  // namespace
}  // namespace qarn_sync::client::testing
