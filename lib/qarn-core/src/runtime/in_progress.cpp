#include "qarn_core/runtime/in_progress.hpp"

#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "qarn_core/text/text.hpp"

namespace qarn_core {
namespace {

struct Marks {
  std::map<std::string, int> processing;  // each count at least 1 while present
  std::map<std::string, int> rework;
  // Each count with what the newest wait wants.
  std::map<std::string, std::pair<int, RoomWanted>> room_wait;
  std::map<std::string, int> room_held;
  std::set<std::string> waiting;
};

// Everything runs under this one mutex and does only map work, so callers on
// any thread see one consistent state. Built on first use and never destroyed,
// so guards released during static destruction still find it.
struct Registry {
  std::mutex mutex;
  Marks marks;
};

Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

std::string meeting_key(std::string_view meeting_id) { return ascii_upper(trim(meeting_id)); }

template <class F>
auto with_marks(F&& f) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  return f(r.marks);
}

void count_down(std::map<std::string, int>& counts, const std::string& key) {
  auto it = counts.find(key);
  if (it == counts.end()) return;
  if (--it->second <= 0) counts.erase(it);
}

void count_down_wait(Marks& m, const std::string& key) {
  auto it = m.room_wait.find(key);
  if (it != m.room_wait.end() && --it->second.first <= 0) m.room_wait.erase(it);
}

}  // namespace

InProgress InProgress::start(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  with_marks([&](Marks& m) { ++m.processing[key]; });
  return InProgress(std::move(key), Kind::Processing);
}

InProgress InProgress::rework(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  with_marks([&](Marks& m) { ++m.rework[key]; });
  return InProgress(std::move(key), Kind::Rework);
}

InProgress InProgress::room_wait(std::string_view meeting_id, RoomWanted wanted) {
  auto key = meeting_key(meeting_id);
  with_marks([&](Marks& m) {
    auto& [count, wants] = m.room_wait[key];
    ++count;
    wants = wanted;
  });
  return InProgress(std::move(key), Kind::RoomWait);
}

std::optional<InProgress> InProgress::hold_room_wait(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  const bool waits = with_marks([&](Marks& m) {
    if (!m.room_wait.contains(key)) return false;
    ++m.room_held[key];
    return true;
  });
  if (!waits) return std::nullopt;
  return InProgress(std::move(key), Kind::RoomHold);
}

void InProgress::set_wanted(RoomWanted wanted) {
  if (!active_ || kind_ != Kind::RoomWait) return;
  with_marks([&](Marks& m) {
    if (auto it = m.room_wait.find(key_); it != m.room_wait.end()) it->second.second = wanted;
  });
}

bool InProgress::end_room_wait() {
  if (!active_ || kind_ != Kind::RoomWait) return true;
  // Checked and released under one lock: a delete that comes after finds
  // the wait over and refuses as for any running job.
  return with_marks([&](Marks& m) {
    if (m.room_held.contains(key_)) return false;
    active_ = false;
    count_down_wait(m, key_);
    return true;
  });
}

InProgress::InProgress(InProgress&& other) noexcept
    : key_(std::move(other.key_)), kind_(other.kind_), active_(std::exchange(other.active_, false)) {}

InProgress& InProgress::operator=(InProgress&& other) noexcept {
  if (this != &other) {
    release();
    key_ = std::move(other.key_);
    kind_ = other.kind_;
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

InProgress::~InProgress() { release(); }

void InProgress::release() {
  if (!std::exchange(active_, false)) return;
  with_marks([&](Marks& m) {
    switch (kind_) {
      case Kind::Processing: count_down(m.processing, key_); break;
      case Kind::Rework: count_down(m.rework, key_); break;
      case Kind::RoomWait: count_down_wait(m, key_); break;
      case Kind::RoomHold: count_down(m.room_held, key_); break;
    }
  });
}

void mark_waiting(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  with_marks([&](Marks& m) { m.waiting.insert(key); });
}

void settle(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  with_marks([&](Marks& m) { m.waiting.erase(key); });
}

bool is_in_progress(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  return with_marks(
      [&](Marks& m) { return m.processing.contains(key) || m.rework.contains(key) || m.waiting.contains(key); });
}

bool keeps_against_delete(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  return with_marks([&](Marks& m) { return m.processing.contains(key) || m.waiting.contains(key); });
}

bool waits_for_room(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  return with_marks([&](Marks& m) { return m.room_wait.contains(key); });
}

std::optional<RoomWanted> room_wanted(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  return with_marks([&](Marks& m) -> std::optional<RoomWanted> {
    auto it = m.room_wait.find(key);
    if (it == m.room_wait.end()) return std::nullopt;
    return it->second.second;
  });
}

}  // namespace qarn_core
