// Filing meetings in collections, one or a selection, and naming a
// collection's assistant: through cmd-harness as the page calls them, and
// `set_collection_agent` from a plain thread as the setting-request applier
// waits for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "../../lib/qarn-audio/tests/fake_device_host.hpp"
#include "corvane/commands/meetings.hpp"
#include "corvane/shell/state.hpp"
#include "harness_library.hpp"
#include "qarn_core/runtime/runtime.hpp"

namespace corvane::commands::collections_test {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* kAlpha = "01J0000000000000000000000A";
constexpr const char* kBeta = "01J0000000000000000000000B";
constexpr const char* kNobody = "01J0000000000000000000000Z";
constexpr std::string_view kCollectionGone = "That collection no longer exists.";

// Two meetings in no collection, written at updated_at 5.
class CollectionCommands : public testing::HarnessLibrary {
 protected:
  void SetUp() override {
    HarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    sql(R"sql(
      INSERT INTO meetings (id, started_at, source, origin_device, status, updated_at) VALUES
        ('01J0000000000000000000000A', 100, 'zoom', 'd', 'ready', 5),
        ('01J0000000000000000000000B', 200, 'zoom', 'd', 'ready', 5);
    )sql");
  }

  std::optional<std::string> collection_of(const char* id) {
    return text(std::string("SELECT collection_id FROM meetings WHERE id = '") + id + "'");
  }
  std::optional<std::string> agent_of(std::string_view collection) {
    return text("SELECT agent_name FROM collections WHERE id = '" + std::string(collection) + "'");
  }
};

TEST_F(CollectionCommands, AMeetingIsFiledAndTakenOutAgain) {
  EXPECT_EQ(answered("set_meeting_collection", R"({"id":" 01j0000000000000000000000a","collectionId":"col_work"})"),
            nullptr);
  EXPECT_THAT(updated(), ElementsAre(kAlpha));
  EXPECT_EQ(collection_of(kAlpha), "col_work");

  sql("UPDATE meetings SET updated_at = 5");
  EXPECT_EQ(answered("set_meeting_collection", R"({"id":"01J0000000000000000000000A","collectionId":"col_work"})"),
            nullptr);
  EXPECT_THAT(updated(), ElementsAre(kAlpha));
  EXPECT_GT(number("SELECT updated_at FROM meetings WHERE id = '01J0000000000000000000000A'"), 5);

  EXPECT_EQ(answered("set_meeting_collection", R"({"id":"01J0000000000000000000000A","collectionId":null})"), nullptr);
  EXPECT_FALSE(collection_of(kAlpha));
}

TEST_F(CollectionCommands, AMissingCollectionIsNamedBeforeAMissingMeeting) {
  struct Case {
    std::string args;
    std::string_view sentence;
  };
  const std::vector<Case> cases = {
      {R"({"id":"01J0000000000000000000000A","collectionId":""})", kCollectionGone},
      {R"({"id":"01J0000000000000000000000A","collectionId":" col_work"})", kCollectionGone},
      {R"({"id":"01J0000000000000000000000Z","collectionId":"col_nowhere"})", kCollectionGone},
      {R"({"id":"01J0000000000000000000000Z","collectionId":"col_work"})", "That meeting no longer exists."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused("set_meeting_collection", c.args), c.sentence) << c.args;
    EXPECT_THAT(updated(), IsEmpty());
  }
  EXPECT_FALSE(collection_of(kAlpha));
}

TEST_F(CollectionCommands, BulkMoveCountsTheRowsAndAnnouncesEveryId) {
  EXPECT_EQ(answered("bulk_move_meetings", R"({"ids":["01J0000000000000000000000A"," ","01J0000000000000000000000Z",)"
                                           R"("01j0000000000000000000000b"],"collectionId":"col_personal"})"),
            2);
  EXPECT_THAT(updated(), ElementsAre(kAlpha, kNobody, kBeta));
  EXPECT_EQ(collection_of(kAlpha), "col_personal");
  EXPECT_EQ(collection_of(kBeta), "col_personal");

  EXPECT_EQ(answered("bulk_move_meetings", R"({"ids":["01J0000000000000000000000A","01J0000000000000000000000A"]})"), 2);
  EXPECT_FALSE(collection_of(kAlpha));

  EXPECT_EQ(answered("bulk_move_meetings", R"({"ids":[],"collectionId":"col_work"})"), 0);
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(refused("bulk_move_meetings", R"({"ids":[],"collectionId":"col_nowhere"})"), kCollectionGone);
  EXPECT_EQ(refused("bulk_move_meetings", R"({"ids":["01J0000000000000000000000B"],"collectionId":"col_nowhere"})"),
            kCollectionGone);
  EXPECT_THAT(updated(), IsEmpty());
  EXPECT_EQ(collection_of(kBeta), "col_personal");
}

TEST_F(CollectionCommands, TheAgentNameIsTrimmedCheckedAndCleared) {
  std::string sixty_four;
  for (int i = 0; i < 64; ++i) sixty_four += "é";
  struct Case {
    std::string name;  // the JSON member, or empty for none
    std::optional<std::string> stored;
  };
  const std::vector<Case> cases = {
      {R"("agentName":" Bob ")", "Bob"},
      {R"("agentName":"\tBob\n")", "Bob"},
      {R"("agentName":")" + sixty_four + "\"", sixty_four},
      {R"("agentName":"   ")", std::nullopt},
      {R"("agentName":"Clerk")", "Clerk"},
      {R"("agentName":null)", std::nullopt},
      {R"("agentName":"Clerk")", "Clerk"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const std::string args = R"({"collectionId":"col_work")" + (c.name.empty() ? "" : "," + c.name) + "}";
    EXPECT_EQ(answered("set_collection_agent", args), nullptr) << args;
    EXPECT_EQ(agent_of("col_work"), c.stored) << args;
    EXPECT_THAT(updated(), IsEmpty());
  }

  sql("UPDATE collections SET agent_name = 'Clerk'");
  EXPECT_EQ(refused("set_collection_agent", R"({"collectionId":"col_work","agentName":")" + sixty_four + "é\"}"),
            "An agent name can be at most 64 characters.");
  EXPECT_EQ(refused("set_collection_agent", R"({"collectionId":"col_work","agentName":"Bo\tb"})"),
            "That request could not be understood.");
  EXPECT_EQ(agent_of("col_work"), "Clerk");
  EXPECT_EQ(refused("set_collection_agent", R"({"collectionId":"col_nowhere","agentName":"Bob"})"), kCollectionGone);
  EXPECT_THAT(refused("set_collection_agent", R"({"agentName":"Bob"})"), ::testing::HasSubstr("`collectionId`"));
}

