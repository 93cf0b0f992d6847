// What the library already knows around a meeting, told to the model before
// it summarizes: the app's user, the identified people who speak, their
// other recent meetings and open follow-ups, and the terms to spell as
// written. Gathered once per summary run and fitted into a character budget.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qarn_core {
class Db;
}
namespace qarn_mcp::store {
class McpStore;
struct MeetingView;
}  // namespace qarn_mcp::store

namespace qarn_agent::brain::context {

struct Participant {
  std::string name;                                 // at most 80 characters
  std::vector<std::string> facts;                   // newest first, at most 5
  std::vector<std::pair<std::string, std::string>> meetings;  // (title, date), at most 3
  std::vector<std::pair<std::string, std::optional<std::string>>> follow_ups;  // (text, due date), at most 5
  std::optional<std::string> role;  // at most 60 characters
  std::optional<std::string> org;   // at most 60 characters
};

struct Memory {
  std::vector<Participant> participants;  // in the order their speakers appear
  std::vector<std::string> terms;         // the user's own before the legacy defaults, at most 40
  std::optional<std::string> owner;       // the app user's name
};

// The text on one line; longer than `max` characters it keeps its first
// max - 3 and ends in "...".
std::string clip(std::string_view text, std::size_t max);

// The app user's name, or nothing (a read failure is logged).
std::optional<std::string> owner_name(const qarn_core::Db& db);

// Never fails: whatever does not read is logged and left out.
Memory gather(const qarn_mcp::store::McpStore& store, const qarn_core::Db& db,
              const qarn_mcp::store::MeetingView& meeting, const std::vector<std::string>& vocabulary);

// The memory as text of at most `budget` characters, the terms shown first
// to go, then meetings, follow-ups and facts; empty when there is nothing.
std::string fit(const Memory& memory, std::size_t budget);

}  // namespace qarn_agent::brain::context
