#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "folder_relay_fixture.hpp"
#include "qarn_support/text.hpp"

namespace qarn_sync::folder_relay_test {
namespace {

using namespace folder_relay_fixture;
constexpr std::string_view kCapabilities =
    R"({"blobs":true,"invites":false,"long_poll":false,"max_blob_bytes":2147483648,"max_part_bytes":8389632,"poll_hint_s":30,"version":2})";

TEST(FolderRelayFront, RoutesByExactSegments) {
  FolderGroup group;
  auto relay = group.relay(0);
  const std::string capabilities = "200 " + std::string(kCapabilities);
  struct Case {
    Method method;
    std::string path;
    std::string expected;
  };
  const Case cases[] = {
      {Method::Get, "/v1/capabilities?x=1", capabilities},
      {Method::Get, "/v1//capabilities", capabilities},
      {Method::Get, "/v1/health", R"(200 {"ok":true})"},
      {Method::Get, "/V1/capabilities", R"(404 {"error":"no such route"})"},
      {Method::Get, "/v1/Capabilities", R"(404 {"error":"no such route"})"},
      {Method::Post, "/v1/devices", R"(404 {"error":"a synced folder does not make device tokens"})"},
      {Method::Put, "/v1/ops", R"(404 {"error":"no such route"})"},
      {Method::Get, "/v1/devices/extra/more", R"(404 {"error":"no such route"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(send(relay, c.method, c.path)), c.expected) << c.path;
}

TEST(FolderRelayFront, FolderChecksComeAfterCapabilities) {
  FolderGroup group;
  auto relay = group.relay(0);
  fs::remove_all(group.root);
  EXPECT_EQ(answer(send(relay, Method::Get, "/v1/capabilities")), "200 " + std::string(kCapabilities));
  EXPECT_EQ(answer(send(relay, Method::Get, "/v1/devices")),
            "error: The sync folder cannot be found. Check that your cloud drive app is running and the folder is "
            "still there.");

  fs::create_directories(group.root);
  EXPECT_EQ(answer(send(relay, Method::Get, "/v1/devices")), "error: " + std::string(folder::kNoLongerHolds));
  std::string lower = qarn_support::ascii_lower(group.group);
  std::ofstream(group.root / folder::setup::kGroupFile) << folder::setup::write_group_file({1, lower, 1});
  EXPECT_EQ(answer(send(relay, Method::Get, "/v1/devices")), "error: " + std::string(folder::kAnotherGroup));
}

TEST(FolderRelayFront, RestrictedModeRefusesEvenCapabilities) {
  FolderGroup group;
  auto options = group.options(0);
  options.restricted = std::make_shared<const std::function<bool()>>([] { return true; });
  auto relay = group.relay(0, std::move(options));
  EXPECT_EQ(answer(send(relay, Method::Get, "/v1/capabilities")),
            "error: Folder sync is off while Restricted mode is on. To use it, turn off Restricted mode in Settings, "
            "General, Advanced.");
}

TEST(FolderRelayFront, MakeChecksTheSavedSettings) {
  FolderGroup group;
  const std::string too_long(65, 'A');
  std::string group_from_eight = group.group;
  group_from_eight[0] = '8';
  const struct {
    fs::path dir;
    std::string group;
    std::string device;
  } bad[] = {{group.root, group.group, too_long},
             {group.root, group.group, "has space"},
             {group.root, group_from_eight, "DEV"},
             {"relative/folder", group.group, "DEV"}};
  for (const auto& c : bad) {
    auto made = folder::FolderRelay::make(c.dir, c.group, c.device, group_key(), {});
    ASSERT_FALSE(made) << c.device;
    EXPECT_EQ(made.error().message(), folder::kSettingsNotUsable);
  }
  auto lower = folder::FolderRelay::make(group.root, group.group, "laptop-1", group_key(), {});
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->inner()->device, "LAPTOP-1");
}

TEST(FolderRelayFront, TimeOutAnswersWhileTheRequestRunsOn) {
  FolderGroup group;
  auto options = group.options(0);
  auto entered = std::make_shared<std::atomic<int>>(0);
  auto release = std::make_shared<std::atomic<bool>>(false);
  options.job_executor = std::make_shared<const std::function<std::optional<std::string>(const std::string&)>>(
      [entered, release](const std::string&) -> std::optional<std::string> {
        ++*entered;
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return "laptop";
      });
  auto relay = group.relay(0, std::move(options));
  const auto started = std::chrono::steady_clock::now();
  auto late = send(relay, Method::Post, "/v1/leases/" + qarn_core::new_id() + "/claim", std::nullopt,
                   std::chrono::milliseconds(0));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(answer(late), "error: " + std::string(folder::kTookTooLong));
  EXPECT_GE(waited, std::chrono::milliseconds(950));
  EXPECT_EQ(*entered, 1);
  *release = true;
}

TEST(FolderRelayFront, SentencesOfTheFolderMethod) {
  EXPECT_TRUE(folder::is_folder_sentence(folder::kTookTooLong));
  EXPECT_TRUE(folder::is_folder_sentence("The drive that holds the sync folder is full."));
  EXPECT_FALSE(folder::is_folder_sentence("The drive that holds the sync folder is full"));
}

}  // namespace
}  // namespace qarn_sync::folder_relay_test

namespace qarn_sync::folder_relay_test {
namespace {

// Y and Z publish read marks for X's operations 1..3; X's batch is on file.
std::optional<folder::Reach> reach_with_marks(std::int64_t y_read, std::int64_t z_read) {
  FolderGroup group;
  auto options = group.options(0);
  options.reach_grace = std::chrono::milliseconds(0);
  auto x = group.relay(0, std::move(options));
  EXPECT_TRUE(send(x, Method::Post, "/v1/devices"));
  folder::files::Batch batch{1, group.group, group.ids[0], 1, 3, {}};
  const auto bytes = folder::files::encode_batch(batch);
  std::ofstream(group.root / "ops" / group.ids[0] / folder::files::batch_file_name(1, 3), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  for (auto [who, mark] : {std::pair<std::size_t, std::int64_t>{1, y_read}, {2, z_read}}) {
    auto reader = group.relay(who);
    reader.inner()->state.read_upto[group.ids[0]] = mark;
    EXPECT_TRUE(send(reader, Method::Post, "/v1/devices"));
  }
  auto reached = x.reach();
  EXPECT_TRUE(reached);
  return reached ? *reached : std::nullopt;
}

TEST(FolderRelayReach, NamesDevicesOnlyWhenAllOfThemLag) {
  auto both = reach_with_marks(0, 0);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->device_names, (std::vector<std::string>{"Y", "Z"}));
  EXPECT_GT(both->since_ms, 0);
  EXPECT_FALSE(reach_with_marks(0, 3)) << "Z has taken everything";
}

}  // namespace
}  // namespace qarn_sync::folder_relay_test