qarn_core::Awaitable<qarn_core::Result<Answered<void>>> agent_set(std::shared_ptr<const state::AppState> state,
                                                                  std::string collection_id,
                                                                  std::optional<std::string> agent_name) {
  auto set = co_await meetings::set_collection_agent(std::move(state), std::move(collection_id), std::move(agent_name));
  co_return set;
}

TEST_F(CollectionCommands, TheApplierWaitsForTheAgentNameFromItsOwnThread) {
  auto opened = state::open_with_breaker(dir_.path(), nullptr, {}, nullptr,
                                         std::make_shared<qarn_audio::testing::FakeHost>());
  ASSERT_TRUE(opened) << opened.error().why;
  const std::shared_ptr<const state::AppState> app_state = opened->state;

  std::optional<qarn_core::Result<Answered<void>>> stored;
  std::optional<qarn_core::Result<Answered<void>>> refused_name;
  std::thread applier([&] {
    stored = qarn_core::block_on(agent_set(app_state, "col_personal", " Clerk "));
    refused_name = qarn_core::block_on(agent_set(app_state, "col_nowhere", "Clerk"));
  });
  applier.join();

  ASSERT_TRUE(stored && *stored) << (stored ? stored->error().debug() : "no result");
  EXPECT_TRUE(**stored);
  EXPECT_EQ(agent_of("col_personal"), "Clerk");
  ASSERT_TRUE(refused_name && *refused_name);
  EXPECT_EQ(**refused_name, Answered<void>(std::unexpected(std::string(kCollectionGone))));
}

}  // namespace
}  // namespace corvane::commands::collections_test
