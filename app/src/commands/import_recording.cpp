// One audio or video file made elsewhere becomes a meeting: checked, probed,
// dated from its name or its modification time, copied into the meeting's
// folder as "import.<ext>" with a mixed track row pointing at it, and handed
// to the pipeline, whose import road decodes it like a recording.
#include <sys/stat.h>

#include <algorithm>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "corvane/bridge/blocking.hpp"
#include "corvane/commands/import.hpp"
#include "corvane/commands/import_names.hpp"
#include "corvane/commands/import_room.hpp"
#include "corvane/shell/events.hpp"
#include "corvane/shell/runtime.hpp"
#include "corvane/shell/state.hpp"
#include "import_private.hpp"
#include "qarn_audio/import.hpp"
#include "qarn_core/library/paths.hpp"
#include "qarn_core/pipeline/admission.hpp"
#include "qarn_core/pipeline/pipeline.hpp"
#include "qarn_core/repo/collections.hpp"
#include "qarn_core/repo/meetings.hpp"
#include "qarn_core/repo/tracks.hpp"
#include "qarn_core/time/clock.hpp"
#include "qarn_log/log.hpp"

namespace corvane::commands::import {
namespace {

namespace fs = std::filesystem;
using qarn_core::pipeline::admission::JobHold;
using qarn_core::repo::MeetingRepo;

constexpr std::int64_t kMaxMs = std::numeric_limits<std::int64_t>::max();

// The file's modification time in Unix milliseconds; now when it cannot be
// read or lies before 1970.
std::int64_t modified_ms(const fs::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || info.st_mtim.tv_sec < 0) return qarn_core::now_ms();
  const std::int64_t seconds = info.st_mtim.tv_sec;
  if (seconds > kMaxMs / 1000) return kMaxMs;
  const std::int64_t ms = seconds * 1000;
  return ms > kMaxMs - info.st_mtim.tv_nsec / 1'000'000 ? kMaxMs : ms + info.st_mtim.tv_nsec / 1'000'000;
}

// The audio's length in milliseconds; 0 when it does not fit.
std::int64_t length_ms(std::uint64_t frames, std::uint32_t sample_rate) {
  constexpr auto kMaxFrames = std::numeric_limits<std::uint64_t>::max() / 1000;
  const std::uint64_t scaled = frames > kMaxFrames ? std::numeric_limits<std::uint64_t>::max() : frames * 1000;
  const std::uint64_t length = scaled / std::max<std::uint32_t>(sample_rate, 1);
  return length > static_cast<std::uint64_t>(kMaxMs) ? 0 : static_cast<std::int64_t>(length);
}

// When the recording began: the time its name gives, read in the computer's
// zone, else the moment it was last written less its length (a recorder
// writes the file until the recording ends).
std::int64_t start_of(const fs::path& path, const std::optional<import_names::LocalTime>& named_time,
                      std::optional<std::uint64_t> frames, std::uint32_t sample_rate) {
  if (named_time)
    if (auto named = import_names::local_to_utc_ms(*named_time)) return *named;
  const std::int64_t modified = modified_ms(path);
  if (!frames) return modified;
  const std::int64_t length = length_ms(*frames, sample_rate);
  return modified < std::numeric_limits<std::int64_t>::min() + length ? std::numeric_limits<std::int64_t>::min()
                                                                       : modified - length;
}

// Undoes a meeting whose audio could not be put in place, so a failed import
// leaves nothing behind.
void forget(const qarn_core::Db& db, const std::string& id) {
  if (auto deleted = MeetingRepo(db).delete_(id); !deleted)
    qarn_log::warn(kTarget, "cannot delete meeting {}: {}", id, deleted.error().message());
}

void discard(const qarn_core::Db& db, const std::string& id, const fs::path& folder) {
  forget(db, id);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// Transcribes the meeting and keeps the import's admission until it ended.
qarn_core::Awaitable<void> process_imported(std::shared_ptr<qarn_core::pipeline::Pipeline> pipeline,
                                            std::string meeting_id, [[maybe_unused]] JobHold hold) {
  auto processing = pipeline->process(meeting_id);
  auto outcome = co_await std::move(processing);
  if (!outcome) qarn_log::warn(kTarget, "import {}: {}", meeting_id, outcome.error().log_text());
}

qarn_core::Awaitable<Reply> import_recording(Call call) {
  auto path = call.string_arg("path");
  if (!path) co_return std::unexpected(std::move(path.error()));
  auto app_state = call.state<state::AppState>();
  if (!app_state) co_return std::unexpected(std::move(app_state.error()));
  auto importing = import_one(call.app(), std::move(*app_state), std::move(*path));
  auto imported = co_await std::move(importing);
  if (!imported) co_return std::unexpected(std::move(imported.error()));
  co_return json_string(*imported);
}

}  // namespace

std::vector<Command> recording_commands() {
  return {{.name = "import_recording", .mode = Mode::Async, .async = import_recording}};
}

Answered<std::string> import(const qarn_core::Db& db, const fs::path& data_dir,
                             const qarn_core::settings::Settings& settings, const std::string& path) {
  const fs::path source(path);
  std::error_code error;
  if (!fs::is_regular_file(source, error)) return std::unexpected(std::string(kFileNotFound));
  const auto extension = audio_extension(source);
  if (!extension) return std::unexpected(std::string(kTypeRefused));
  auto probed = qarn_audio::import::probe(source);
  if (!probed) {
    qarn_log::warn(kTarget, "import probe {}: {}", path, probed.error().message());
    return std::unexpected(std::string(qarn_audio::import::is_truncation(probed.error()) ? kCutShort : kNotAudio));
  }
  const auto [frames, sample_rate] = *probed;
  const auto hints = import_names::hints_for(source);
  const std::int64_t started_at = start_of(source, hints.time, frames, sample_rate);

  auto collection = qarn_core::repo::CollectionRepo(db).by_name(settings.default_collection);
  if (!collection) return std::unexpected(db_error(collection.error()));
  auto meeting = MeetingRepo(db).create(qarn_core::repo::NewMeeting{
      .title = hints.title,
      .started_at = started_at,
      .source = qarn_core::repo::Source::import,
      .origin_device = settings.device_name,
      .collection_id = *collection ? std::optional<std::string>((*collection)->id) : std::nullopt,
  });
  if (!meeting) return std::unexpected(db_error(meeting.error()));
  const std::string id = meeting->id;
  auto folder = qarn_core::paths::meeting_dir_in(data_dir, id);
  if (!folder) {
    // Nothing is on disk yet; the row alone would be a meeting without audio.
    forget(db, id);
    return std::unexpected(db_error(folder.error()));
  }

  const std::string file_name = "import." + *extension;
  if (auto copied = copy_in(source, *folder, file_name, decoded_bytes(*probed, source)); !copied) {
    discard(db, id, *folder);
    return std::unexpected(std::move(copied.error()));
  }
  auto track = qarn_core::repo::TrackRepo(db).add(qarn_core::repo::NewTrack{
      .meeting_id = id, .kind = qarn_core::repo::TrackKind::Mixed, .file = file_name});
  if (!track) {
    const std::string sentence = db_error(track.error());
    discard(db, id, *folder);
    return std::unexpected(sentence);
  }
  if (auto marked = MeetingRepo(db).set_status(id, qarn_core::repo::Status::processing, std::nullopt); !marked)
    qarn_log::warn(kTarget, "meeting {}: {}", id, marked.error().message());
  return id;
}

qarn_core::Awaitable<Answered<std::string>> import_one(App& app, std::shared_ptr<state::AppState> state,
                                                       std::string path) {
  auto hold = JobHold::admit();
  if (!hold) co_return std::unexpected(std::string(qarn_core::pipeline::admission::kInstallingText));
  auto work = [db = state->db, data_dir = state->data_dir, settings = state->settings(), path]() {
    return import(*db, data_dir, settings, path);
  };
  auto imported = co_await blocking(std::move(work));
  if (!imported) co_return imported;  // the hold goes with this frame
  events::emit_updated(app, *imported);
  if (state->pipeline) {
    boost::asio::co_spawn(runtime::context(), process_imported(state->pipeline, *imported, std::move(*hold)),
                          boost::asio::detached);
  } else {
    qarn_log::warn(kTarget, "import {}: no pipeline to transcribe it", *imported);
  }
  co_return imported;
}

}  // namespace corvane::commands::import
