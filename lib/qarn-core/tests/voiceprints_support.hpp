// A library with an opened voice vault for the voiceprints tests, with small
// makers for people, identities and meeting speakers, and the sqlite3 shell
// for tampering with stored rows the way a damaged or doctored file would.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qarn_core/repo/people.hpp"
#include "qarn_core/voiceprints/vault.hpp"
#include "test_support.hpp"

namespace qarn_core::voiceprints {

class VoiceprintsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(testing::open_fresh(dir_));
    auto vault = VoiceVault::open(*db_, dir_.path());
    ASSERT_TRUE(vault) << vault.error().debug();
    vault_.emplace(std::move(*vault));
  }

  // Runs `op(Conn&)` in one transaction, as every caller of the vault does.
  template <class F>
  auto tx(F&& op) {
    return db_->with_tx(std::forward<F>(op));
  }

  std::string person(bool keep_voice = true) {
    auto made = tx([&](Conn& conn) {
      return repo::PeopleRepo::create_in(conn, repo::NewPerson{.name = "Ada", .keep_voice = keep_voice}, 1);
    });
    EXPECT_TRUE(made);
    return made->id;
  }

  std::string identity(const std::string& label, std::optional<std::string> person_id = std::nullopt) {
    std::string id = new_id();
    exec("INSERT INTO identities (id, label, person_id, created_at) VALUES (?1, ?2, ?3, 1)", {id, label, person_id});
    return id;
  }

  void speaker(const std::string& meeting, const std::string& key, std::optional<std::string> person_id,
               std::optional<std::string> identity_id, const std::string& state = "auto") {
    exec("INSERT OR REPLACE INTO meeting_speakers (meeting_id, speaker_key, person_id, identity_id, state) "
         "VALUES (?1, ?2, ?3, ?4, ?5)",
         {meeting, key, person_id, identity_id, state});
  }

  void exec(std::string_view sql, Params params = {}) {
    auto done = db_->with_conn([&](Conn& conn) { return conn.execute(sql, params); });
    ASSERT_TRUE(done) << done.error().debug();
  }

  std::int64_t count(std::string_view sql, Params params = {}) {
    auto n = db_->with_conn([&](Conn& conn) { return conn.query_int64(sql, params); });
    EXPECT_TRUE(n) << n.error().debug();
    return n.value_or(-1);
  }

  static NewSample sample_of(OwnerRef owner, std::vector<float> embedding = {0.25f, -1.5f, 3.0f},
                             std::int64_t created_at = 100, SampleSource source = SampleSource::Confirmed,
                             Channel channel = Channel::Mic, const std::string& meeting = "m1",
                             const std::string& cluster = "mic:0") {
    return NewSample{.embedding = std::move(embedding),
                     .meeting_id = meeting,
                     .cluster_key = cluster,
                     .space = "titanet-large-v1",
                     .owner = std::move(owner),
                     .speech_ms = 40000,
                     .created_at = created_at,
                     .weight = 1.0f,
                     .source = source,
                     .channel = channel};
  }

  std::string add(const NewSample& sample) {
    auto id = tx([&](Conn& conn) { return vault_->add_tx(conn, sample); });
    EXPECT_TRUE(id) << id.error().debug();
    return id.value_or("");
  }

  static OwnerRef as_person(const std::string& id) { return OwnerRef::person(qarn_identity::PersonId{id}); }

  // Runs `sql` in the sqlite3 shell on the library file; gives what it printed.
  std::string shell(const std::string& sql) { return testing::sqlite_shell(dir_, sql); }

  testing::TempDir dir_;
  std::optional<Db> db_;
  std::optional<VoiceVault> vault_;
};

}  // namespace qarn_core::voiceprints
