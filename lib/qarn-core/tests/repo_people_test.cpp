#include <gtest/gtest.h>

#include <limits>

#include "qarn_core/repo/people.hpp"
#include "test_support.hpp"

namespace qarn_core::repo {
namespace {

using testing::TempDir;

constexpr std::int64_t kDay = 24LL * 60 * 60 * 1000;
constexpr std::int64_t kPeopleNow = 1'800'000'000'000;

class PeopleRepoTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_fresh(dir_)); }

  template <class F>
  void in_conn(F&& f) {
    db_->with_conn([&](Conn& conn) { f(conn); });
  }
  static void run(Conn& conn, const std::string& sql, Params params = {}) {
    ASSERT_TRUE(conn.execute(sql, params)) << sql;
  }
  // A person row as another device or an older build may have left it.
  static std::string insert_person(Conn& conn, const std::string& name, std::int64_t color,
                                   std::optional<std::int64_t> created_at, bool owner = false) {
    auto id = new_id();
    run(conn, "INSERT INTO people (id, name, color_idx, is_owner, created_at) VALUES (?1, ?2, ?3, ?4, ?5)",
        {id, name, color, owner, created_at});
    return id;
  }
  PeopleRepo repo() const { return PeopleRepo(*db_); }

  TempDir dir_;
  std::optional<Db> db_;
};

TEST_F(PeopleRepoTest, CreateStoresTrimmedNameAndReadsBack) {
  auto created = db_->with_tx([](Conn& conn) {
    return PeopleRepo::create_in(conn,
                                 NewPerson{.name = "  Ada Lovelace \t",
                                           .role = std::string(" Analyst "),
                                           .org = std::nullopt,
                                           .keep_voice = false,
                                           .consent_note = std::string("asked in person")},
                                 kPeopleNow);
  });
  ASSERT_TRUE(created) << created.error().debug();
  EXPECT_EQ(created->id.size(), 26u);
  EXPECT_EQ(created->name, "Ada Lovelace");
  EXPECT_EQ(created->role, " Analyst ");  // stored unchanged
  EXPECT_EQ(created->org, std::nullopt);
  EXPECT_EQ(created->color_idx, 1);
  EXPECT_FALSE(created->is_owner);
  EXPECT_FALSE(created->keep_voice);
  EXPECT_EQ(created->consent_note, "asked in person");
  EXPECT_EQ(created->created_at, kPeopleNow);
  EXPECT_EQ(created->updated_at, kPeopleNow);
  EXPECT_EQ(created->updated_by, std::nullopt);
  EXPECT_EQ(repo().get(created->id).value(), *created);
}

TEST_F(PeopleRepoTest, CreateRefusesABlankOverlongOrControlledNameAndWritesNothing) {
  // Characters, not bytes, are counted, after trimming.
  std::string longest;
  for (int i = 0; i < 140; ++i) longest += "\u00e9";
  const struct {
    std::string name;
    std::optional<std::string> refusal;
  } cases[] = {
      {" \t ", "A person needs a name."},
      {longest + "e", "A name can be at most 140 characters."},
      {std::string(1 << 20, 'x'), "A name can be at most 140 characters."},
      // A bell, an escape sequence, a NUL, a C1 control; the control is told
      // before the length.
      {std::string("Bob\a\x1b[31mred\0x", 14), "A name holds a control character."},
      {"Ann\u009b31m", "A name holds a control character."},
      {"Lee\x7f" + longest, "A name holds a control character."},
      {"  " + longest + " ", std::nullopt},
  };
  for (const auto& c : cases) {
    auto created = db_->with_tx([&](Conn& conn) { return PeopleRepo::create_in(conn, {.name = c.name}, kPeopleNow); });
    if (c.refusal) {
      ASSERT_FALSE(created) << c.name.size();
      EXPECT_EQ(created.error(), Error::invalid(*c.refusal));
      EXPECT_TRUE(repo().list().value().empty());
    } else {
      ASSERT_TRUE(created) << created.error().debug();
      EXPECT_EQ(created->name, longest);
    }
  }
}

