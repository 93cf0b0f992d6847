// A library for the naming and people command tests: people, meetings,
// speakers, voice identities, naming questions and what the speakers said,
// written by the test; voices stored through the voice vault of the same
// data folder, whose key the commands then read; and the sqlite3 shell's
// dump, for proving that a refused change left everything as it was.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness_library.hpp"
#include "qarn_core/keys/keystore.hpp"
#include "qarn_core/voiceprints/vault.hpp"

namespace corvane::testing {

// An identifier in its accepted form ending in `tail`, zeros in between
// ("M1" gives "01J000000000000000000000M1"), so that ids sort as their tails
// do.
inline std::string ulid_ending(std::string_view tail) {
  return "01J" + std::string(23 - tail.size(), '0') + std::string(tail);
}

class NamingLibrary : public HarnessLibrary {
 protected:
  // The embedding space the speaker stage stores voices in.
  static constexpr std::string_view kSpace = "titanet-large-v1";

  void SetUp() override {
    HarnessLibrary::SetUp();
    if (HasFatalFailure()) return;
    auto vault = qarn_core::voiceprints::VoiceVault::open(*db_, dir_.path());
    ASSERT_TRUE(vault) << vault.error().debug();
    vault_.emplace(std::move(*vault));
  }

  void person(const std::string& id, const std::string& name, bool is_owner = false,
              std::optional<std::string> role = std::nullopt) {
    exec("INSERT INTO people (id, name, role, color_idx, is_owner, keep_voice, created_at, updated_at) "
         "VALUES (?1, ?2, ?3, 0, ?4, 1, 1, 1)",
         {id, name, std::move(role), std::int64_t{is_owner}});
  }

  void meeting(const std::string& id, std::int64_t started_at = 1000) {
    exec("INSERT INTO meetings (id, started_at, source, origin_device, status, created_at, updated_at) "
         "VALUES (?1, ?2, 'zoom', 'd', 'ready', 1, 1)",
         {id, started_at});
  }

  void speaker(const std::string& meeting_id, const std::string& key, std::optional<std::string> person_id,
               const std::string& state, std::optional<std::string> identity_id = std::nullopt) {
    exec("INSERT INTO meeting_speakers (meeting_id, speaker_key, person_id, identity_id, state, speech_ms) "
         "VALUES (?1, ?2, ?3, ?4, ?5, 20000)",
         {meeting_id, key, std::move(person_id), std::move(identity_id), state});
  }

  void identity(const std::string& id, const std::string& label) {
    exec("INSERT INTO identities (id, label, created_at) VALUES (?1, ?2, 1)", {id, label});
  }

  void question(const std::string& id, const std::string& meeting_id, const std::string& key,
                std::optional<std::string> guess = std::nullopt) {
    exec("INSERT INTO questions (id, meeting_id, speaker_key, guess_person_id, rank, state, created_at) "
         "VALUES (?1, ?2, ?3, ?4, 1.0, 'open', 1)",
         {id, meeting_id, key, std::move(guess)});
  }

  // One turn of the speaker on the microphone track, with one word at its
  // start.
  void said(const std::string& meeting_id, const std::string& key, std::int64_t start_ms, std::int64_t end_ms,
            const std::string& text) {
    const std::string turn = meeting_id + "-" + std::to_string(turns_++);
    exec("INSERT INTO turns (id, meeting_id, track_kind, speaker_key, start_ms, end_ms, text) "
         "VALUES (?1, ?2, 'mic', ?3, ?4, ?5, ?6)",
         {turn, meeting_id, key, start_ms, end_ms, text});
    exec("INSERT INTO words (meeting_id, track_kind, idx, start_ms, end_ms, text, speaker_key) "
         "VALUES (?1, 'mic', ?2, ?3, ?4, ?5, ?6)",
         {meeting_id, std::int64_t{turns_}, start_ms, start_ms + 400, text, key});
  }

  // The speaker's voice as the speaker stage caches it.
  void voice(const std::string& meeting_id, const std::string& key, std::vector<float> embedding) {
    const qarn_core::voiceprints::ClusterEmbedding cluster{.meeting_id = meeting_id,
                                                          .speaker_key = key,
                                                          .speech_ms = 40000,
                                                          .space = std::string(kSpace),
                                                          .embedding = std::move(embedding),
                                                          .created_at = 50};
    auto stored = db_->with_tx([&](qarn_core::Conn& conn) { return vault_->put_cluster_embedding_in(conn, cluster); });
    ASSERT_TRUE(stored && *stored) << (stored ? "not stored" : stored.error().debug());
  }

  // A confirmed voice sample of the person, heard in an earlier meeting.
  void sample(const std::string& person_id, std::vector<float> embedding) {
    const qarn_core::voiceprints::NewSample sample{
        .embedding = std::move(embedding),
        .meeting_id = "earlier",
        .cluster_key = "mic:" + std::to_string(samples_++),
        .space = std::string(kSpace),
        .owner = qarn_core::voiceprints::OwnerRef::person(qarn_identity::PersonId{person_id}),
        .speech_ms = 40000,
        .created_at = 10,
        .weight = 1.0f,
        .source = qarn_core::voiceprints::SampleSource::Confirmed};
    auto added = db_->with_tx([&](qarn_core::Conn& conn) { return vault_->add_tx(conn, sample); });
    ASSERT_TRUE(added) << added.error().debug();
  }

  // The key store refuses a voice key that others may read, as it would on a
  // computer where the file's mode was changed; as root, taking the read
  // right away would hide nothing.
  void lock_voices() {
    const auto key = qarn_core::KeyStore(dir_.path()).key_path(qarn_core::KeyKind::Voiceprints);
    ASSERT_EQ(::chmod(key.c_str(), 0644), 0) << key;
  }

  // The sqlite3 shell's full text of the library.
  std::string library_dump() {
    const auto out = dir_.path() / "dump.sql";
    const std::string command = "sqlite3 -batch " + qarn_test::shell_quoted((dir_.path() / "corvane.db").string()) +
                                " .dump > " + qarn_test::shell_quoted(out.string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    return file_text(out);
  }

  void exec(std::string_view statement, qarn_core::Params params) {
    auto done = db_->with_conn([&](qarn_core::Conn& conn) { return conn.execute(statement, params); });
    ASSERT_TRUE(done) << done.error().debug();
  }

  std::optional<qarn_core::voiceprints::VoiceVault> vault_;
  int turns_ = 0;
  int samples_ = 0;
};

}  // namespace corvane::testing
