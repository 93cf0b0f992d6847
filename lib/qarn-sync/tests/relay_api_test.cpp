// The relay requests as sent and their replies as read, against the
// loopback test relay: its real answers, and replies the test injects.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "relay_fixture.hpp"

namespace qarn_sync::relay_api_test {
namespace {

using nlohmann::json;
using testing::LoopbackRelay;

class RelayApiTest : public LoopbackRelay {
 protected:
  // The next reply to `path_prefix` is `body` with `status`.
  void answer(std::string path_prefix, std::string body, int status = 200) {
    relay_->fail({.path_prefix = std::move(path_prefix), .status = status, .body = std::move(body)});
  }

  Result<Pulled> pull(std::string after = "0", std::uint64_t wait = 0) {
    return testing::finish(api().pull(std::move(after), 500, wait));
  }

  Result<std::vector<std::int64_t>> push(std::vector<PushEntry> entries) {
    return testing::finish(api().push(std::move(entries)));
  }

  Result<bool> lease(std::string action, std::optional<std::chrono::duration<double>> length) {
    return testing::finish(api().lease(kJob, std::move(action), length));
  }

  static constexpr const char* kJob = "01HZY3F8K2M4N6P8R0T2V4X6Z8";
};

TEST_F(RelayApiTest, PushedOpsComeBackInOrderAndALongPollWakesOnANewOne) {
  auto seqs = push({{"01A", device_.id, "AAAA"}, {"01B", device_.id, "BBBB"}});
  ASSERT_TRUE(seqs) << seqs.error().message();
  EXPECT_EQ(*seqs, (std::vector<std::int64_t>{1, 2}));
  auto page = pull();
  ASSERT_TRUE(page) << page.error().message();
  EXPECT_EQ(page->head, 2);
  ASSERT_EQ(page->ops.size(), 2u);
  EXPECT_EQ(page->ops[1], (PulledOp{"2", "01B", "BBBB", device_.id}));

  const auto asked = std::chrono::steady_clock::now();
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto pushed = push({{"01C", device_.id, "CCCC"}});
    EXPECT_TRUE(pushed);
  });
  auto woken = pull("2", 20);
  later.join();
  ASSERT_TRUE(woken) << woken.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
  ASSERT_EQ(woken->ops.size(), 1u);
  EXPECT_EQ(woken->ops[0].seq, "3");
  EXPECT_EQ(relay_->requests().back().target.substr(0, 7), "/v1/ops");
}

TEST_F(RelayApiTest, PullPagesAreReadWholeOrRefused) {
  const std::string long_seq(4096, '7');
  struct Case {
    std::string reply;
    std::optional<std::int64_t> head;
    std::vector<PulledOp> ops;  // empty with `refused` set: the page is refused
    bool refused = false;
  };
  const Case cases[] = {
      {R"({"head":12,"ops":[]})", 12, {}},
      {R"({"ops":[]})", std::nullopt, {}},
      {R"({"head":1.5,"ops":[]})", std::nullopt, {}},
      {R"({"head":3})", std::nullopt, {}, true},
      {R"({"ops":[{"seq":42,"op_id":"o","blob":"b","device":"d"}]})", std::nullopt, {{"42", "o", "b", "d"}}},
      {R"({"ops":[{"seq":"17","op_id":"o","blob":"b","device":""}]})", std::nullopt, {{"17", "o", "b", std::nullopt}}},
      {fmt::format(R"({{"ops":[{{"seq":1,"op_id":"o","blob":"b","device":"{}"}}]}})", std::string(65, 'd')),
       std::nullopt,
       {{"1", "o", "b", std::nullopt}}},
      {fmt::format(R"({{"ops":[{{"seq":"{}","op_id":"o","blob":"b"}}]}})", long_seq),
       std::nullopt,
       {{long_seq, "o", "b", std::nullopt}}},
      {fmt::format(R"({{"ops":[{{"seq":"{}7","op_id":"o","blob":"b"}}]}})", long_seq), std::nullopt, {}, true},
      {R"({"ops":[{"seq":1,"op_id":"o","blob":"b"},{"seq":"","op_id":"o","blob":"b"}]})", std::nullopt, {}, true},
      {R"({"ops":[{"seq":1.5,"op_id":"o","blob":"b"}]})", std::nullopt, {}, true},
      {R"({"ops":[{"seq":1,"op_id":"o"}]})", std::nullopt, {}, true},
  };
  for (const auto& c : cases) {
    answer("/v1/ops", c.reply);
    auto page = pull();
    if (c.refused) {
      ASSERT_FALSE(page) << c.reply;
      EXPECT_EQ(page.error().message(),
                "the sync server refused the request (200): the reply had an op of the wrong shape");
      continue;
    }
    ASSERT_TRUE(page) << c.reply << ": " << page.error().message();
    EXPECT_EQ(page->head, c.head) << c.reply;
    EXPECT_EQ(page->ops, c.ops) << c.reply;
  }
}

