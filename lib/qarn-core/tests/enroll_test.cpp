// Voice enrolment on the library side: the check of the engine's speech
// spans, one enrolment from a recording to the owner's stored sample with a
// scripted engine, and the sweep of the enrolment folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "pipeline_log_capture.hpp"
#include "qarn_core/enroll/enroll.hpp"
#include "qarn_core/enroll/temp_folder.hpp"
#include "stub_engine.hpp"
#include "test_voices.hpp"
#include "voiceprints_support.hpp"

namespace qarn_core::enroll {
namespace {

namespace fs = std::filesystem;
namespace proto = qarn_engine_proto;
using qarn_test::StubEngine;

proto::VadResult enroll_vad(std::vector<proto::SpanMs> spans, std::uint64_t speech_ms, std::uint64_t audio_ms) {
  return proto::VadResult{std::move(spans), speech_ms, audio_ms};
}

TEST(EnrollSpeechCheck, SpansMustBeOrderedInsideTheAudioAndAddUpToTheSpeechTime) {
  const struct {
    proto::VadResult vad;
    std::optional<std::uint64_t> checked;
  } cases[] = {
      {enroll_vad({{0, 1000}, {1000, 2000}}, 2000, 2000), 2000},  // a span may start where the last ended
      {enroll_vad({}, 0, 5000), 0},
      {enroll_vad({{500, 500}}, 0, 1000), std::nullopt},
      {enroll_vad({{0, 1001}}, 1001, 1000), std::nullopt},              // ends after the audio
      {enroll_vad({{0, 1000}, {900, 2000}}, 2100, 3000), std::nullopt},  // overlap
      {enroll_vad({{0, 1000}}, 999, 3000), std::nullopt},                // another sum
      {enroll_vad({}, 5, 3000), std::nullopt},
  };
  for (const auto& c : cases) {
    auto checked = checked_speech_ms(c.vad);
    if (c.checked) {
      ASSERT_TRUE(checked) << checked.error().debug();
      EXPECT_EQ(*checked, *c.checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), Error::invalid(std::string(kInconsistentSpans)));
    }
  }
}

TEST(EnrollSpeechCheck, TooShortSaysTheSecondsRoundedHalfUp) {
  EXPECT_EQ(EnrollError{EnrollError::TooShort{29499}}.message(),
            "We heard about 29 seconds of speech. Please read it again.");
  EXPECT_EQ(EnrollError{EnrollError::TooShort{29500}}.message(),
            "We heard about 30 seconds of speech. Please read it again.");
  EXPECT_EQ(lift(Error::voice_kept_off()).message(),
            "Voice storage is switched off for you, so your voice was not saved.");
  EXPECT_EQ(lift(Error::key("gone")).message(), "key store error: gone");
}

// A library with a vault, a recording in its enrolment folder and an engine
// that answers voice activity and the voice as the test sets them.
class EnrollLibrary : public voiceprints::VoiceprintsFixture {
 protected:
  void SetUp() override {
    VoiceprintsFixture::SetUp();
    if (HasFatalFailure()) return;
    recording_ = temp_dir(dir_.path()) / "enroll-1700000000000.wav";
    fs::create_directories(recording_.parent_path());
    std::ofstream(recording_) << "RIFF";
  }

  // Speech from one span [0, vad_ms] of a recording one minute long.
  void heard(std::uint64_t vad_ms, std::uint64_t embed_ms, std::vector<float> voice = qarn_test::voice_from_seed(7),
             std::string space = "titanet-large-v1") {
    engine_->on_vad([vad_ms](const proto::VadReq&) { return enroll_vad({{0, vad_ms}}, vad_ms, 60000); });
    engine_->on_embed([=](const proto::EmbedReq& req) -> proto::Result<proto::EmbedResult> {
      if (req.spans_ms != std::vector<proto::SpanMs>{{0, vad_ms}}) return std::unexpected(proto::Error::cancelled());
      return proto::EmbedResult{voice, "titanet-large", space, embed_ms};
    });
  }

  EnrollResult enroll(const std::string& name, bool go_ahead = true) {
    std::ofstream(recording_) << "RIFF";
    GoAhead answer = [go_ahead] { return go_ahead; };
    return block_on_enroll(owner_consuming_if(*db_, *vault_, engine_, name, recording_, std::move(answer)));
  }

  static EnrollResult block_on_enroll(Awaitable<EnrollResult> op) {
    std::optional<EnrollResult> out;
    auto stored = [&]() -> Awaitable<Result<bool>> {
      out.emplace(co_await std::move(op));
      co_return true;
    };
    EXPECT_TRUE(block_on(stored()));
    return out ? std::move(*out) : EnrollResult(std::unexpected(EnrollError{Error::invalid("never ran")}));
  }

