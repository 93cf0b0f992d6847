// A library for the naming tests: people, meetings with speakers and their
// cached voices, naming questions, and readers for what a naming leaves in
// the speaker, question, sample and identity-change rows. `dump` is the
// sqlite3 shell's full text of the library, for proving that nothing changed.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qarn_core/naming/answer.hpp"
#include "qarn_core/repo/identity_changes.hpp"
#include "qarn_core/repo/questions.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "test_voices.hpp"
#include "voiceprints_support.hpp"

namespace qarn_core::naming {

class NamingFixture : public voiceprints::VoiceprintsFixture {
 protected:
  std::string someone(const std::string& name, bool keep_voice = true, bool is_owner = false) {
    auto made = tx([&](Conn& conn) {
      return repo::PeopleRepo::create_in(
          conn, repo::NewPerson{.name = name, .is_owner = is_owner, .keep_voice = keep_voice}, 1);
    });
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->id : std::string();
  }

  std::string meeting() {
    return db_->with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
  }

  // The speaker's voice as the speaker stage caches it.
  void voice(const std::string& meeting_id, const std::string& key, std::vector<float> embedding,
             std::uint64_t speech_ms, voiceprints::Channel channel = voiceprints::Channel::Mic) {
    const voiceprints::ClusterEmbedding cluster{.meeting_id = meeting_id,
                                               .speaker_key = key,
                                               .channel = channel,
                                               .speech_ms = speech_ms,
                                               .space = "titanet-large-v1",
                                               .embedding = std::move(embedding),
                                               .created_at = 50};
    auto stored = tx([&](Conn& conn) { return vault_->put_cluster_embedding_in(conn, cluster); });
    ASSERT_TRUE(stored && *stored) << (stored ? "not stored" : stored.error().debug());
  }

  std::string ask(const std::string& meeting_id, const std::string& key,
                  std::optional<std::string> guess = std::nullopt) {
    auto made = tx([&](Conn& conn) {
      return repo::QuestionRepo::create_in(conn, repo::NewQuestion{meeting_id, key, std::move(guess), 1.0, 1});
    });
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->id : std::string();
  }

  Result<AnswerOutcome> reply(const std::string& question_id, const Answer& given, bool force = false) {
    return answer(*db_, *vault_, question_id, given, force);
  }

  static Answer as(const std::string& person_id) { return Answer{Answer::Person{person_id}}; }

  std::optional<repo::SpeakerRow> speaker_row(const std::string& meeting_id, const std::string& key) {
    auto row = db_->with_conn([&](Conn& conn) { return repo::SpeakerRepo::get_in(conn, meeting_id, key); });
    EXPECT_TRUE(row) << row.error().debug();
    return row.value_or(std::nullopt);
  }

  std::string question_state(const std::string& id) {
    auto state = db_->with_conn(
        [&](Conn& conn) { return conn.query_opt_text("SELECT state FROM questions WHERE id = ?1", {id}); });
    return state.value_or(std::nullopt).value_or("");
  }

  std::vector<repo::IdentityChange> changes() {
    auto rows = db_->with_conn([](Conn& conn) {
      return conn.query_all(fmt::format("SELECT {} FROM identity_changes ORDER BY created_at, id",
                                        repo::kIdentityChangeColumns),
                            {}, repo::IdentityChange::from_row);
    });
    EXPECT_TRUE(rows) << rows.error().debug();
    return rows.value_or(std::vector<repo::IdentityChange>{});
  }

  std::string dump() { return shell(".dump"); }
};

}  // namespace qarn_core::naming