TEST_F(RelayApiTest, APositionIsSentFormEncoded) {
  auto refused = pull("a b/c&d", 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 400);
  EXPECT_EQ(relay_->requests().back().target, "/v1/ops?after=a+b%2Fc%26d&limit=500&wait=0");
  EXPECT_EQ(form_encode("*-._~\xc3\xa9"), "*-._%7E%C3%A9");
}

TEST_F(RelayApiTest, APushMustBeAnsweredWithOnePositionPerOp) {
  answer("/v1/ops", R"({"seqs":[1,2,"x"]})");
  auto short_of_one = push({{"a", "d", "b"}, {"b", "d", "b"}, {"c", "d", "b"}});
  ASSERT_FALSE(short_of_one);
  EXPECT_EQ(short_of_one.error().text(), "the reply did not list every op");
  EXPECT_EQ(relay_->requests().back().body,
            R"({"ops":[{"blob":"b","device":"d","op_id":"a"},{"blob":"b","device":"d","op_id":"b"},)"
            R"({"blob":"b","device":"d","op_id":"c"}]})");
}

TEST_F(RelayApiTest, RefusalsHideTheTokenKeepWellFormedCodesAndStayShort) {
  const RelayApi relay = api();
  const std::string token = device_.token;
  auto echoed = relay.refused(401, {{"error", fmt::format("bad token {} ({})", token, token)}});
  EXPECT_EQ(echoed.text(), "bad token [redacted] ([redacted])");
  EXPECT_EQ(relay.refused(500, {{"error", std::string(300, 'e')}}).text(), std::string(200, 'e'));
  EXPECT_EQ(relay.refused(500, nullptr).text(), "no reason given");
  const std::pair<json, std::optional<std::string>> codes[] = {
      {"not_creator", "not_creator"},
      {"no_key_yet", "no_key_yet"},
      {"Not_creator", std::nullopt},
      {"no-key", std::nullopt},
      {"", std::nullopt},
      {std::string(33, 'a'), std::nullopt},
      {7, std::nullopt},
  };
  for (const auto& [code, kept] : codes) EXPECT_EQ(relay.refused(409, {{"code", code}}).code(), kept) << code;
}

TEST_F(RelayApiTest, CallReadsEmptyAndForeignBodies) {
  answer("/v1/a", "", 204);
  auto empty = testing::finish(api().call(Method::Get, "/v1/a", std::nullopt, kRelayTimeout));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->first, 204);
  EXPECT_TRUE(empty->second.is_null());
  answer("/v1/b", "<html>oops</html>", 500);
  auto html = testing::finish(api().call(Method::Get, "/v1/b", std::nullopt, kRelayTimeout));
  ASSERT_TRUE(html);
  EXPECT_TRUE(html->second.is_null());
  EXPECT_EQ(api().refused(html->first, html->second).text(), "no reason given");
  answer("/v1/c", "not json", 200);
  auto garbled = testing::finish(api().call(Method::Get, "/v1/c", std::nullopt, kRelayTimeout));
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().kind(), SyncError::Kind::Refused);
  EXPECT_EQ(garbled.error().text(), "the reply was not JSON");
}

