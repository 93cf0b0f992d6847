#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "agent_library.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/repo/tracks.hpp"

namespace qarn_mcp::store {
namespace {

using testing::AgentLibrary;
using testing::failure;

class McpMeetingReads : public AgentLibrary {};

TEST_F(McpMeetingReads, GetMeetingGathersSpeakersTurnsFollowUpsSummaryAndAudio) {
  const auto ann = person("Ann");
  const auto id = meeting("Planning", 1000, "col_work");
  transcript(id, {{"mic:0", 0, 1500, "hello"}, {std::nullopt, 1500, 2000, "mumble"}, {"system:1", 2000, 2600, "hi"}});
  speaker(id, "mic:0", ann, "confirmed", 4000);
  speaker(id, "system:1", ann, "rejected");
  exec("UPDATE meetings SET engine = 'gpu:large', summary_md = 'Notes', format_label = 'standup', topics = '[\"q3\"]' "
       "WHERE id = ?1",
       {id});
  exec("INSERT INTO follow_ups (id, meeting_id, text, owner_person_id, state, source_ms) "
       "VALUES ('F1', ?1, 'Send deck', ?2, 'open', 10)",
       {id, ann});

  auto folder = qarn_core::paths::meeting_dir_in(dir_.path(), id);
  ASSERT_TRUE(folder);
  std::filesystem::create_directories(*folder);
  std::ofstream(*folder / "mic.flac") << "x";
  std::ofstream(*folder / "mix.flac") << "x";
  const qarn_core::repo::TrackRepo tracks(*db_);
  ASSERT_TRUE(tracks.add({.meeting_id = id, .kind = qarn_core::repo::TrackKind::Mic, .file = "mic.flac"}));
  ASSERT_TRUE(tracks.add({.meeting_id = id, .kind = qarn_core::repo::TrackKind::System, .file = "system.flac"}));

  auto view = store().get_meeting(id, false);
  ASSERT_TRUE(view) << failure(view);
  EXPECT_TRUE(view->upgraded);
  EXPECT_EQ(view->status, "recording");
  ASSERT_TRUE(view->collection);
  EXPECT_EQ(view->collection->name, "Work");
  ASSERT_EQ(view->speakers.size(), 3u);
  EXPECT_EQ(view->speakers[0].name, "Ann");
  EXPECT_EQ(view->speakers[0].talk_ms, 4000);
  EXPECT_EQ(view->speakers[1].name, "Speaker 2");  // rejected: the label, not the person
  EXPECT_EQ(view->speakers[2].key, "unknown");
  EXPECT_EQ(view->speakers[2].talk_ms, 500);
  ASSERT_EQ(view->turns.size(), 3u);
  EXPECT_EQ(view->turn_count, 3u);
  EXPECT_EQ(view->turns[1].speaker_key, "unknown");
  EXPECT_EQ(view->turns[1].speaker, "Unknown");
  EXPECT_FALSE(view->words);
  ASSERT_EQ(view->follow_ups.size(), 1u);
  EXPECT_EQ(view->follow_ups[0].owner, "Ann");
  ASSERT_TRUE(view->summary);
  EXPECT_EQ(view->summary->topics, std::vector<std::string>{"q3"});
  ASSERT_EQ(view->audio.size(), 2u);  // the system track's file is missing
  EXPECT_EQ(view->audio[0].kind, "mic");
  EXPECT_EQ(view->audio[1].kind, "mix");
  EXPECT_EQ(view->audio[1].path, (*folder / "mix.flac").string());

  auto with_words = store().get_meeting(id, true);
  ASSERT_TRUE(with_words);
  ASSERT_TRUE(with_words->words);
  EXPECT_EQ(with_words->words->size(), 3u);
}

TEST_F(McpMeetingReads, OnlyAGpuEngineNameCountsAsUpgradedAndANullSummaryIsNone) {
  const struct {
    std::optional<std::string> engine;
    bool upgraded;
  } cases[] = {{"gpu:x", true}, {"gpu:", true}, {"gpu", false}, {"cpu:gpu:x", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    const auto id = meeting("M", 1000);
    exec("UPDATE meetings SET engine = ?2, format_label = 'standup' WHERE id = ?1", {id, c.engine});
    auto view = store().get_meeting(id, false);
    ASSERT_TRUE(view) << failure(view);
    EXPECT_EQ(view->upgraded, c.upgraded) << c.engine.value_or("none");
    EXPECT_FALSE(view->summary);
    EXPECT_EQ(serialize(*view).dump().find("\"words\""), std::string::npos);
  }
  auto missing = store().get_meeting(" 01hz8x9k2m4n6p8q0r2s4t6v8w ", false);
  EXPECT_EQ(failure(missing),
            "No meeting has the id 01HZ8X9K2M4N6P8Q0R2S4T6V8W. Use list_meetings or search_meetings to find it.");
}

TEST_F(McpMeetingReads, ListFiltersByPersonCollectionAndOpenFollowUps) {
  const auto me = person("Mia", true);
  const auto team = collection("Team", std::string("col_work"));
  const auto mine = meeting("Mine", 3000, team);
  const auto guessed = meeting("Guessed", 2000, "col_personal");
  const auto other = meeting("Other", 1000);
  speaker(mine, "mic:0", me, "owner");
  speaker(guessed, "mic:0", me, "auto");
  speaker(other, "mic:0", me, "suggested");
  exec("UPDATE meetings SET format_label = 'standup' WHERE id = ?1", {other});
  exec("INSERT INTO follow_ups (id, meeting_id, text, state) VALUES ('F1', ?1, 'a', 'open'), ('F2', ?2, 'b', 'done')",
       {mine, guessed});

  auto mine_list = store().list_meetings({.person = "ME", .limit = 10});
  ASSERT_TRUE(mine_list) << failure(mine_list);
  ASSERT_EQ(mine_list->size(), 2u);
  EXPECT_EQ((*mine_list)[0].id, mine);
  EXPECT_EQ((*mine_list)[0].person_match, "confirmed");
  EXPECT_EQ((*mine_list)[0].collection, "Team");
  EXPECT_EQ((*mine_list)[0].open_follow_ups, 1u);
  EXPECT_EQ((*mine_list)[0].speakers, std::vector<std::string>{"Mia"});
  EXPECT_EQ((*mine_list)[1].person_match, "auto");

  auto work = store().list_meetings({.collection = " work ", .limit = 10});
  ASSERT_TRUE(work) << failure(work);
  ASSERT_EQ(work->size(), 1u);
  EXPECT_EQ((*work)[0].id, mine);
  EXPECT_FALSE((*work)[0].person_match);

  auto without_open = store().list_meetings({.limit = 10, .has_open_follow_ups = false});
  ASSERT_TRUE(without_open);
  ASSERT_EQ(without_open->size(), 2u);
  EXPECT_EQ((*without_open)[0].id, guessed);
  EXPECT_EQ((*without_open)[1].id, other);
  EXPECT_FALSE((*without_open)[1].has_summary);
  EXPECT_EQ((*without_open)[1].format_label, "standup");

  auto none = store().list_meetings({.limit = 0});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  person("Ilse");
  person(" ilse");
  EXPECT_EQ(failure(store().list_meetings({.person = "Ilse", .limit = 10})),
            "More than one person is named Ilse. Pass the person id from list_people instead.");
  EXPECT_EQ(failure(store().list_meetings({.collection = "Nowhere", .limit = 10})),
            "No collection is named Nowhere. Collections: Work, Personal, Team.");
}

// The list is one query with the filters, the order and the limit: checked
// here against the same rules applied by hand to every meeting, for each
// filter at every page size around the number of meetings it keeps.
TEST_F(McpMeetingReads, ListKeepsNewestFirstAndEveryFilterAtEveryLimit) {
  const auto me = person("Mia", true);
  const auto team = collection("Team", std::nullopt);
  const auto design = collection("Design", team);
  struct Made {
    std::string id;
    std::int64_t started_at;
    std::optional<std::string> collection;
    std::optional<std::string> heard;  // how the person matched
    std::uint32_t open;
  };
  std::vector<Made> made;
  const std::optional<std::string> collections[] = {team, design, std::nullopt};
  const char* states[] = {"owner", "auto", "suggested", nullptr, "confirmed"};
  for (int i = 0; i < 15; ++i) {
    Made m{.started_at = 1000 * (i / 3), .collection = collections[i % 3]};  // three meetings per start
    m.id = meeting("Meeting " + std::to_string(i), m.started_at, m.collection);
    if (const char* state = states[i % 5]) {
      speaker(m.id, "mic:0", me, state);
      if (std::string_view(state) != "suggested")
        m.heard = std::string_view(state) == "auto" ? "auto" : "confirmed";
    }
    m.open = static_cast<std::uint32_t>(i % 4 == 0 ? 2 : i % 4 == 1 ? 1 : 0);
    for (std::uint32_t f = 0; f < m.open; ++f)
      exec("INSERT INTO follow_ups (id, meeting_id, text, state) VALUES (?1, ?2, 'x', 'open')",
           {qarn_core::new_id(), m.id});
    exec("INSERT INTO follow_ups (id, meeting_id, text, state) VALUES (?1, ?2, 'x', 'done')",
         {qarn_core::new_id(), m.id});
    made.push_back(m);
  }
  std::ranges::sort(made, [](const Made& a, const Made& b) {
    return a.started_at != b.started_at ? a.started_at > b.started_at : a.id > b.id;
  });

  struct Case {
    const char* name;
    MeetingFilter filter;
    std::function<bool(const Made&)> keeps;
  };
  const Case cases[] = {
      {"all", {}, [](const Made&) { return true; }},
      {"window", {.since = 1000, .until = 3000}, [](const Made& m) { return m.started_at >= 1000 && m.started_at < 3000; }},
      {"team and below", {.collection = "team"}, [](const Made& m) { return m.collection.has_value(); }},
      {"design", {.collection = design}, [&](const Made& m) { return m.collection == design; }},
      {"person", {.person = "me"}, [](const Made& m) { return m.heard.has_value(); }},
      {"open", {.has_open_follow_ups = true}, [](const Made& m) { return m.open > 0; }},
      {"none open", {.has_open_follow_ups = false}, [](const Made& m) { return m.open == 0; }},
      {"all filters",
       {.since = 1000, .collection = "Team", .person = me, .has_open_follow_ups = false},
       [](const Made& m) { return m.started_at >= 1000 && m.collection && m.heard && m.open == 0; }},
  };
  for (const auto& c : cases) {
    std::vector<const Made*> kept;
    for (const auto& m : made)
      if (c.keeps(m)) kept.push_back(&m);
    ASSERT_FALSE(kept.empty()) << c.name;
    for (std::uint32_t limit : {std::uint32_t{1}, static_cast<std::uint32_t>(kept.size() - 1),
                                static_cast<std::uint32_t>(kept.size()), static_cast<std::uint32_t>(kept.size() + 5)}) {
      MeetingFilter filter = c.filter;
      filter.limit = limit;
      auto listed = store().list_meetings(filter);
      ASSERT_TRUE(listed) << c.name << ": " << failure(listed);
      ASSERT_EQ(listed->size(), std::min<std::size_t>(limit, kept.size())) << c.name << " limit " << limit;
      for (std::size_t i = 0; i < listed->size(); ++i) {
        const auto& item = (*listed)[i];
        EXPECT_EQ(item.id, kept[i]->id) << c.name << " row " << i;
        EXPECT_EQ(item.open_follow_ups, kept[i]->open) << c.name << " row " << i;
        EXPECT_EQ(item.person_match, c.filter.person ? kept[i]->heard : std::nullopt) << c.name << " row " << i;
      }
    }
  }
}

class McpCollectionTree : public AgentLibrary {};

TEST_F(McpCollectionTree, ALoopOfParentsListsEachOnceAndCountsEachOnce) {
  const auto a = collection("A", std::nullopt, 5);
  const auto b = collection("B", a, 6);
  exec("UPDATE collections SET parent_id = ?2 WHERE id = ?1", {a, b});
  const auto child = collection("Child", std::string("col_work"), 7);
  meeting("In A", 1000, a);
  meeting("In child", 1000, child);
  exec("UPDATE collections SET agent_name = 'claude' WHERE id = ?1", {child});

  auto listed = store().list_collections();
  ASSERT_TRUE(listed) << failure(listed);
  std::vector<std::string> order;
  for (const auto& item : *listed) order.push_back(item.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Work", "Child", "Personal", "A", "B"}));
  const auto& work = (*listed)[0];
  EXPECT_EQ(work.meetings, 0u);
  EXPECT_EQ(work.meetings_total, 1u);
  EXPECT_FALSE(work.parent_id);
  EXPECT_EQ(work.top_level, "Work");
  const auto& in_child = (*listed)[1];
  EXPECT_EQ(in_child.parent, "Work");
  EXPECT_EQ(in_child.agent, "claude");
  EXPECT_EQ(in_child.top_level, "Work");
  EXPECT_EQ((*listed)[3].meetings_total, 1u);  // A
  EXPECT_EQ((*listed)[4].meetings_total, 1u);  // B
  EXPECT_EQ((*listed)[3].parent, "B");
}

TEST_F(McpCollectionTree, TheDeepestMeetingCountsForSixtyThreeAncestors) {
  std::vector<std::string> chain{"col_work"};
  for (int depth = 1; depth < 70; ++depth) chain.push_back(collection("Level " + std::to_string(depth), chain.back(), depth));
  meeting("Deep", 1000, chain.back());

  auto listed = store().list_collections();
  ASSERT_TRUE(listed) << failure(listed);
  std::map<std::string, std::uint32_t> totals;
  for (const auto& item : *listed) totals[item.id] = item.meetings_total;
  for (std::size_t depth = 0; depth < chain.size(); ++depth)
    EXPECT_EQ(totals[chain[depth]], depth >= 70 - 64 ? 1u : 0u) << depth;
}

}  // namespace
}  // namespace qarn_mcp::store