  std::optional<repo::Person> owner() {
    auto found = repo::PeopleRepo(*db_).owner();
    EXPECT_TRUE(found);
    return found ? *found : std::nullopt;
  }

  std::int64_t samples() { return count("SELECT count(*) FROM voice_samples"); }

  fs::path recording_;
  std::shared_ptr<StubEngine> engine_ = std::make_shared<StubEngine>();
};

std::string enroll_text(const EnrollResult& result) { return result ? "enrolled" : result.error().message(); }

TEST_F(EnrollLibrary, FortyFiveAndFortySecondsStoreOneConfirmedSampleOfTheOwnerTheyCreate) {
  heard(45000, 40000);
  auto enrolled = enroll("  Ada Lovelace ");
  ASSERT_TRUE(enrolled) << enrolled.error().message();
  EXPECT_EQ(enrolled->speech_ms, 40000u);

  auto me = owner();
  ASSERT_TRUE(me);
  EXPECT_EQ(me->name, "Ada Lovelace");
  EXPECT_TRUE(me->keep_voice);
  EXPECT_EQ(me->id, enrolled->owner_id);
  EXPECT_EQ(count("SELECT count(*) FROM voice_samples WHERE owner_kind = 'person' AND owner_id = ?1 AND "
                  "source = 'confirmed' AND weight = 1.0 AND channel = 'mic' AND speech_ms = 40000 AND "
                  "meeting_id = 'enroll' AND cluster_key = 'enroll' AND space = 'titanet-large-v1'",
                  {me->id}),
            1);
  EXPECT_EQ(samples(), 1);
  auto gallery = tx([&](Conn& conn) { return vault_->gallery_samples_in(conn, "titanet-large-v1"); });
  ASSERT_TRUE(gallery) << gallery.error().debug();
  ASSERT_EQ(gallery->size(), 1u);
  EXPECT_EQ(gallery->front().embedding, qarn_test::voice_from_seed(7));
  EXPECT_FALSE(fs::exists(recording_));
  EXPECT_TRUE(fs::is_empty(temp_dir(dir_.path())));
}

TEST_F(EnrollLibrary, TooLittleSpeechStopsAtTheStepThatMeasuredIt) {
  heard(29999, 40000);
  auto short_vad = enroll("Ada");
  ASSERT_FALSE(short_vad);
  EXPECT_EQ(std::get<EnrollError::TooShort>(short_vad.error().cause).speech_ms, 29999u);
  EXPECT_EQ(engine_->calls(StubEngine::Op::embed), 0);

  heard(31000, 29000);
  auto short_embed = enroll("Ada");
  ASSERT_FALSE(short_embed);
  EXPECT_EQ(std::get<EnrollError::TooShort>(short_embed.error().cause).speech_ms, 29000u);

  heard(30000, 30000);  // exactly 30 s passes
  EXPECT_TRUE(enroll("Ada"));
  EXPECT_FALSE(fs::exists(recording_));
}

TEST_F(EnrollLibrary, BadAnswersOfTheEngineStoreNothing) {
  std::vector<float> nan_voice = qarn_test::voice_from_seed(3);
  nan_voice[5] = std::nanf("");
  const struct {
    std::vector<float> voice;
    std::string space;
  } bad_voices[] = {
      {std::vector<float>(191, 0.1f), "titanet-large-v1"},
      {std::vector<float>(193, 0.1f), "titanet-large-v1"},
      {nan_voice, "titanet-large-v1"},
      {qarn_test::voice_from_seed(3), "ecapa"},
  };
  for (const auto& bad : bad_voices) {
    heard(45000, 40000, bad.voice, bad.space);
    EXPECT_EQ(enroll_text(enroll("Ada")), "invalid: the engine returned a bad embedding") << bad.space;
  }

  engine_->on_vad([](const proto::VadReq&) { return enroll_vad({{500, 500}}, 0, 60000); });
  auto spans = enroll("Ada");
  ASSERT_FALSE(spans);
  EXPECT_EQ(std::get<Error>(spans.error().cause), Error::invalid(std::string(kInconsistentSpans)));

  engine_->on_vad([](const proto::VadReq&) -> proto::Result<proto::VadResult> {
    return std::unexpected(proto::Error::cancelled());
  });
  auto engine_failed = enroll("Ada");
  ASSERT_FALSE(engine_failed);
  EXPECT_TRUE(std::get<Error>(engine_failed.error().cause).is(Error::Kind::Engine));

  EXPECT_EQ(samples(), 0);
  EXPECT_FALSE(owner());
  EXPECT_FALSE(fs::exists(recording_));
}

TEST_F(EnrollLibrary, ABlankOrOverlongNameOrAnOwnerWithoutVoiceStorageNeverReachesTheEngine) {
  heard(45000, 40000);
  EXPECT_EQ(enroll_text(enroll(" \t ")), "invalid: Type your name first.");
  EXPECT_EQ(enroll_text(enroll(std::string(141, 'a'))), "invalid: A name can be at most 140 characters.");
  EXPECT_FALSE(fs::exists(recording_));

  exec("INSERT INTO people (id, name, color_idx, is_owner, keep_voice) VALUES ('P1', 'Ada', 0, 1, 0)");
  auto refused = enroll("Ada");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(std::holds_alternative<EnrollError::VoiceOff>(refused.error().cause));
  EXPECT_EQ(engine_->calls(StubEngine::Op::vad), 0);
  EXPECT_EQ(samples(), 0);
}

TEST_F(EnrollLibrary, ACancelBeforeTheCommitStoresAndCreatesNothing) {
  heard(45000, 40000);
  auto cancelled = enroll("Ada", /*go_ahead=*/false);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().message(), "Teaching your voice was cancelled.");
  EXPECT_EQ(samples(), 0);
  EXPECT_FALSE(owner());
  EXPECT_FALSE(fs::exists(recording_));
}

