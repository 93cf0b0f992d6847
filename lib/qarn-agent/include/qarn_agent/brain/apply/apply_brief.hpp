// Saving a brief into the library: the meeting's title and summary, the
// stored brief, facts about its people and its follow-ups. Everything an MCP
// agent could change goes through the agent store, so the same checks hold.
// Applying again to the same meeting reconciles instead of piling up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qarn_agent/brain/schema.hpp"
#include "qarn_support/result.hpp"

namespace qarn_core {
class Db;
}
namespace qarn_mcp::store {
class McpStore;
struct MeetingView;
}  // namespace qarn_mcp::store

namespace qarn_agent::brain::apply {

struct ApplyCounts {
  std::uint32_t facts_added = 0;
  std::uint32_t facts_retracted = 0;
  std::uint32_t facts_unnamed = 0;  // people notes with a fact but no known person
  std::uint32_t follow_ups_added = 0;
  std::uint32_t follow_ups_already_filed = 0;
  friend bool operator==(const ApplyCounts&, const ApplyCounts&) = default;
};

// Which part of the save failed; what came before it stays written.
class ApplyError {
 public:
  enum class Kind { Summary, Brief, People, FollowUps };

  ApplyError(Kind kind, std::string detail);
  Kind kind() const { return kind_; }
  // The sentence for the user, with the underlying failure in it.
  const std::string& message() const { return message_; }

 private:
  Kind kind_;
  std::string message_;
};

// `previous` is the brief read from the stored brief row before the run,
// when there was one; only its title is used.
qarn_support::Result<ApplyCounts, ApplyError> apply_brief(const qarn_mcp::store::McpStore& store,
                                                         const qarn_core::Db& db,
                                                         const qarn_mcp::store::MeetingView& meeting,
                                                         std::string_view agent, std::string_view model,
                                                         schema::Brief brief, const schema::Brief* previous);

}  // namespace qarn_agent::brain::apply
