// The process-wide record of meetings being processed, reworked or waiting
// to be processed, so that a delete, a speaker merge or a deletion arriving by
// sync can hold off while work is under way. Nothing is kept on disk; each
// process starts empty and has its own record.
//
// The recorder, the always-on listener and the transcription pipeline start
// work; speaker re-detection registers rework; the pipeline marks queued
// meetings as waiting and settles them; speaker repair and sync ask. The
// pipeline also marks a meeting whose processing waits for room on the
// disk, with the room it waits for, which the meeting views show; a delete
// of such a meeting holds its wait from ending meanwhile.
//
// Meeting ids are compared trimmed and without regard to ASCII case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qarn_core {

// What the disk lacks for a meeting's processing: nothing, free bytes, or
// room for new files (it has run out of them while bytes are free).
enum class RoomShort { Nothing, Space, Files };

// What a meeting whose processing waits for room waits for: `bytes` free,
// and what the disk lacked at the last look.
struct RoomWanted {
  std::uint64_t bytes = 0;
  RoomShort short_of = RoomShort::Space;
  friend bool operator==(const RoomWanted&, const RoomWanted&) = default;
};

// Counts one piece of work on a meeting for as long as it lives. Guards nest:
// a meeting stays in progress until every guard for it is gone. A guard may
// be dropped on any thread.
class InProgress {
 public:
  // Work that keeps the meeting from being deleted.
  static InProgress start(std::string_view meeting_id);
  // Rework (speaker re-detection): in progress, but no hold against deletion.
  static InProgress rework(std::string_view meeting_id);
  // Processing that waits for room on the disk: it keeps the meeting no
  // more than the guards of that processing do, and lets the meeting's views
  // say why nothing moves.
  static InProgress room_wait(std::string_view meeting_id, RoomWanted wanted = {});
  // Held by a delete of a meeting whose processing waits for room, so that
  // the wait cannot end under the delete; none when it does not wait.
  static std::optional<InProgress> hold_room_wait(std::string_view meeting_id);

  // Only for a room wait: what it waits for now.
  void set_wanted(RoomWanted wanted);
  // Only for a room wait: ends it, unless a delete holds the meeting, which
  // leaves it waiting and answers false.
  bool end_room_wait();

  InProgress(InProgress&& other) noexcept;
  InProgress& operator=(InProgress&& other) noexcept;
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;
  ~InProgress();

 private:
  enum class Kind { Processing, Rework, RoomWait, RoomHold };
  InProgress(std::string key, Kind kind) : key_(std::move(key)), kind_(kind) {}
  void release();

  std::string key_;
  Kind kind_;
  bool active_ = true;
};

// Queued for processing; holds until `settle`.
void mark_waiting(std::string_view meeting_id);
void settle(std::string_view meeting_id);

// Processing, rework or waiting.
bool is_in_progress(std::string_view meeting_id);
// Processing or waiting; rework alone does not hold off a delete.
bool keeps_against_delete(std::string_view meeting_id);
// Its processing waits for room on the disk.
bool waits_for_room(std::string_view meeting_id);
// What it waits for, while it does.
std::optional<RoomWanted> room_wanted(std::string_view meeting_id);

}  // namespace qarn_core
