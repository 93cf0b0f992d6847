// A finished meeting for the speaker repair tests: speaker rows with their
// state and talk, words with their turns, stored spans, speaker evidence and
// cached voices, all written with SQL the way earlier runs left them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/speakers/repair_common.hpp"
#include "pipeline_speaker_support.hpp"
#include "qarn_core/pipeline/speakers/repair.hpp"

namespace qarn_core::pipeline::speakers::testing_support {

struct StoredRow {
  std::string key;
  std::string state = "auto";
  std::optional<std::int64_t> speech_ms;
  std::optional<std::string> person_id;
  std::optional<std::string> identity_id;
};

class RepairMeeting : public SpeakerMeeting {
 protected:
  void row(const StoredRow& r, const std::string& meeting = {}) {
    exec("INSERT OR REPLACE INTO meeting_speakers (meeting_id, speaker_key, person_id, identity_id, state, score, "
         "margin, speech_ms) VALUES (?1, ?2, ?3, ?4, ?5, 0.8, 0.1, ?6)",
         {meeting.empty() ? meeting_ : meeting, r.key, r.person_id, r.identity_id, r.state, r.speech_ms});
  }

  // Words of one track as `words` makes them, then the turns rebuilt.
  void said(TrackKind kind, const std::vector<std::pair<std::int64_t, std::string>>& at) {
    words(kind, at);
    restore_turns(meeting_);
  }

  void restore_turns(const std::string& meeting) {
    auto stored = tx([&](Conn& conn) -> Result<void> {
      auto all = QARN_TRY(repo::TranscriptRepo::words_in(conn, meeting));
      return repair::store_words(conn, meeting, std::move(all));
    });
    ASSERT_TRUE(stored) << stored.error().debug();
  }

  void stored_spans(const std::string& key, const std::string& spans) {
    exec("INSERT OR REPLACE INTO speaker_spans (meeting_id, speaker_key, spans) VALUES (?1, ?2, ?3)",
         {meeting_, key, spans});
  }

  std::optional<std::string> spans_of(const std::string& key) {
    auto text = db_->with_conn([&](Conn& conn) {
      return conn.query_opt_text("SELECT spans FROM speaker_spans WHERE meeting_id = ?1 AND speaker_key = ?2",
                                 {meeting_, key});
    });
    EXPECT_TRUE(text);
    return text.value_or(std::nullopt);
  }

  void evidence(const std::string& id, const std::string& key) {
    exec("INSERT INTO speaker_evidence (id, meeting_id, speaker_key) VALUES (?1, ?2, ?3)", {id, meeting_, key});
  }

  void cache(const std::string& key) {
    exec("INSERT INTO cluster_embeddings (meeting_id, speaker_key, nonce, ciphertext) VALUES (?1, ?2, x'00', x'00')",
         {meeting_, key});
  }

  void question(const std::string& id, const std::string& key, const std::string& state = "open") {
    exec("INSERT INTO questions (id, meeting_id, speaker_key, rank, state, created_at) VALUES (?1, ?2, ?3, 1, ?4, 1)",
         {id, meeting_, key, state});
  }

  // The speaker keys of the meeting's turns, by start.
  std::vector<std::string> turn_keys(const std::string& meeting = {}) {
    auto keys = db_->with_conn([&](Conn& conn) {
      return conn.query_all("SELECT COALESCE(speaker_key, '') FROM turns WHERE meeting_id = ?1 ORDER BY start_ms, id",
                            {meeting.empty() ? meeting_ : meeting}, [](const Row& r) { return r.text(0); });
    });
    EXPECT_TRUE(keys);
    return keys.value_or(std::vector<std::string>{});
  }

  std::optional<repo::SpeakerRow> speaker_row(const std::string& key) {
    for (auto& r : rows()) {
      if (r.speaker_key == key) return r;
    }
    return std::nullopt;
  }
};

}  // namespace qarn_core::pipeline::speakers::testing_support
