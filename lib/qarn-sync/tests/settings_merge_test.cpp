#include <gtest/gtest.h>

#include <string>

#include "qarn_sync/settings_sync.hpp"

namespace qarn_sync::settings_sync {
namespace settings_merge_test {

Json parsed(std::string_view text) { return Json::parse(text); }

State body_state(std::string_view text) { return State::from_body(parsed(text)); }

std::string body_text(const State& st) { return canonical(st.to_body()); }

std::string fmt_body(std::string_view clock) {
  return R"({"settings":{"theme":"dark"},"clock":{"theme":)" + std::string(clock) + "}}";
}

TEST(SettingsRoot, IsTheShortSha256OfTheCanonicalText) {
  EXPECT_EQ(root_of(Json("a")), "ac8d8342bbb2");  // printf '"a"' | sha256sum
  EXPECT_EQ(root_of(parsed(R"({"b":1,"a":[1.5,"x"]})")), root_of(parsed(R"({"a": [1.5, "x"], "b": 1})")));
  EXPECT_EQ(canonical(parsed(R"({"b":{"z":1,"y":2},"a":true})")), R"({"a":true,"b":{"y":2,"z":1}})");
}

TEST(SettingsBody, ReadsLenientlyAndWritesTheSameShapeBack) {
  const State st = body_state(
      R"({"settings":{"theme":"dark","lexicon":["diarization","diarization",7]},
          "brain":{"customTemplates":[{"id":"t1","name":"One"},{"name":"no id"}],"defaultTemplate":"t1"},
          "clock":{"theme":40,"lexicon":{"diarization":{"gone":false,"t":45},"old":{"gone":true,"t":5},
                   "zero":{"gone":true,"t":0},"kept?":{"gone":false,"t":5}},
                   "customTemplates":{"t1":{"gone":false,"root":"abc","t":-3}}},
          "other":1})");
  ASSERT_TRUE(st.regs[0]);
  EXPECT_EQ(st.regs[0]->clock, 40);
  EXPECT_FALSE(st.regs[1]) << "a group without a clock is not taken";
  // Repeated entries read once; a non-text entry is keyed by its canonical text.
  ASSERT_EQ(st.lists[0].items.size(), 2u);
  EXPECT_EQ(st.lists[0].items[1].first, "7");
  // Only the clocked entry and the clocked deletion keep their marks.
  EXPECT_EQ(st.lists[0].marks.size(), 2u);
  EXPECT_EQ(st.lists[0].marks.at("old"), (Mark{std::nullopt, 5, true}));
  EXPECT_EQ(st.lists[1].items[1].first, R"({"name":"no id"})");
  EXPECT_EQ(st.lists[1].marks.at("t1"), (Mark{"abc", 0, false})) << "a root alone keeps the mark";

