// A meeting for speaker attribution tests: a library with a voice vault, one
// ready meeting with stored words, and makers for the clusters a run hands
// to staging. `dump` is the sqlite3 shell's full text of the library, for
// proving that a refused run changed nothing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "pipeline/speakers/keys.hpp"
#include "pipeline/speakers/plans.hpp"
#include "pipeline/speakers/stage.hpp"
#include "qarn_core/repo/speakers.hpp"
#include "qarn_core/repo/transcript.hpp"
#include "test_voices.hpp"
#include "voiceprints_support.hpp"

namespace qarn_core::pipeline::speakers::testing_support {

using repo::TrackKind;

class SpeakerMeeting : public voiceprints::VoiceprintsFixture {
 protected:
  void SetUp() override {
    VoiceprintsFixture::SetUp();
    if (HasFatalFailure()) return;
    meeting_ = db_->with_conn([](Conn& conn) { return testing::insert_meeting(conn); });
  }

  // One word per span start, numbered per track, keyed as given.
  void words(TrackKind kind, const std::vector<std::pair<std::int64_t, std::string>>& at) {
    auto stored = db_->with_conn([&](Conn& conn) { return repo::TranscriptRepo::words_in(conn, meeting_); });
    ASSERT_TRUE(stored);
    std::int64_t idx = 0;
    for (const auto& w : *stored) {
      if (w.track_kind == kind) ++idx;
    }
    for (const auto& [start, key] : at) {
      stored->push_back(repo::WordRow{kind, idx++, start, start + 400, "word", 0.9f,
                                      key.empty() ? std::nullopt : std::optional<std::string>(key)});
    }
    auto replaced = tx([&](Conn& conn) { return repo::TranscriptRepo::replace_in(conn, meeting_, *stored, {}); });
    ASSERT_TRUE(replaced) << replaced.error().debug();
  }

  // A cluster talking alone in `spans`, all of it clean talk.
  static Clustered cluster(TrackKind kind, std::uint32_t number, std::vector<Span> spans,
                           std::vector<float> embedding = {}) {
    std::uint64_t talk = 0;
    for (const auto& [a, b] : spans) talk += b - a;
    SpeakerPlan plan{track_key(kind, number), spans, spans, talk, kind};
    return Clustered{std::move(plan), std::move(embedding)};
  }

  StageInput input(std::vector<Clustered> clusters, std::vector<TrackKind> kinds = {TrackKind::Mic}) const {
    StageInput in;
    in.meeting_id = meeting_;
    in.track_kinds = std::move(kinds);
    bool embedded = false;
    for (const auto& c : clusters) embedded = embedded || !c.embedding.empty();
    if (embedded) in.space = "titanet-large-v1";
    in.clusters = std::move(clusters);
    return in;
  }

  Result<Outcome> stage_run(StageInput in) { return commit(*db_, dir_.path(), std::move(in)); }

  std::vector<repo::SpeakerRow> rows() {
    auto r = db_->with_conn([&](Conn& conn) { return repo::SpeakerRepo::for_meeting_in(conn, meeting_); });
    EXPECT_TRUE(r);
    return r.value_or(std::vector<repo::SpeakerRow>{});
  }

  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const auto& row : rows()) out.push_back(row.speaker_key);
    return out;
  }

  std::vector<std::string> word_keys(TrackKind kind) {
    auto stored = db_->with_conn([&](Conn& conn) { return repo::TranscriptRepo::words_in(conn, meeting_); });
    std::vector<std::string> out;
    for (const auto& w : stored.value_or(std::vector<repo::WordRow>{})) {
      if (w.track_kind == kind) out.push_back(w.speaker_key.value_or(""));
    }
    return out;
  }

  std::string dump() { return shell(".dump"); }

  std::string meeting_;
};

}  // namespace qarn_core::pipeline::speakers::testing_support
