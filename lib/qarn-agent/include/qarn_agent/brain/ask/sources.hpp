// What Ask works with: the question as the Ask command hands it over, the
// numbered sources offered to the model, the token budget they must fit, and
// the per-question cache of the meetings they point at. Gathering fills
// these (retrieve.hpp); the prompt and the answer read them (prompt.hpp,
// answer.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qarn_core/db/db.hpp"

namespace qarn_agent::brain::ask {

struct AskQuery {
  std::string question;  // trimmed, never empty
  // When present and not blank, only this meeting is looked at.
  std::optional<std::string> meeting_id;
};

// The built-in agent's sizes: the whole request's context and what is kept
// for the model's reply.
struct TokenBudget {
  std::uint64_t context_tokens = 0;
  std::uint32_t reply_tokens = 0;
};

enum class SourceKind {
  Excerpt,      // transcript lines of one meeting
  Summary,      // a meeting's summary
  AboutPerson,  // what is known about one person
  FollowUps,    // open follow-ups of one meeting, or of none
};

// One source the model may cite as [num]. Not the library's meeting origin.
struct Source {
  std::string meeting_id;  // empty when it belongs to no meeting
  std::string title;       // a meeting title, a person's name or "Open follow-ups"
  std::string text;
  std::uint64_t num = 0;         // 0 until the kept sources are numbered
  std::int64_t started_at = 0;   // the meeting's start, 0 without one
  std::uint64_t at_ms = 0;       // the moment in the meeting it points at
  SourceKind kind = SourceKind::Excerpt;
  friend bool operator==(const Source&, const Source&) = default;
};

inline constexpr std::string_view kUntitledMeeting = "Untitled meeting";

// What a source needs of a meeting.
struct Meta {
  std::string title;  // one line, "Untitled meeting" when blank
  std::int64_t started_at = 0;
  friend bool operator==(const Meta&, const Meta&) = default;
};

// The meetings one retrieval has looked up, each read once; a meeting that
// is gone is remembered as none. Made for one question and dropped after.
class Metas {
 public:
  explicit Metas(const qarn_core::Db& db) : db_(db) {}

  // Errors are passed on and not remembered.
  qarn_core::Result<std::optional<Meta>> get(const std::string& meeting_id);

 private:
  const qarn_core::Db& db_;
  std::unordered_map<std::string, std::optional<Meta>> seen_;
};

}  // namespace qarn_agent::brain::ask