  EXPECT_EQ(body_text(st),
            R"({"brain":{"customTemplates":[{"id":"t1","name":"One"},{"name":"no id"}]},)"
            R"("clock":{"customTemplates":{"t1":{"gone":false,"root":"abc","t":0}},)"
            R"("lexicon":{"diarization":{"gone":false,"t":45},"old":{"gone":true,"t":5}},"theme":40},)"
            R"("settings":{"lexicon":["diarization",7],"theme":"dark"}})");
  EXPECT_EQ(State::from_body(st.to_body()), st);
  EXPECT_EQ(st.latest(), 45);
}

TEST(SettingsBody, AGroupClockThatIsNoPositiveIntegerDropsTheGroup) {
  for (std::string_view clock : {"0", "-4", "1.5", "\"40\"", "18446744073709551615"}) {
    const State st = body_state(fmt_body(clock));
    EXPECT_FALSE(st.regs[0]) << clock;
  }
}

TEST(SettingsJoin, OneTemplateIdWithTwoContentsEndsAsTheIdAndACopyOnBothDevices) {
  const State a = body_state(R"({"brain":{"customTemplates":[{"id":"weekly","name":"Weekly","body":"A"}]}})");
  const State b = body_state(R"({"brain":{"customTemplates":[{"id":"weekly","name":"Weekly","body":"B"}]}})");
  const State ab = join(a, b);
  const State ba = join(b, a);
  ASSERT_EQ(ab.lists[1].items.size(), 2u);
  EXPECT_EQ(canonical(ab.values()), canonical(ba.values()));
  EXPECT_EQ(ab.lists[1].items[0].first, "weekly");
  const auto& [copy_key, copy] = ab.lists[1].items[1];
  EXPECT_EQ(copy_key.substr(0, 12), "weekly-copy-");
  EXPECT_EQ(copy_key.size(), 20u);
  EXPECT_EQ(copy["id"], copy_key);
  EXPECT_EQ(copy["name"], "Weekly (copy)");
  // The copy keeps its line of edits: joining again changes nothing.
  EXPECT_EQ(body_text(join(ab, ba)), body_text(ab));
}

TEST(SettingsJoin, CopyNamesAreCutTrimmedOrMadeUp) {
  const std::string long_name = std::string(51, 'x') + "\u00e9 tail";
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "Template (copy)"},
      {R"("name":7,)", "Template (copy)"},
      {R"("name":")" + long_name + R"(",)", std::string(51, 'x') + "\u00e9 (copy)"},
  };
  for (const auto& [members, name] : cases) {
    // Both sides carry the same name, so whichever loses gets the same one.
    const State a = body_state(R"({"brain":{"customTemplates":[{"id":"t",)" + members + R"("body":"A"}]}})");
    const State b = body_state(R"({"brain":{"customTemplates":[{"id":"t",)" + members + R"("body":"B"}]}})");
    const State joined = join(a, b);
    ASSERT_EQ(joined.lists[1].items.size(), 2u) << members;
    EXPECT_EQ(joined.lists[1].items[1].second["name"], name) << members;
  }
}

TEST(SettingsJoin, ALosingDeletionOfAnotherLineIsKeptAsADeletionOfTheCopy) {
  const State a = body_state(R"({"brain":{"customTemplates":[{"id":"t","body":"A"}]}})");
  const State b = body_state(
      R"({"brain":{"customTemplates":[]},"clock":{"customTemplates":{"t":{"gone":true,"root":"ffffffffffff","t":9}}}})");
  const State joined = join(a, b);
  ASSERT_EQ(joined.lists[1].items.size(), 1u);
  EXPECT_EQ(joined.lists[1].items[0].first, "t");
  EXPECT_EQ(joined.lists[1].marks.at("t-copy-ffffffff"), (Mark{"ffffffffffff", 9, true}));
}

TEST(SettingsJoin, TiesAreBrokenTheSameWayWhicheverSideIsA) {
  const State dark = body_state(R"({"settings":{"theme":"dark"},"clock":{"theme":40}})");
  const State light = body_state(R"({"settings":{"theme":"light"},"clock":{"theme":40}})");
  EXPECT_EQ(join(dark, light).regs[0]->member_values.at("theme"), "light");
  EXPECT_EQ(join(light, dark).regs[0]->member_values.at("theme"), "light");
  const State later = body_state(R"({"settings":{"theme":"dark"},"clock":{"theme":41}})");
  EXPECT_EQ(join(light, later).regs[0]->member_values.at("theme"), "dark");

  // A deletion and an edit of the same clock: the edit stays.
  const State edited = body_state(R"({"settings":{"lexicon":["w"]},"clock":{"lexicon":{"w":{"gone":false,"t":7}}}})");
  const State deleted = body_state(R"({"settings":{"lexicon":[]},"clock":{"lexicon":{"w":{"gone":true,"t":7}}}})");
  for (const auto& joined : {join(edited, deleted), join(deleted, edited)}) {
    ASSERT_EQ(joined.lists[0].items.size(), 1u);
    EXPECT_EQ(joined.lists[0].marks.at("w"), (Mark{std::nullopt, 7, false}));
  }
  // A newer deletion wins.
  const State newer = body_state(R"({"settings":{"lexicon":[]},"clock":{"lexicon":{"w":{"gone":true,"t":8}}}})");
  EXPECT_TRUE(join(edited, newer).lists[0].items.empty());
}

