#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/qarn-core/tests/test_support.hpp"
#include "qarn_sync/outbox.hpp"
#include "qarn_sync/unreadable.hpp"

namespace qarn_sync::unreadable {
namespace {

using qarn_core::testing::TempDir;

// A library whose device is "ME", formerly "OLD".
class UnreadableNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    set("device_id", "ME");
    set("former_devices", R"(["OLD"])");
  }

  void set(std::string_view key, std::string_view value) {
    ASSERT_TRUE(db_.with_conn([&](qarn_core::Conn& conn) { return outbox::state_set(conn, key, value); }));
  }
  std::optional<std::string> row(std::string_view key) {
    return db_.with_conn([&](qarn_core::Conn& conn) { return outbox::state_get(conn, key); }).value();
  }
  void note(std::string_view device, std::string_view position) {
    ASSERT_TRUE(db_.with_tx([&](qarn_core::Conn& conn) { return note_in(conn, device, position); }));
  }
  void opened(std::string_view device, std::string_view position) {
    ASSERT_TRUE(db_.with_tx([&](qarn_core::Conn& conn) { return opened_in(conn, device, position); }));
  }
  std::vector<Note> notes() {
    return db_.with_conn([](qarn_core::Conn& conn) { return notes_in(conn); }).value();
  }
  void resolve(const DeviceNames& names, const Opened& opened_now, bool drop_unlisted = true) {
    ASSERT_TRUE(db_.with_tx(
        [&](qarn_core::Conn& conn) { return resolve_in(conn, "ME", names, opened_now, drop_unlisted); }));
  }

  TempDir dir_;
  qarn_core::Db db_ = qarn_core::testing::open_fresh(dir_);
};

TEST_F(UnreadableNotes, OneNotePerOtherDeviceNeverAboutThisOne) {
  note("ME", "1");
  note("OLD", "2");
  note("B", "3");
  note("B", "5");
  note("A", "4");
  note("?", "6");
  EXPECT_EQ(notes(), (std::vector<Note>{{"?", "6"}, {"A", "4"}, {"B", "5"}}));

  opened("ME", "7");
  opened("OLD", "8");
  EXPECT_EQ(row("key_read"), std::nullopt);

  opened("B", "9");
  opened("B", "10");
  opened("?", "11");
  EXPECT_EQ(notes(), (std::vector<Note>{{"A", "4"}}));
  EXPECT_EQ(row("opened_first:B"), "9");
  EXPECT_EQ(row("opened_first:?"), std::nullopt);
  EXPECT_EQ(row("key_read"), "1");

  // Former ids that do not read as a list of texts are nobody's.
  set("former_devices", R"(["OLD", 3])");
  note("OLD", "12");
  EXPECT_EQ(notes().back(), (Note{"OLD", "12"}));
}

TEST_F(UnreadableNotes, NotesGoWhenTheDeviceLeftOrCameBackUnderANewId) {
  note("GONE", "5");
  note("STUDIO", "20");
  note("RENAMED", "20");
  note("ODD", "x7");
  note("?", "1");
  const DeviceNames listed = {{"ME", "Laptop"},          {"STUDIO", "Studio Mac"}, {"STUDIO2", "Studio Mac"},
                              {"RENAMED", "Old name"},   {"NEW", "New name"},      {"ODD", "Odd"},
                              {"ODD2", "Odd"}};

  // The sync folder lists no devices: nothing is dropped for being absent.
  resolve(listed, {}, false);
  EXPECT_EQ(notes().size(), 5u);

  // STUDIO2's first readable op came after STUDIO's unreadable ones; a
  // position that is no number never counts.
  set("opened_first:STUDIO2", " +25 ");
  resolve(listed, {{"STUDIO2", "40"}, {"NEW", "41"}, {"ODD2", "42"}});
  EXPECT_EQ(notes(), (std::vector<Note>{{"?", "1"}, {"ODD", "x7"}, {"RENAMED", "20"}}));

  // A successor whose first op came earlier than the note is another
  // computer of the same name.
  note("STUDIO", "50");
  resolve(listed, {{"STUDIO2", "60"}});
  EXPECT_EQ(notes().size(), 4u);
}

TEST(UnreadableSentence, NamesWhoMustJoinAgainAndHow) {
  const DeviceNames names = {{"D1", "Studio Mac"}};
  const std::vector<Note> one = {{"D1", "4"}};
  const std::vector<Note> unnamed = {{"D9", "4"}};
  const std::vector<Note> two = {{"D1", "4"}, {"D9", "5"}};
  struct Case {
    const std::vector<Note>* notes;
    bool key_read;
    SyncMethod method;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {&one, true, SyncMethod::cloud,
       "This computer and \u2068Studio Mac\u2069 use different sync keys. On \u2068Studio Mac\u2069, choose Disconnect, "
       "then connect to your Orvek account again."},
      {&one, true, SyncMethod::self_hosted,
       "This computer and \u2068Studio Mac\u2069 use different sync keys. On \u2068Studio Mac\u2069, choose Disconnect, "
       "then join again with Add a device on this computer."},
      {&one, false, SyncMethod::self_hosted,
       "This computer and \u2068Studio Mac\u2069 use different sync keys. On this computer, choose Disconnect, then "
       "join again with Add a device on one of your other devices."},
      {&unnamed, true, SyncMethod::folder,
       "This computer and another device use different sync keys. On the other device, choose Disconnect, then join "
       "the sync folder again with the recovery code."},
      {&two, true, SyncMethod::cloud,
       "This computer and other devices use different sync keys. On those devices, choose Disconnect, then connect "
       "to your Orvek account again."},
  };
  for (const auto& c : cases) {
    const auto said = sentence(*c.notes, names, c.key_read, c.method);
    ASSERT_TRUE(said);
    EXPECT_EQ(*said, c.expected);
    EXPECT_TRUE(is_sentence(*said));
  }
  EXPECT_EQ(sentence({}, names, true, SyncMethod::cloud), std::nullopt);
  EXPECT_FALSE(is_sentence("This computer and X\n use different sync keys. On X, choose Disconnect, then go."));
  EXPECT_FALSE(is_sentence("This computer and X use different sync keys. On X, choose Disconnect, then go"));
  EXPECT_FALSE(is_sentence("sync: the relay could not be reached"));
}

}  // namespace
}  // namespace qarn_sync::unreadable
