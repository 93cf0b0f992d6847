// Push and pull of operations over a sync folder. A cloud drive's lateness
// is played by hand in a plain temporary folder: batch files held back and
// moved in later, conflict copies, files cut short, placeholders.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "file_text.hpp"
#include "folder_relay_fixture.hpp"
#include "qarn_support/text.hpp"
#include "qarn_sync/relay_api.hpp"
#include "run_within.hpp"

namespace qarn_sync::folder_ops_test {
namespace {

using namespace folder_relay_fixture;
using Json = nlohmann::json;

std::string push_body(const std::vector<std::string>& op_ids) {
  Json ops = Json::array();
  for (const auto& id : op_ids) ops.push_back({{"op_id", id}, {"device", "ignored"}, {"blob", "sealed-" + id}});
  return Json{{"ops", std::move(ops)}}.dump();
}

std::vector<std::string> op_ids(const std::string& prefix, int first, int last) {
  std::vector<std::string> ids;
  for (int i = first; i <= last; ++i) ids.push_back(prefix + std::to_string(i));
  return ids;
}

std::string push(folder::FolderRelay& relay, const std::vector<std::string>& ids) {
  return answer(send(relay, Method::Post, "/v1/ops", push_body(ids)));
}

std::vector<std::string> batch_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Writes one batch file of `device` by hand, as another computer's push
// would have; the ops are "<prefix><seq>".
void put_batch(const FolderGroup& group, const std::string& device, std::int64_t first, std::int64_t last,
               const std::string& file_name = "", const std::string& prefix = "") {
  folder::files::Batch batch{1, group.group, device, first, last, {}};
  for (auto s = first; s <= last; ++s) {
    const std::string id = (prefix.empty() ? device.substr(20) + "-" : prefix) + std::to_string(s);
    batch.ops.push_back({s, id, "blob-" + id});
  }
  const auto dir = group.root / "ops" / device;
  fs::create_directories(dir);
  const auto bytes = folder::files::encode_batch(batch);
  std::ofstream(dir / (file_name.empty() ? folder::files::batch_file_name(first, last) : file_name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Pulled {
  std::vector<std::string> op_ids;
  std::vector<std::string> seqs;
  std::string error;
};

Pulled pull(folder::FolderRelay& relay, const std::string& after = "", int limit = 500) {
  auto got =
      send(relay, Method::Get, "/v1/ops?after=" + form_encode(after) + "&limit=" + std::to_string(limit) + "&wait=30");
  Pulled pulled;
  if (!got) {
    pulled.error = got.error().message();
    return pulled;
  }
  EXPECT_EQ(got->status, 200) << got->body;
  const Json page = Json::parse(got->body);
  for (const auto& op : page.at("ops")) {
    pulled.op_ids.push_back(op.at("op_id").template get<std::string>());
    pulled.seqs.push_back(op.at("seq").template get<std::string>());
  }
  return pulled;
}

TEST(FolderPush, WritesOneBatchPerPushAndFindsItsOpsAgain) {
  FolderGroup group;
  auto x = group.relay(0);
  const auto own = group.root / "ops" / group.ids[0];
  EXPECT_EQ(push(x, {"a", "b", "c"}), R"(200 {"seqs":[1,2,3]})");
  EXPECT_EQ(batch_files(own), std::vector<std::string>{"1-3.ops"});
  EXPECT_EQ(push(x, {"a", "b", "c"}), R"(200 {"seqs":[1,2,3]})");
  EXPECT_EQ(push(x, {"d", "b", "d"}), R"(200 {"seqs":[4,2,4]})");
  EXPECT_EQ(batch_files(own), (std::vector<std::string>{"1-3.ops", "4-4.ops"}));
  EXPECT_EQ(push(x, {}), R"(200 {"seqs":[]})");

  // After a restart the newest batch files tell which ops were written.
  auto again = group.relay(0);
  EXPECT_EQ(push(again, {"d", "e"}), R"(200 {"seqs":[4,5]})");
  EXPECT_EQ(batch_files(own), (std::vector<std::string>{"1-3.ops", "4-4.ops", "5-5.ops"}));
}

TEST(FolderPush, RefusesBadBodiesBeforeTouchingAFile) {
  FolderGroup group;
  auto x = group.relay(0);
  const std::string wrong_shape = R"(400 {"error":"an op is of the wrong shape"})";
  const std::pair<std::string, std::string> cases[] = {
      {"not json", R"(400 {"error":"the body is not JSON"})"},
      {"[]", R"(400 {"error":"no ops"})"},
      {R"({"ops":{}})", R"(400 {"error":"no ops"})"},
      {push_body(op_ids("op", 1, 1001)), R"(413 {"error":"too many ops in one request"})"},
      {push_body({"has space"}), wrong_shape},
      {push_body({std::string(65, 'a')}), wrong_shape},
      {R"({"ops":[{"op_id":"a"}]})", wrong_shape},
      {R"({"ops":[{"op_id":"a","blob":"x"},{"op_id":"","blob":"y"}]})", wrong_shape},
  };
  for (const auto& [body, expected] : cases)
    EXPECT_EQ(answer(send(x, Method::Post, "/v1/ops", body)), expected) << body;
  EXPECT_FALSE(fs::exists(group.root / "ops" / group.ids[0] / "1-1.ops"));
  EXPECT_EQ(push(x, op_ids("op", 1, 1000)).substr(0, 22), R"(200 {"seqs":[1,2,3,4,5)");
}

TEST(FolderPush, ContinuesAfterTheHighWaterMarkOrTheLastFile) {
  FolderGroup group;
  const auto mark = group.data[0] / ("folder-" + group.group + "-" + group.ids[0] + ".seq");
  std::ofstream(mark) << " 40\n";
  auto x = group.relay(0);
  EXPECT_EQ(push(x, {"a"}), R"(200 {"seqs":[41]})");
  EXPECT_TRUE(fs::exists(group.root / "ops" / group.ids[0] / "41-41.ops"));
  EXPECT_EQ(x.inner()->high_water(), 41);

  put_batch(group, group.ids[0], 42, 45);
  EXPECT_EQ(push(x, {"b"}), R"(200 {"seqs":[46]})");
  EXPECT_EQ(x.inner()->high_water(), 46);
  x.inner()->set_high_water(3);
  EXPECT_EQ(x.inner()->high_water(), 46) << "the mark never goes down";
  for (std::string_view text : {"-7", "12x", "+", ""}) {
    std::ofstream(mark) << text;
    EXPECT_EQ(x.inner()->high_water(), 0) << text;
  }
}

// Another writer of this device id takes the name this push chose.
class TakesTheName final : public folder::FileSystem {
 public:
  explicit TakesTheName(std::function<void()> before) : before_(std::move(before)) {}
  std::error_code link(const fs::path& existing, const fs::path& name) override {
    if (name.filename() == "4-5.ops" && before_) std::exchange(before_, nullptr)();
    return FileSystem::link(existing, name);
  }
  std::error_code rename_no_replace(const fs::path& from, const fs::path& to) override {
    if (to.filename() == "4-5.ops" && before_) std::exchange(before_, nullptr)();
    return FileSystem::rename_no_replace(from, to);
  }

 private:
  std::function<void()> before_;
};

TEST(FolderPush, ANameTakenDuringThePushMovesItOn) {
  FolderGroup group;
  auto x = group.relay(0);
  EXPECT_EQ(push(x, {"a", "b", "c"}), R"(200 {"seqs":[1,2,3]})");
  TakesTheName calls([&] { put_batch(group, group.ids[0], 4, 5, "", "other-"); });
  folder::FileSystemOverride in_use(calls);
  EXPECT_EQ(push(x, {"d", "e"}), R"(200 {"seqs":[6,7]})");
  EXPECT_EQ(batch_files(group.root / "ops" / group.ids[0]),
            (std::vector<std::string>{"1-3.ops", "4-5.ops", "6-7.ops"}));
}

TEST(FolderPush, TwoProcessesOfOneDeviceNeverShareANumber) {
  FolderGroup group;
  auto push_ten_times = [&](const std::string& prefix) {
    auto relay = group.relay(0);
    bool ok = true;
    for (int round = 0; round < 10; ++round) {
      auto done = relay.inner()->push(push_body(op_ids(prefix, round * 10 + 1, round * 10 + 10)));
      ok = ok && done && done->status == 200;
    }
    return ok;
  };
  // The pushes call the relay directly: a child of a process with a thread
  // pool must not use it.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(push_ten_times("child-") ? 0 : 1);
  const bool parent_ok = push_ten_times("parent-");
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(parent_ok);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::vector<folder::files::BatchName> names;
  ASSERT_TRUE(folder::files::list_batches(group.root / "ops" / group.ids[0], names));
  std::ranges::sort(names, {}, &folder::files::BatchName::first);
  std::int64_t next = 1;
  for (const auto& name : names) {
    EXPECT_EQ(name.first, next) << name.path;
    next = name.last + 1;
  }
  EXPECT_EQ(next, 201);
}

TEST(FolderPush, WaitsForTheWriteLockOfAnotherProcess) {
  FolderGroup group;
  auto x = group.relay(0);
  const auto lock_file = group.data[0] / ("folder-" + group.group + "-" + group.ids[0] + ".lock");
  EXPECT_EQ(push(x, {"a"}), R"(200 {"seqs":[1]})");
  const auto second = group.root / "ops" / group.ids[0] / "2-2.ops";
  {
    OtherHolder holder(lock_file);
    EXPECT_EQ(answer(send(x, Method::Post, "/v1/ops", push_body({"b"}), std::chrono::seconds(1))),
              "error: The sync folder took too long to answer. Sync tries again on its own.");
    EXPECT_FALSE(fs::exists(second));
  }
  // The abandoned push runs on once the lock is let go.
  for (int i = 0; i < 500 && !fs::exists(second); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(push(x, {"b"}), R"(200 {"seqs":[2]})");

  // A holder that never lets go gives the thread back after the bound.
  x.inner()->lock_wait_limit = std::chrono::milliseconds(300);
  OtherHolder stuck(lock_file);
  auto refused = x.inner()->push(push_body({"c"}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Orvek could not write to the sync folder. Sync tries again on its own.");
}

// Relays whose waits run on a clock the test moves.
struct Clocked {
  explicit Clocked(const FolderGroup& group, std::size_t who = 2) {
    auto options = group.options(who);
    options.stuck_after = std::chrono::hours(1);
    relay.emplace(group.relay(who, std::move(options)));
    relay->inner()->steady_now = [this] { return now; };
  }
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  std::optional<folder::FolderRelay> relay;
};

TEST(FolderPull, DeliversEachDeviceInTurnWithAResumableCursor) {
  FolderGroup group;
  put_batch(group, group.ids[0], 1, 2);
  put_batch(group, group.ids[1], 1, 2);
  auto z = group.relay(2);
  const auto& X = group.ids[0];
  const auto& Y = group.ids[1];
  auto all = pull(z);
  EXPECT_EQ(all.op_ids, (std::vector<std::string>{X.substr(20) + "-1", X.substr(20) + "-2", Y.substr(20) + "-1",
                                                  Y.substr(20) + "-2"}));
  EXPECT_EQ(all.seqs, (std::vector<std::string>{Json{{X, 1}}.dump(), Json{{X, 2}}.dump(), Json{{X, 2}, {Y, 1}}.dump(),
                                                Json{{X, 2}, {Y, 2}}.dump()}));
  // Resuming behind any op gives the rest; "0" and "" start from nothing.
  EXPECT_EQ(pull(z, all.seqs[1]).op_ids.size(), 2u);
  EXPECT_TRUE(pull(z, all.seqs[3]).op_ids.empty());
  EXPECT_EQ(pull(z, "0").op_ids.size(), 4u);
  EXPECT_EQ(pull(z, "", 0).op_ids.size(), 1u);
  EXPECT_EQ(answer(send(z, Method::Get, "/v1/ops?limit=many")).substr(0, 4), "200 ");
  // A key in lower case is the same device; a position that is no integer
  // is dropped.
  std::string lower = qarn_support::ascii_lower(X);
  EXPECT_EQ(pull(z, Json{{lower, 2}, {Y, 1.5}}.dump()).op_ids.size(), 2u);
}

TEST(FolderPull, ConflictCopiesAndLateFilesAreDelivered) {
  FolderGroup group;
  const auto& X = group.ids[0];
  put_batch(group, X, 1, 2);
  put_batch(group, X, 3, 4);
  put_batch(group, X, 3, 4, "3-4 2.ops", "copy-");
  auto z = group.relay(2);
  auto pulled = pull(z, Json{{X, 2}}.dump());
  const std::string x = X.substr(20) + "-";
  EXPECT_EQ(pulled.op_ids, (std::vector<std::string>{x + "3", "copy-3", x + "4", "copy-4"}));
  EXPECT_EQ(pulled.seqs, (std::vector<std::string>{Json{{X, 2}}.dump(), Json{{X, 3}}.dump(), Json{{X, 3}}.dump(),
                                                   Json{{X, 4}}.dump()}));

  // A file that shows up behind the position brings its ops not yet seen.
  put_batch(group, X, 1, 3, "1-3 2.ops", "late-");
  put_batch(group, X, 5, 5);
  auto later = pull(z, pulled.seqs.back());
  EXPECT_EQ(later.op_ids, (std::vector<std::string>{"late-1", "late-2", "late-3", x + "5"}));
  EXPECT_EQ(later.seqs[0], (Json{{X, 4}}.dump()));
  EXPECT_EQ(later.seqs[3], (Json{{X, 5}}.dump()));
}

TEST(FolderPull, WaitsForAFileStillArrivingAndNamesTheDeviceAfterAnHour) {
  FolderGroup group;
  const auto& X = group.ids[0];
  auto x = group.relay(0, [&] {
    auto options = group.options(0);
    options.name = "Laptop";
    return options;
  }());
  EXPECT_EQ(answer(send(x, Method::Get, "/v1/devices")).substr(0, 4), "200 ");
  put_batch(group, X, 1, 2);
  put_batch(group, X, 4, 5);
  Clocked z(group);
  auto first = pull(*z.relay);
  EXPECT_EQ(first.op_ids.size(), 2u);
  const std::string at_two = first.seqs.back();
  EXPECT_TRUE(pull(*z.relay, at_two).op_ids.empty());
  z.now += std::chrono::minutes(61);
  const std::string sentence =
      "Some changes from Laptop never arrived in the sync folder. On Laptop, choose Disconnect, then connect it "
      "again. If Laptop is gone for good, remove it in Devices.";
  EXPECT_EQ(pull(*z.relay, at_two).error, sentence);
  EXPECT_TRUE(folder::is_folder_sentence(sentence));

  // A file cut short holds the device back until it is whole.
  const auto third = group.root / "ops" / X / "3-3.ops";
  put_batch(group, X, 3, 3);
  const auto whole = qarn_test::file_text(third);
  std::ofstream(third, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
  EXPECT_TRUE(pull(*z.relay, at_two).op_ids.empty());
  std::ofstream(third, std::ios::binary | std::ios::trunc) << whole;
  EXPECT_EQ(pull(*z.relay, at_two).op_ids.size(), 3u);

  // Once the device is removed its missing changes are nobody's worry.
  fs::remove(third);
  EXPECT_TRUE(pull(*z.relay, at_two).op_ids.empty());
  z.now += std::chrono::minutes(61);
  EXPECT_EQ(pull(*z.relay, at_two).error, sentence);
  auto y = group.relay(1);
  EXPECT_EQ(answer(send(y, Method::Delete, "/v1/devices/" + X)), R"(200 {"removed":true})");
  EXPECT_EQ(answer(send(*z.relay, Method::Get, "/v1/ops?after=" + form_encode(at_two))), R"(200 {"ops":[]})");
}

// What stands under the next batch's name may be no file at all: a FIFO, or
// a link to a device. It holds back only its own device, as a file still
// arriving would, and the other devices' changes still come.
TEST(FolderPull, AFifoOrADeviceUnderABatchNameHoldsBackOnlyItsDevice) {
  for (const std::string kind : {"fifo", "device"}) {
    FolderGroup group;
    const auto& X = group.ids[0];
    const auto& Y = group.ids[1];
    put_batch(group, X, 1, 1);
    const auto hostile = group.root / "ops" / X / "2-2.ops";
    if (kind == "fifo") ASSERT_EQ(::mkfifo(hostile.c_str(), 0600), 0);
    else fs::create_symlink("/dev/zero", hostile);
    put_batch(group, Y, 1, 2);
    auto z = group.relay(2);
    EXPECT_EQ(pull(z).op_ids, (std::vector<std::string>{X.substr(20) + "-1", Y.substr(20) + "-1", Y.substr(20) + "-2"}))
        << kind;
  }
}

TEST(FolderPull, StuckSentenceNamesOnlyADeviceWithAFittingName) {
  EXPECT_TRUE(folder::is_stuck_from(
      "Some changes from Büro never arrived in the sync folder. On Büro, choose Disconnect, then connect it again. If "
      "Büro is gone for good, remove it in Devices."));
  EXPECT_FALSE(folder::is_stuck_from(
      "Some changes from A never arrived in the sync folder. On B, choose Disconnect, then connect it again. If A is "
      "gone for good, remove it in Devices."));
  EXPECT_FALSE(folder::is_stuck_from(
      "Some changes from \t never arrived in the sync folder. On \t, choose Disconnect, then connect it again. If \t "
      "is gone for good, remove it in Devices."));
  EXPECT_TRUE(folder::is_folder_sentence(folder::kChangesNeverArrived));
}

TEST(FolderPull, AReaderRaisesItsPublishedMarks) {
  FolderGroup group;
  put_batch(group, group.ids[0], 1, 2);
  auto y = group.relay(1);
  auto pulled = pull(y);
  ASSERT_EQ(pulled.seqs.size(), 2u);
  pull(y, pulled.seqs.back());
  std::lock_guard lock(y.inner()->state_lock);
  EXPECT_EQ(y.inner()->state.read_upto, (std::map<std::string, std::int64_t>{{group.ids[0], 2}}));
}

// A group larger than a relay's position allows: the cursor past 200 device
// folders is longer than 4,096 bytes, and the client still pulls every op,
// page by page, to the end.
TEST(FolderPull, TheClientPullsAGroupOfTwoHundredDevicesToTheEnd) {
  FolderGroup group;
  constexpr int kDevices = 200;
  constexpr std::int64_t kOpsEach = 3;
  for (int d = 0; d < kDevices; ++d) {
    const auto device = qarn_core::new_id();
    put_batch(group, device, 1, kOpsEach, "", device + "-");
  }
  RelayApi api(std::make_shared<folder::FolderRelay>(group.relay(2)), "");
  auto page_after = [&api](const std::string& after) {
    boost::asio::io_context io;
    std::optional<Result<qarn_sync::Pulled>> out;
    boost::asio::co_spawn(
        io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await api.pull(after, 500, 0)); },
        boost::asio::detached);
    qarn_test::run_within(io, "a page of the pull");
    return std::move(*out);
  };

  std::set<std::string> taken;
  std::string after = "0";
  int pages = 0;
  for (; pages < 10; ++pages) {
    auto page = page_after(after);
    ASSERT_TRUE(page) << page.error().message();
    if (page->ops.empty()) break;
    for (const auto& op : page->ops) taken.insert(op.op_id);
    after = page->ops.back().seq;
  }
  EXPECT_EQ(taken.size(), static_cast<std::size_t>(kDevices * kOpsEach));
  EXPECT_EQ(pages, 2);
  EXPECT_GT(after.size(), kMaxRelayPositionBytes);
  const auto cursor = Json::parse(after);
  EXPECT_EQ(cursor.size(), static_cast<std::size_t>(kDevices));
  for (const auto& [device, position] : cursor.items()) EXPECT_EQ(position, kOpsEach) << device;
}

}  // namespace
}  // namespace qarn_sync::folder_ops_test