TEST(SettingsAbsorb, WithoutABaseTheSyncedStateWinsAndLocalEntriesJoinUnclocked) {
  const State view = body_state(
      R"({"settings":{"lexicon":["a"]},"clock":{"lexicon":{"a":{"gone":false,"t":3},"gone":{"gone":true,"t":3}}}})");
  const Json current = parsed(R"({"settings":{"theme":"dark","lexicon":["a","gone","local"]},"brain":{}})");
  const State st = absorb(view, std::nullopt, current, {});
  EXPECT_FALSE(st.regs[0]) << "the theme is not taken before a first exchange";
  ASSERT_EQ(st.lists[0].items.size(), 2u);
  EXPECT_EQ(st.lists[0].items[1].first, "local");
  EXPECT_FALSE(st.lists[0].marks.contains("local"));
  EXPECT_TRUE(st.lists[0].marks.at("gone").gone) << "a deletion of another device is not undone";
}

TEST(SettingsAbsorb, EditsSinceTheBaseAreStampedUnlessTheFileWasReplaced) {
  const State view = body_state(R"({"settings":{"theme":"light","lexicon":["a","b"]},"clock":{"theme":5}})");
  const Json base = parsed(R"({"settings":{"theme":"light","lexicon":["a","b"]},"brain":{}})");
  const Json current = parsed(R"({"settings":{"theme":"dark","lexicon":["a","c"]},"brain":{}})");

  const State st = absorb(view, base, current, {});
  ASSERT_TRUE(st.regs[0]);
  EXPECT_EQ(st.regs[0]->member_values.at("theme"), "dark");
  const std::int64_t stamp = st.regs[0]->clock;
  EXPECT_GT(stamp, 5);
  EXPECT_EQ(st.lists[0].items, (Keyed{{"a", "a"}, {"c", "c"}}));
  EXPECT_EQ(st.lists[0].marks.at("c"), (Mark{std::nullopt, stamp, false}));
  EXPECT_EQ(st.lists[0].marks.at("b"), (Mark{std::nullopt, stamp, true}));

  const State kept = absorb(view, base, current, {"settings"});
  EXPECT_EQ(kept.regs[0]->member_values.at("theme"), "light");
  EXPECT_EQ(kept.lists[0].items, (Keyed{{"a", "a"}, {"b", "b"}, {"c", "c"}}));
  EXPECT_TRUE(kept.lists[0].marks.empty());
}

TEST(SettingsSubset, PicksTheDeviceFreeKeysAndMergesOnlyChanges) {
  const Json settings = parsed(R"({"device_name":"desk","theme":"dark","lexicon":["a"],"work_pc_mode":true})");
  const Json brain = parsed(R"({"folder":null,"defaultTemplate":"automatic"})");
  EXPECT_EQ(canonical(subset(settings, brain)),
            R"({"brain":{"defaultTemplate":"automatic"},"settings":{"lexicon":["a"],"theme":"dark"}})");
  EXPECT_EQ(canonical(pick(Json(3), {"theme"})), "{}");

  Json target = settings;
  EXPECT_FALSE(merge(target, parsed(R"({"settings":{"theme":"dark"}})"), "settings"));
  EXPECT_FALSE(merge(target, parsed(R"({"settings":{"theme":"light"}})"), "other"));
  EXPECT_FALSE(merge(target, parsed(R"({"settings":{}})"), "settings"));
  EXPECT_TRUE(merge(target, parsed(R"({"settings":{"theme":"light","device_name":"x"}})"), "settings"));
  EXPECT_EQ(target["theme"], "light");
  EXPECT_EQ(target["device_name"], "desk") << "only device-free keys are merged";
  EXPECT_EQ(target["lexicon"], parsed(R"(["a"])")) << "keys missing from the merge stay";
}

}  // namespace settings_merge_test
}  // namespace qarn_sync::settings_sync
