// A library for the people and question view tests: people with their
// details, meetings with a start and a title, speakers with their talk, and
// the meeting's transcript as turns and words.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qarn_core/repo/people.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "voiceprints_support.hpp"

namespace qarn_core::naming {

struct SomeoneSpec {
  std::optional<std::string> role;
  std::optional<std::string> org;
  bool keep_voice = true;
  bool is_owner = false;
  std::optional<std::string> consent_note;
};

class PeopleFixture : public voiceprints::VoiceprintsFixture {
 protected:
  std::string someone(const std::string& name, const SomeoneSpec& spec = {}) {
    auto made = tx([&](Conn& conn) {
      return repo::PeopleRepo::create_in(conn,
                                         repo::NewPerson{.name = name,
                                                         .role = spec.role,
                                                         .org = spec.org,
                                                         .is_owner = spec.is_owner,
                                                         .keep_voice = spec.keep_voice,
                                                         .consent_note = spec.consent_note},
                                         1);
    });
    EXPECT_TRUE(made) << made.error().debug();
    return made ? made->id : std::string();
  }

  std::optional<repo::Person> stored(const std::string& id) {
    auto person = repo::PeopleRepo(*db_).get(id);
    EXPECT_TRUE(person) << person.error().debug();
    return person.value_or(std::nullopt);
  }

  std::string meeting(std::int64_t started_at = 1000, std::optional<std::string> title = std::nullopt) {
    std::string id = new_id();
    exec("INSERT INTO meetings (id, title, started_at, source, origin_device, status, created_at, updated_at) "
         "VALUES (?1, ?2, ?3, 'import', 'dev', 'ready', 1, 1)",
         {id, title, started_at});
    return id;
  }

  // A speaker row with its talk; no person and no identity when not given.
  void spoke(const std::string& meeting_id, const std::string& key, std::optional<std::string> person_id,
             std::optional<std::int64_t> speech_ms, const std::string& state = "auto",
             std::optional<std::string> identity_id = std::nullopt) {
    exec("INSERT OR REPLACE INTO meeting_speakers (meeting_id, speaker_key, person_id, identity_id, state, speech_ms) "
         "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
         {meeting_id, key, person_id, identity_id, state, speech_ms});
  }

  // Replaces the meeting's transcript.
  void transcript(const std::string& meeting_id, const std::vector<repo::WordRow>& words,
                  const std::vector<repo::Turn>& turns = {}) {
    auto replaced = repo::TranscriptRepo(*db_).replace(meeting_id, words, turns);
    ASSERT_TRUE(replaced) << replaced.error().debug();
  }

  // The sqlite3 shell's full text of the library, for proving a refused
  // change left everything as it was.
  std::string dump() { return shell(".dump"); }

  // One 400 ms word of the speaker at `start_ms`, the track's `idx`-th.
  static repo::WordRow word(repo::TrackKind kind, std::int64_t idx, std::int64_t start_ms,
                            std::optional<std::string> key, std::string text = "word") {
    return repo::WordRow{kind, idx, start_ms, start_ms + 400, std::move(text), 0.9f, std::move(key)};
  }
};

}  // namespace qarn_core::naming
