// The import road (see import_audio.hpp).
#include "pipeline/import_audio.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "pipeline/speaker_stage.hpp"
#include "pipeline/storing.hpp"
#include "pipeline/transcribe.hpp"
#include "qarn_audio/flac.hpp"
#include "qarn_audio/import.hpp"
#include "qarn_core/pipeline/files.hpp"
#include "qarn_core/pipeline/track_files.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/text/unicode.hpp"

namespace qarn_core::pipeline {
namespace {

constexpr std::string_view kMixedFlac = "mixed.flac";
constexpr std::string_view kMixFlac = "mix.flac";
constexpr std::int64_t kRate = 16000;

// Any failure to read the metadata counts as absence.
bool file_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

// "mix.flac" is a second name of "mixed.flac", so the recording is kept once
// on the disk; a file system without hard links gets a copy. A conversion
// run again names it anew, and a file that sync brings replaces a name
// whole, so the two never differ.
Result<void> keep_as_mix(const std::filesystem::path& mixed, const std::filesystem::path& mix) {
  std::error_code ec;
  std::filesystem::remove(mix, ec);
  if (ec) return fail(Error::io(ec, mix.string()));
  std::filesystem::create_hard_link(mixed, mix, ec);
  if (!ec) return {};
  ec.clear();
  std::filesystem::copy_file(mixed, mix, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return fail(Error::io(ec, mix.string()));
  return {};
}

// Decodes the source to the temporary WAV and keeps it as FLAC; the number of
// 16 kHz samples, 0 when the source holds no audio (nothing else written).
Result<std::uint64_t> convert(const std::filesystem::path& source, const std::filesystem::path& wav,
                              const std::filesystem::path& folder) {
  auto samples = QARN_TRY(qarn_audio::import::decode_to_wav(source, wav));
  if (samples == 0) return 0;
  QARN_CHECK(qarn_audio::flac::encode_wav(wav, folder / kMixedFlac));
  QARN_CHECK(keep_as_mix(folder / kMixedFlac, folder / kMixFlac));
  return samples;
}

// The length of an earlier run's FLAC, read from its header on the blocking
// pool.
Awaitable<Result<std::int64_t>> audio_ms(std::filesystem::path path) {
  auto measure = [path = std::move(path)] { return audio_length_ms(path); };
  co_return co_await blocking(std::move(measure));
}

}  // namespace

Awaitable<Result<void>> run_import(const JobEnv& env, const JobContext& context, repo::Meeting meeting) {
  const std::string meeting_id = meeting.id;
  QARN_CO_TRY(folder, meeting_dir(env, meeting_id));
  progress(env, meeting_id, kStageAudio, 0.0f);
  const auto mixed_flac = folder / kMixedFlac;

  auto list_tracks = [meeting_id](const Db& database) { return repo::TrackRepo(database).for_meeting(meeting_id); };
  QARN_CO_TRY(rows, co_await db(env, list_tracks));
  auto row = std::find_if(rows.begin(), rows.end(), [](const repo::Track& t) { return t.kind == repo::TrackKind::Mixed; });
  if (row == rows.end()) co_return fail(Error::no_audio("the import has no audio track"));
  QARN_CO_TRY(source, safe_join(folder, row->file));
  const bool converted = row->file == kMixedFlac && row->sample_rate.has_value();

  const std::string source_name = file_name(source);
  const std::string lowered = unicode_lower(source_name);
  if (lowered == kMixFlac || lowered == kDecodedImportFile || (lowered == kMixedFlac && !converted)) {
    co_return fail(Error::invalid(fmt::format("an imported file may not be named {}", source_name)));
  }

  std::optional<TempFile> decoded;
  std::filesystem::path job_path;
  std::int64_t length_ms = 0;
  if (converted) {
    QARN_CO_TRY(length, co_await audio_ms(mixed_flac));
    length_ms = length;
    job_path = mixed_flac;
  } else {
    decoded.emplace(folder / kDecodedImportFile);
    auto decode = [source, wav = decoded->path(), folder]() { return convert(source, wav, folder); };
    QARN_CO_TRY(samples, co_await blocking(decode));
    if (samples == 0) co_return fail(Error::no_audio(fmt::format("{} decodes to nothing", source.string())));
    length_ms = static_cast<std::int64_t>(samples * 1000 / kRate);
    job_path = decoded->path();
  }

  if (!file_exists(folder / kMixFlac)) {
    auto restore_mix = [folder]() { return keep_as_mix(folder / kMixedFlac, folder / kMixFlac); };
    QARN_CO_CHECK(co_await blocking(restore_mix));
  }
  auto write_row = [meeting_id, length_ms](const Db& database) -> Result<void> {
    QARN_CHECK(repo::TrackRepo(database).upsert(
        repo::NewTrack{meeting_id, repo::TrackKind::Mixed, std::string(kMixedFlac), kRate, length_ms}));
    return {};
  };
  QARN_CO_CHECK(co_await db(env, write_row));
  progress(env, meeting_id, kStageAudio, 1.0f);

  QARN_CO_CHECK(co_await record_end(env, meeting, length_ms));
  const std::vector<Job> jobs{Job{job_path, kSpeakerUnknown, repo::TrackKind::Mixed}};
  QARN_CO_TRY(transcribed, co_await transcribe(env, context, meeting_id, jobs));
  QARN_CO_CHECK(co_await store(env, meeting_id, std::move(transcribed.words), transcribed.engine_label));
  QARN_CO_CHECK(co_await identify(env, context, std::move(transcribed.diarization), meeting_id, jobs));
  // The decoded WAV goes before the meeting reads ready: sync, the exports
  // and a delete read the folder from then on.
  decoded.reset();
  QARN_CO_CHECK(co_await finish(env, meeting_id));
  co_return Result<void>{};
}

}  // namespace qarn_core::pipeline