TEST_F(PeopleRepoTest, OwnerGetsColourZeroWhateverIsInUse) {
  in_conn([](Conn& conn) {
    insert_person(conn, "a", 1, kPeopleNow);
    auto owner = PeopleRepo::create_in(conn, {.name = "Me", .is_owner = true}, kPeopleNow).value();
    EXPECT_EQ(owner.color_idx, 0);
    EXPECT_TRUE(owner.is_owner);
    auto next = PeopleRepo::create_in(conn, {.name = "Bo"}, kPeopleNow).value();
    EXPECT_EQ(next.color_idx, 2) << "the owner's row is not counted";
  });
}

// How a seeded person was last active, besides being created.
enum class Heard { Never, AsSpeaker, AsIdentitySpeaker, ByVoiceSample, ByIdentityVoiceSample };

struct Seed {
  std::int64_t color;
  std::optional<std::int64_t> created_days_ago = 1;
  Heard heard = Heard::Never;
  std::int64_t heard_days_ago = 1;
  bool owner = false;
};

struct ColourCase {
  const char* name;
  std::vector<Seed> people;
  std::int64_t expected;
};

TEST_F(PeopleRepoTest, NextColourCountsRecentlyActivePeople) {
  auto recent = [](std::initializer_list<std::int64_t> colors) {
    std::vector<Seed> out;
    for (auto c : colors) out.push_back({c});
    return out;
  };
  const std::vector<ColourCase> cases = {
      {"empty library", {}, 1},
      {"first free colour", recent({1, 2, 4}), 3},
      {"all used: least used wins", recent({1, 1, 2, 3, 4, 4, 4, 5, 6, 7}), 2},
      {"all used equally: lowest wins", recent({1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}), 1},
      {"created 91 days ago, never heard", {{1, 91}, {2}}, 1},
      {"created exactly 90 days ago", {{1, 90}, {2}}, 3},
      {"created at NULL counts as old", {{1, std::nullopt}, {2}}, 1},
      {"old but spoke in a meeting yesterday", {{1, 91, Heard::AsSpeaker}, {2}}, 3},
      {"old, spoke through an identity yesterday", {{1, 91, Heard::AsIdentitySpeaker}, {2}}, 3},
      {"old, spoke in a meeting 91 days ago", {{1, 91, Heard::AsSpeaker, 91}, {2}}, 1},
      {"old, voice sample heard yesterday", {{1, 91, Heard::ByVoiceSample}, {2}}, 3},
      {"old, identity's voice sample heard yesterday", {{1, 91, Heard::ByIdentityVoiceSample}, {2}}, 3},
      {"old, voice sample heard 91 days ago", {{1, 91, Heard::ByVoiceSample, 91}, {2}}, 1},
      {"colours outside 1 to 7 are ignored", {{0}, {8}, {-1}}, 1},
      {"the owner is not counted", {{1, 1, Heard::Never, 1, true}}, 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto db = testing::open_fresh(dir);
    auto got = db.with_conn([&](Conn& conn) -> Result<std::int64_t> {
      for (const auto& seed : c.people) {
        auto created = seed.created_days_ago ? std::optional(kPeopleNow - *seed.created_days_ago * kDay) : std::nullopt;
        auto person = insert_person(conn, "p", seed.color, created, seed.owner);
        auto heard_at = kPeopleNow - seed.heard_days_ago * kDay;
        auto identity = new_id();
        QARN_CHECK(conn.execute("INSERT INTO identities (id, person_id) VALUES (?1, ?2)", {identity, person}));
        switch (seed.heard) {
          case Heard::Never: break;
          case Heard::AsSpeaker:
          case Heard::AsIdentitySpeaker: {
            auto meeting = new_id();
            QARN_CHECK(conn.execute("INSERT INTO meetings (id, started_at, source, origin_device, status) "
                                    "VALUES (?1, ?2, 'zoom', 'dev', 'ready')",
                                    {meeting, heard_at}));
            bool direct = seed.heard == Heard::AsSpeaker;
            QARN_CHECK(conn.execute("INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id, identity_id, "
                                    "state) VALUES (?1, 'mic:0', ?2, ?3, 'auto')",
                                    {meeting, direct ? std::optional(person) : std::nullopt,
                                     direct ? std::nullopt : std::optional(identity)}));
            break;
          }
          case Heard::ByVoiceSample:
          case Heard::ByIdentityVoiceSample: {
            bool direct = seed.heard == Heard::ByVoiceSample;
            QARN_CHECK(conn.execute("INSERT INTO voice_samples (id, owner_kind, owner_id, cluster_key, "
                                    "last_heard_at) VALUES (?1, ?2, ?3, 'mic:0', ?4)",
                                    {new_id(), direct ? "person" : "identity", direct ? person : identity,
                                     heard_at}));
            break;
          }
        }
      }
      return PeopleRepo::next_color_in(conn, kPeopleNow);
    });
    ASSERT_TRUE(got) << c.name << ": " << got.error().debug();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST_F(PeopleRepoTest, NextColourCutoffSaturatesInsteadOfWrapping) {
  in_conn([](Conn& conn) {
    insert_person(conn, "a", 1, 0);
    auto got = PeopleRepo::next_color_in(conn, std::numeric_limits<std::int64_t>::min() + 5);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 2) << "every time is inside a window that reaches back to the smallest value";
  });
}

TEST_F(PeopleRepoTest, SetRoleOrgKeepsTrimsOrClearsAndStampsTheEditor) {
  std::string id;
  in_conn([&](Conn& conn) {
    id = PeopleRepo::create_in(conn, {.name = "Ada", .role = std::string("Lead"), .org = std::string("Old")}, 1)
             .value()
             .id;
  });

  auto edited = repo().set_role_org(id, std::nullopt, std::string("  Initech "), std::string("Pellam"));
  ASSERT_TRUE(edited) << edited.error().debug();
  EXPECT_EQ(edited->role, "Lead");
  EXPECT_EQ(edited->org, "Initech");
  EXPECT_EQ(edited->updated_by, "Pellam");
  EXPECT_GT(edited->updated_at.value_or(0), 1);
  EXPECT_EQ(edited->name, "Ada");
  EXPECT_EQ(edited->color_idx, 1);

  edited = repo().set_role_org(id, std::string("   "), std::nullopt, std::nullopt);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->role, std::nullopt);
  EXPECT_EQ(edited->org, "Initech");
  EXPECT_EQ(edited->updated_by, std::nullopt);
  EXPECT_EQ(repo().get(id).value(), *edited);
}

TEST_F(PeopleRepoTest, SetRoleOrgOfAMissingPersonIsNotFound) {
  auto missing = new_id();
  auto edited = repo().set_role_org(missing, std::string("x"), std::nullopt, std::nullopt);
  ASSERT_FALSE(edited);
  EXPECT_EQ(edited.error(), Error::not_found("person " + missing));
  EXPECT_TRUE(repo().list().value().empty());
}

TEST_F(PeopleRepoTest, OwnerIsTheOldestFlaggedRow) {
  EXPECT_EQ(repo().owner().value(), std::nullopt);
  std::string older, oldest;
  in_conn([&](Conn& conn) {
    insert_person(conn, "not me", 1, 1);
    insert_person(conn, "newer", 0, 300, true);
    older = insert_person(conn, "older", 0, 200, true);
  });
  EXPECT_EQ(repo().owner().value()->id, older);
  in_conn([&](Conn& conn) { oldest = insert_person(conn, "no time", 0, std::nullopt, true); });
  EXPECT_EQ(repo().owner().value()->id, oldest) << "a NULL creation time sorts first";
}

TEST_F(PeopleRepoTest, ListIgnoresAsciiCaseThenOrdersById) {
  std::vector<std::string> expected(4);
  in_conn([&](Conn& conn) {
    expected[3] = insert_person(conn, "Zed", 1, 1);
    auto same_a = insert_person(conn, "Bo", 2, 1);
    auto same_b = insert_person(conn, "Bo", 3, 1);
    expected[0] = insert_person(conn, "ada", 0, 1, true);
    expected[1] = std::min(same_a, same_b);
    expected[2] = std::max(same_a, same_b);
  });
  auto people = repo().list().value();
  std::vector<std::string> ids;
  for (const auto& p : people) ids.push_back(p.id);
  EXPECT_EQ(ids, expected);
}

}  // namespace
}  // namespace qarn_core::repo
