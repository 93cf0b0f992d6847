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
  std::map<std::string, int> room_wait;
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

InProgress InProgress::room_wait(std::string_view meeting_id) {
  auto key = meeting_key(meeting_id);
  with_marks([&](Marks& m) { ++m.room_wait[key]; });
  return InProgress(std::move(key), Kind::RoomWait);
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
      case Kind::RoomWait: count_down(m.room_wait, key_); break;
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

}  // namespace qarn_core