TEST_F(EnrollLibrary, AnotherEnrolmentReplacesTheLastOneAndRenamesOnlyForANewName) {
  heard(45000, 40000);
  ASSERT_TRUE(enroll("Ada"));
  const std::string first = shell("SELECT id FROM voice_samples;");
  exec("UPDATE people SET updated_at = 5 WHERE is_owner = 1");

  heard(50000, 44000, qarn_test::voice_from_seed(8));
  ASSERT_TRUE(enroll("Ada"));
  EXPECT_EQ(owner()->updated_at, 5);
  EXPECT_EQ(samples(), 1);
  EXPECT_NE(shell("SELECT id FROM voice_samples;"), first);
  EXPECT_EQ(count("SELECT speech_ms FROM voice_samples"), 44000);

  ASSERT_TRUE(enroll("Ada King"));
  EXPECT_EQ(owner()->name, "Ada King");
  EXPECT_NE(owner()->updated_at, 5);
  EXPECT_EQ(count("SELECT count(*) FROM people"), 1);
}

// The enrolment folder of a data folder, swept as at start-up.
class EnrollSweep : public ::testing::Test {
 protected:
  fs::path folder() const { return temp_dir(dir_.path()); }
  void touch(const fs::path& file) { std::ofstream(file) << "x"; }
  qarn_test::TempDir dir_;
  pipeline::testing_support::LogCapture log_;
};

TEST_F(EnrollSweep, OnlyRecordingsGoAndNothingOutsideThePlainFolder) {
  EXPECT_EQ(sweep_temp(dir_.path()), 0u);  // no folder yet
  fs::create_directories(folder() / "sub");
  for (const char* name : {"enroll-1.wav", "enroll-2.WAV", "notes.txt", "enroll-3.WAV.tmp", "sub/inner.wav"})
    touch(folder() / name);
  touch(dir_.path() / "outside.wav");
  fs::create_symlink(dir_.path() / "outside.wav", folder() / "link.wav");

  EXPECT_EQ(sweep_temp(dir_.path()), 2u);
  EXPECT_FALSE(fs::exists(folder() / "enroll-1.wav"));
  EXPECT_FALSE(fs::exists(folder() / "enroll-2.WAV"));
  for (const char* name : {"notes.txt", "enroll-3.WAV.tmp", "sub/inner.wav", "link.wav"})
    EXPECT_TRUE(fs::exists(folder() / name)) << name;
  EXPECT_TRUE(fs::exists(dir_.path() / "outside.wav"));
  EXPECT_TRUE(log_.lines().empty());
}

TEST_F(EnrollSweep, AFileOrALinkInPlaceOfTheFolderIsNeverSwept) {
  qarn_test::TempDir elsewhere;
  touch(elsewhere / "kept.wav");
  fs::create_directory_symlink(elsewhere.path(), folder());
  EXPECT_EQ(sweep_temp(dir_.path()), 0u);
  EXPECT_TRUE(fs::exists(elsewhere / "kept.wav"));
  EXPECT_TRUE(log_.contains("enrollment temp folder is not a plain folder; not sweeping it"));

  fs::remove(folder());
  touch(folder());
  EXPECT_EQ(sweep_temp(dir_.path()), 0u);
  EXPECT_TRUE(fs::is_regular_file(folder()));
}

TEST_F(EnrollSweep, RemovingARecordingThatIsGoneIsNoFailure) {
  remove_recording(folder() / "never-was.wav");
  { RemoveOnDrop guard(folder() / "never-was.wav"); }
  EXPECT_TRUE(log_.lines().empty());
}

}  // namespace
}  // namespace qarn_core::enroll
