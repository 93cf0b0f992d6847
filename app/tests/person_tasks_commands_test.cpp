// The task commands that look across the library, through cmd-harness: what
// a person and the user owe each other, and the labels in use.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "task_library.hpp"

namespace corvane::commands::person_tasks_test {
namespace {

using corvane::testing::task_ulid;
using nlohmann::json;
using ::testing::ElementsAre;

const std::string kT1 = task_ulid(1);
const std::string kT2 = task_ulid(2);
const std::string kT3 = task_ulid(3);
const std::string kT4 = task_ulid(4);
const std::string kT5 = task_ulid(5);
const std::string kT6 = task_ulid(6);

class PersonTasksCommands : public corvane::testing::TaskLibrary {
 protected:
  // The ids of the two lists, and the keys of the answer in order.
  struct Lists {
    std::vector<std::string> keys;
    std::vector<std::string> owed_to_me;
    std::vector<std::string> mine_to_them;
  };
  Lists lists_for(std::string_view person_id) {
    answered("person_tasks", json({{"personId", person_id}}).dump());
    Lists out;
    const auto value = ordered_value();
    for (const auto& [key, list] : value.items()) out.keys.push_back(key);
    for (const auto& view : value["owedToMe"]) out.owed_to_me.push_back(view["id"]);
    for (const auto& view : value["mineToThem"]) out.mine_to_them.push_back(view["id"]);
    return out;
  }
};

TEST_F(PersonTasksCommands, ListsWhatEachSideOwesOpenOnly) {
  person("p-me", "Mirela Voss", /*is_owner=*/true);
  person("p-ann", "Ann");
  person("p-bo", "Bo");
  row(kT1, ", owner_person_id", ", 'p-ann'");
  row(kT2, ", owner_person_id, state", ", 'p-ann', 'done'");
  row(kT3, ", for_person_id, owner_person_id, due_at", ", 'p-ann', 'p-me', 2000");
  row(kT4, ", for_person_id, due_at", ", 'p-ann', 1000");
  row(kT5, ", for_person_id, owner_person_id", ", 'p-ann', 'p-gone'");
  row(kT6, ", for_person_id, owner_person_id", ", 'p-ann', 'p-bo'");

  auto ann = lists_for(" p-ann ");
  EXPECT_THAT(ann.keys, ElementsAre("owedToMe", "mineToThem"));
  EXPECT_THAT(ann.owed_to_me, ElementsAre(kT1));
  EXPECT_THAT(ann.mine_to_them, ElementsAre(kT4, kT3, kT5));
  // The lists hold full task views.
  EXPECT_EQ(ordered_value()["mineToThem"][1]["ownerName"], "You");
  EXPECT_EQ(ordered_value()["owedToMe"][0]["kind"], "waiting");

  for (std::string_view nobody : {"p-me", "p-none", "", "P-ANN"}) {
    auto lists = lists_for(nobody);
    EXPECT_TRUE(lists.owed_to_me.empty() && lists.mine_to_them.empty()) << nobody;
  }
}

TEST_F(PersonTasksCommands, LabelsAreGroupedByLowerCaseAndCountOpenTasks) {
  row(kT1, ", labels", ", '[\"Work\"]'");
  row(kT2, ", labels", ", '[\"work\"]'");
  row(kT3, ", labels, state", ", '[\"Later\"]', 'done'");
  EXPECT_EQ(answered("task_labels", "{}"), json::parse(R"([{"name":"Work","open":2},{"name":"Later","open":0}])"));

  // Equal counts go by the lower-case label.
  row(kT4, ", labels", ", '[\"beta\"]'");
  row(kT5, ", labels", ", '[\"Alpha\"]'");
  EXPECT_EQ(answered("task_labels", "{}"),
            json::parse(R"([{"name":"Work","open":2},{"name":"Alpha","open":1},{"name":"beta","open":1},)"
                        R"({"name":"Later","open":0}])"));
}

}  // namespace
}  // namespace corvane::commands::person_tasks_test