TEST_F(RelayApiTest, LeasesSendWholeBoundedSecondsAndRead409AsNotGranted) {
  using std::chrono::duration;
  const std::pair<std::optional<duration<double>>, std::string> lengths[] = {
      {duration<double>(10), R"({"ttl_s":30})"},
      {duration<double>(90.9), R"({"ttl_s":90})"},
      {duration<double>(7200), R"({"ttl_s":3600})"},
      {std::nullopt, ""},
  };
  for (const auto& [length, body] : lengths) {
    auto granted = lease(length ? "claim" : "release", length);
    ASSERT_TRUE(granted) << body << ": " << granted.error().message();
    EXPECT_TRUE(*granted);
    EXPECT_EQ(relay_->requests().back().body, body);
  }
  EXPECT_EQ(relay_->requests().back().target, fmt::format("/v1/leases/{}/release", kJob));

  // Another device holds the job now.
  auto other = relay_->add_device("desktop");
  auto taken = testing::finish(RelayApi(transport_, other.token).lease(kJob, "claim", duration<double>(60)));
  ASSERT_TRUE(taken && *taken);
  EXPECT_EQ(lease("claim", duration<double>(60)), false);
  EXPECT_EQ(lease("renew", duration<double>(60)), false);

  const std::pair<std::string, bool> replies[] = {
      {R"({"granted":false})", false}, {R"({"granted":"no"})", true}, {"{}", true}, {"", true}};
  for (const auto& [reply, granted] : replies) {
    answer("/v1/leases/", reply);
    EXPECT_EQ(lease("renew", duration<double>(60)), granted) << reply;
  }

  relay_->clear_requests();
  auto not_ulid = testing::finish(api().lease("job/1", "claim", duration<double>(60)));
  ASSERT_FALSE(not_ulid);
  EXPECT_EQ(not_ulid.error().text(), "a hand-off job id is not a ULID");
  EXPECT_TRUE(relay_->requests().empty());
}

TEST_F(RelayApiTest, DevicesAreListedLenientlyAndRemovedByAPathSafeId) {
  auto other = relay_->add_device(std::string(70, 'n'));
  auto listed = testing::finish(api().list_devices());
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1].device_id, other.id);
  EXPECT_EQ((*listed)[1].name, std::string(64, 'n'));
  EXPECT_TRUE((*listed)[0].last_seen_ms);

  answer("/v1/devices", R"({"devices":[{"device_id":"a","name":7,"last_seen_ms":1.5},{"name":"b"}]})");
  auto wrong = testing::finish(api().list_devices());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text(), "the reply had a device of the wrong shape");

  auto removed = testing::finish(api().remove_device(other.id));
  ASSERT_TRUE(removed) << removed.error().message();
  auto again = testing::finish(api().remove_device(other.id));
  EXPECT_TRUE(again) << "a device the relay already forgot is removed";

  relay_->clear_requests();
  for (const char* bad : {"a/b", "", "a b", "a.b", "\xc3\xa9"}) {
    auto refused = testing::finish(api().remove_device(bad));
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().text(), "a device id has the wrong shape");
  }
  EXPECT_TRUE(relay_->requests().empty()) << "nothing is sent for an id unfit for a path";
  EXPECT_TRUE(RelayApi::check_device_path(std::string(64, 'A')));
  EXPECT_FALSE(RelayApi::check_device_path(std::string(65, 'A')));
}

TEST_F(RelayApiTest, DamagedPagesFromTheRelayAreSeenAsTheyAre) {
  auto pushed = push({{"01A", device_.id, "AAAA"}, {"01B", device_.id, "BBBB"}, {"01C", device_.id, "CCCC"}});
  ASSERT_TRUE(pushed);
  relay_->damage_pages({.page_size = 2, .tamper = true, .reorder = true});
  auto page = pull();
  ASSERT_TRUE(page);
  ASSERT_EQ(page->ops.size(), 2u);
  EXPECT_EQ(page->head, 3);
  EXPECT_EQ(page->ops[0].seq, "2");
  EXPECT_EQ(page->ops[1].blob, "BAAA");
}

TEST(RelayCapabilities, MembersAreReadLenientlyWithinTheirBounds) {
  auto read = Capabilities::read(json{{"max_push_ops", 0},
                                      {"poll_hint_s", 1},
                                      {"version", 4294967296},
                                      {"long_poll", "yes"},
                                      {"max_part_bytes", 1000},
                                      {"blobs", true}});
  EXPECT_EQ(read.max_push_ops, 1u);
  EXPECT_EQ(read.poll_hint_s, 5u);
  EXPECT_EQ(read.version, 2u);
  EXPECT_TRUE(read.long_poll);
  EXPECT_EQ(read.max_part_bytes, 65536u);
  EXPECT_TRUE(read.blobs);
  EXPECT_EQ(Capabilities::read(json{{"max_push_ops", 500}, {"push_hint_bytes", -1}}).max_push_ops, 100u);
  EXPECT_EQ(Capabilities::read(json{{"push_hint_bytes", -1}}).push_hint_bytes, 3145728u);
  EXPECT_EQ(Capabilities::self_hosted_default().version, 1u);
}

}  // namespace
}  // namespace qarn_sync::relay_api_test
