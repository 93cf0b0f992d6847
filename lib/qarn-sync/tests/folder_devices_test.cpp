#include <gtest/gtest.h>

#include <sys/stat.h>

#include "file_text.hpp"
#include "folder_relay_fixture.hpp"

namespace qarn_sync::folder_devices_test {
namespace {

using namespace folder_relay_fixture;

std::vector<std::string> listed_names(folder::FolderRelay& relay) {
  auto listed = send(relay, Method::Get, "/v1/devices");
  EXPECT_TRUE(listed && listed->status == 200) << answer(listed);
  std::vector<std::string> names;
  if (!listed) return names;
  const auto body = nlohmann::json::parse(listed->body);
  for (const auto& device : body.at("devices")) names.push_back(device.at("name").get<std::string>());
  return names;
}

fs::path device_file(const FolderGroup& group, std::size_t who) {
  return group.root / "devices" / (group.ids[who] + ".json");
}

ino_t inode_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info.st_ino;
}

TEST(FolderDeviceFiles, EveryDeviceListsTheGroupInJoinOrder) {
  FolderGroup group;
  auto x = group.relay(0);
  auto y = group.relay(1);
  ASSERT_EQ(listed_names(y), std::vector<std::string>{"Y"});
  next_millisecond();
  EXPECT_EQ(listed_names(x), (std::vector<std::string>{"Y", "X"}));  // Y made its file first
  auto listed = send(x, Method::Get, "/v1/devices");
  const auto body = nlohmann::json::parse(listed->body);
  const auto first = body.at("devices").at(0);
  EXPECT_EQ(first["device_id"], group.ids[1]);
  EXPECT_TRUE(first["last_seen_ms"].is_number());
  EXPECT_EQ(listed->body.find("\"created_ms\""), listed->body.find('{', 1) + 1) << "keys in alphabetical order";
}

TEST(FolderDeviceFiles, ACopiedFileDoesNotOpenUnderAnotherName) {
  FolderGroup group;
  auto x = group.relay(0);
  auto y = group.relay(1);
  ASSERT_EQ(listed_names(y).size(), 1u);
  next_millisecond();
  ASSERT_EQ(listed_names(x).size(), 2u);
  fs::copy_file(device_file(group, 0), device_file(group, 1), fs::copy_options::overwrite_existing);
  // X opened Y's file before: Y stays listed as it last was.
  EXPECT_EQ(listed_names(x), (std::vector<std::string>{"Y", "X"}));
  auto scan = x.inner()->scan_devices();
  ASSERT_TRUE(scan);
  EXPECT_TRUE(scan->unreadable.contains(group.ids[1]));

  // A reader that never opened Y's file (as a fresh process) leaves Y out.
  // Posting to /v1/devices makes each device's file without scanning.
  FolderGroup other;
  auto ox = other.relay(0);
  auto oy = other.relay(1);
  ASSERT_EQ(send(oy, Method::Post, "/v1/devices")->status, 404);
  ASSERT_EQ(send(ox, Method::Post, "/v1/devices")->status, 404);
  fs::copy_file(device_file(other, 0), device_file(other, 1), fs::copy_options::overwrite_existing);
  EXPECT_EQ(listed_names(ox), std::vector<std::string>{"X"});
}

TEST(FolderDeviceFiles, RemovingTwiceWritesOnceAndNoNameShowsInTheFolder) {
  FolderGroup group;
  auto x = group.relay(0);
  auto y = group.relay(1);
  ASSERT_EQ(listed_names(y).size(), 1u);
  next_millisecond();
  const std::string path = "/v1/devices/" + group.ids[1];
  EXPECT_EQ(answer(send(x, Method::Delete, path)), R"(200 {"removed":true})");
  const auto written = inode_of(device_file(group, 0));
  EXPECT_EQ(answer(send(x, Method::Delete, path)), R"(200 {"removed":true})");
  EXPECT_EQ(inode_of(device_file(group, 0)), written);
  EXPECT_EQ(listed_names(x), std::vector<std::string>{"X"});
  EXPECT_EQ(listed_names(y), (std::vector<std::string>{"Y", "X"})) << "a removed device still sees itself";

  EXPECT_EQ(answer(send(x, Method::Delete, "/v1/devices/" + group.ids[0])),
            R"(400 {"error":"this device cannot remove itself"})");
  EXPECT_EQ(answer(send(x, Method::Delete, "/v1/devices/bad%20id")), R"(400 {"error":"bad device id"})");
  EXPECT_EQ(answer(send(x, Method::Patch, "/v1/devices/" + group.ids[0], R"({"name":"  Desk laptop  "})")),
            R"(200 {"device_id":")" + group.ids[0] + R"(","name":"Desk laptop"})");
  EXPECT_EQ(answer(send(x, Method::Patch, "/v1/devices/" + group.ids[0], R"({"name":""})")),
            R"(400 {"error":"bad name"})");
  EXPECT_EQ(answer(send(x, Method::Patch, "/v1/devices/" + group.ids[1], R"({"name":"Y2"})")),
            R"(404 {"error":"only this device's own name can be changed here"})");

  const int found = std::system(("grep -rqE 'Desk laptop|\"Y\"|\"X\"' '" + group.root.string() + "'").c_str());
  EXPECT_NE(found, 0) << "a device name lies in the folder in the clear";
}

TEST(FolderDeviceFiles, OnlyTheWriterChangesTheEntry) {
  FolderGroup group;
  auto app = group.relay(0);
  ASSERT_EQ(listed_names(app).size(), 1u);
  auto options = group.options(0);
  options.writer = false;
  auto lease_relay = group.relay(0, std::move(options));
  EXPECT_EQ(answer(send(lease_relay, Method::Delete, "/v1/devices/" + group.ids[1])),
            R"(409 {"error":"only the Orvek app changes this device's entry in a synced folder"})");
  EXPECT_EQ(listed_names(lease_relay), std::vector<std::string>{"X"});
}

TEST(FolderDeviceFiles, AnEarlierIdOfThisComputerIsRemovedAtTheFirstRequest) {
  FolderGroup group;
  auto old_self = group.relay(0);
  ASSERT_EQ(listed_names(old_self).size(), 1u);
  std::ofstream(group.data[1] / ("folder-" + group.group + "-" + group.ids[0] + ".lock"));
  auto new_self = group.relay(1);
  EXPECT_EQ(listed_names(new_self), std::vector<std::string>{"Y"});
}

}  // namespace
}  // namespace qarn_sync::folder_devices_test
