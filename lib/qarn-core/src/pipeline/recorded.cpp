// The road of a meeting recorded on this computer (see recorded.hpp).
#include "pipeline/recorded.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "pipeline/speaker_stage.hpp"
#include "pipeline/storing.hpp"
#include "pipeline/transcribe.hpp"
#include "qarn_audio/mix.hpp"
#include "qarn_core/pipeline/files.hpp"
#include "qarn_core/pipeline/merge.hpp"
#include "qarn_core/pipeline/track_files.hpp"
#include "qarn_core/repo/dictation.hpp"
#include "qarn_core/repo/tracks.hpp"

namespace qarn_core::pipeline {
namespace {

template <class Entries>
auto entry_for(Entries& entries, repo::TrackKind kind) {
  return std::ranges::find_if(entries, [kind](const auto& e) { return e.first == kind; });
}

}  // namespace

Awaitable<Result<void>> run_recorded(const JobEnv& env, const JobContext& context, repo::Meeting meeting) {
  const std::string& id = meeting.id;
  QARN_CO_TRY(folder, meeting_dir(env, id));
  progress(env, id, kStageAudio, 0.0f);

  std::vector<Prepared> tracks;
  const repo::TrackKind kinds[] = {repo::TrackKind::Mic, repo::TrackKind::System};
  for (std::size_t i = 0; i < 2; ++i) {
    auto prepare = [folder, kind = kinds[i]] { return prepare_track(folder, kind); };
    QARN_CO_TRY(prepared, co_await blocking(std::move(prepare)));
    if (prepared) {
      const Prepared& track = *prepared;
      repo::NewTrack row{id, track.kind, std::string(track_file_names(track.kind).flac), kTrackRate,
                         static_cast<std::int64_t>(track.duration_ms)};
      auto upsert = [row](const Db& database) -> Result<void> {
        QARN_CHECK(repo::TrackRepo(database).upsert(row));
        return {};
      };
      QARN_CO_CHECK(co_await db(env, std::move(upsert)));
      tracks.push_back(std::move(*prepared));
    }
    progress(env, id, kStageAudio, static_cast<float>(i + 1) / 3.0f);
  }
  if (tracks.empty()) co_return fail(Error::no_audio("no track holds audio"));

  std::vector<std::filesystem::path> sources;
  for (const auto& t : tracks) sources.push_back(t.audio);
  auto mix = [sources, out = folder / kMixFile]() -> Result<void> {
    QARN_CHECK(qarn_audio::mix::write_mix(sources, out));
    return {};
  };
  QARN_CO_CHECK(co_await blocking(std::move(mix)));
  progress(env, id, kStageAudio, 1.0f);

  std::uint64_t longest = 0;
  for (const auto& t : tracks) longest = std::max(longest, t.duration_ms);
  QARN_CO_CHECK(co_await record_end(env, meeting, static_cast<std::int64_t>(longest)));

  auto kind_is = [](repo::TrackKind kind) { return [kind](const Prepared& t) { return t.kind == kind; }; };
  auto mic = std::ranges::find_if(tracks, kind_is(repo::TrackKind::Mic));
  auto system = std::ranges::find_if(tracks, kind_is(repo::TrackKind::System));
  // Removes "mic.asr.wav" before the meeting reads ready, or as a failed run
  // ends.
  std::optional<TempFile> masked;
  std::vector<Job> jobs;
  if (mic != tracks.end()) {
    std::filesystem::path mic_path = mic->audio;
    if (system != tracks.end()) {
      progress(env, id, kStageBleed, 0.0f);
      masked.emplace(folder / kMicAsrFile);
      auto mask = [m = mic->audio, s = system->audio, out = masked->path()] { return write_masked_mic(m, s, out); };
      QARN_CO_CHECK(co_await blocking(std::move(mask)));
      progress(env, id, kStageBleed, 1.0f);
      mic_path = masked->path();
    }
    jobs.push_back(Job{std::move(mic_path), kSpeakerYou, repo::TrackKind::Mic});
  }
  if (system != tracks.end()) jobs.push_back(Job{system->audio, kSpeakerOthers, repo::TrackKind::System});

  QARN_CO_TRY(transcribed, co_await transcribe(env, context, id, jobs));
  auto& words = transcribed.words;
  auto mic_words = entry_for(words, repo::TrackKind::Mic);
  auto system_words = entry_for(words, repo::TrackKind::System);
  if (mic_words != words.end() && system_words != words.end())
    mic_words->second = merge::dedup_bleed(std::move(mic_words->second), system_words->second);

  auto read_spans = [id](const Db& database) { return repo::DictationRepo(database).skip_spans(id); };
  QARN_CO_TRY(spans, co_await db(env, std::move(read_spans)));
  if (mic_words != words.end()) mic_words->second = merge::drop_spans(std::move(mic_words->second), spans);

  QARN_CO_CHECK(co_await store(env, id, std::move(words), transcribed.engine_label));
  priority::commit(context.background);
  QARN_CO_CHECK(co_await identify(env, context, std::move(transcribed.diarization), id, jobs));

  // The folder holds only what it keeps before the meeting reads ready:
  // sync, the exports and a delete read it from then on. A WAV goes only
  // once its FLAC is verified, so a finish that fails after loses nothing:
  // the next run reads the FLAC.
  masked.reset();
  for (const auto& t : tracks) {
    if (!t.wav) continue;
    auto clean_up = [wav = t.wav->first, flac = t.flac, samples = t.wav->second] {
      remove_wav_if_encoded(wav, flac, samples);
      return true;
    };
    (void)co_await blocking(std::move(clean_up));
  }
  QARN_CO_CHECK(co_await finish(env, id));
  co_return Result<void>{};
}

}  // namespace qarn_core::pipeline
