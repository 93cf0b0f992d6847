// Hand-off jobs: what an agent should do with a meeting, which class of device
// may run it, and who holds the claim to work on it. The hand-off logic and
// its executor file, ready, re-route and run jobs; the MCP hand-off tools list,
// claim and finish them; the brief runner files summary jobs.
//
// Jobs sync between devices through the table's change-recording triggers, so
// several connections (the executor, the MCP server process, sync) change the
// same rows: every state change carries its allowed source states in its
// UPDATE, and claims decide inside one BEGIN IMMEDIATE transaction, so a lost
// race shows as a refusal, never as an overwrite.
//
// The runs and actions that come out of jobs live in repo/agent_runs.hpp,
// which this header brings along so that it gives the whole module.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qarn_core/db/db.hpp"
#include "qarn_core/library/error.hpp"
#include "qarn_core/repo/agent_runs.hpp"  // IWYU pragma: export
#include "qarn_support/enum_table.hpp"

namespace qarn_core::repo {

struct HandoffKindValues {
  // handoff: the first hand-off of a meeting; correction: a follow-up after a
  // speaker's name or identity changed.
  enum Value { handoff, correction };
  static constexpr qarn_support::EnumTable<Value, 2> kTable{"HandoffKind",
                                                            {{handoff, "handoff"}, {correction, "correction"}}};
};
using HandoffKind = qarn_support::TextEnum<HandoffKindValues>;

// The class of device that may run a job (not the task that runs jobs).
struct ExecutorValues {
  enum Value { laptop, brumvel, tovik_core };
  static constexpr qarn_support::EnumTable<Value, 3> kTable{
      "Executor", {{laptop, "laptop"}, {brumvel, "brumvel"}, {tovik_core, "tovik-core"}}};
};
using Executor = qarn_support::TextEnum<ExecutorValues>;

struct HandoffStateValues {
  enum Value { waiting, ready, claimed, done, failed, cancelled };
  static constexpr qarn_support::EnumTable<Value, 6> kTable{"HandoffState",
                                                            {{waiting, "waiting"},
                                                             {ready, "ready"},
                                                             {claimed, "claimed"},
                                                             {done, "done"},
                                                             {failed, "failed"},
                                                             {cancelled, "cancelled"}}};
};
using HandoffState = qarn_support::TextEnum<HandoffStateValues>;

// Identifies one claim of a job. Two agent processes under one agent name
// hold two different tokens; only the holder of the job's current token may
// renew the claim or finish the job.
class ClaimToken {
 public:
  // A fresh token (a new ULID): it matches no job until a claim stores it.
  ClaimToken();

  // A token presented by an agent, trimmed of white space at both ends;
  // none when nothing is left. No other check: an unknown token simply
  // matches no job.
  static std::optional<ClaimToken> presented(std::string_view text);
  // A token exactly as the `claim_token` column holds it.
  static ClaimToken stored(std::string text);

  const std::string& text() const { return text_; }
  friend bool operator==(const ClaimToken&, const ClaimToken&) = default;

 private:
  explicit ClaimToken(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// The finished row an import writes for each meeting it brings in, under the
// key a ready meeting is filed with, so that the meeting is never handed to
// an agent: its completer and its payload.
inline constexpr std::string_view kImportCompleter = "import";
inline constexpr std::string_view kImportHandoffPayload = R"({"imported":true})";

// One row of `handoff_jobs`.
struct HandoffJob {
  std::string id;
  std::optional<std::string> meeting_id;
  HandoffKind kind;
  std::optional<std::string> agent_name;
  Executor executor;
  HandoffState state;
  std::optional<std::int64_t> ready_at;
  // The filer's own data (a JSON object); never read here.
  std::optional<std::string> payload;
  std::optional<std::int64_t> created_at;
  std::optional<std::int64_t> updated_at;
  std::optional<std::string> completed_by;
  // The agent that holds, or last held, the claim.
  std::optional<std::string> lease_holder;
  // The claim lapses at this time.
  std::optional<std::int64_t> lease_until;
  // Absent while nobody holds a claim.
  std::optional<ClaimToken> claim_token;
};

struct NewHandoffJob {
  std::optional<std::string> meeting_id;
  HandoffKind kind;
  std::optional<std::string> agent_name;
  Executor executor;
  std::optional<std::string> payload;
};

struct CreatedJob {
  HandoffJob job;
  // False when a live job already held the deduplication key; `job` is then
  // that job, and the request's fields were ignored.
  bool created = false;
};

// A meeting this device finished whose first hand-off is still due.
struct DueHandoff {
  std::string meeting_id;
  std::int64_t finished_at = 0;
  friend bool operator==(const DueHandoff&, const DueHandoff&) = default;
};

// The outcome of `claim`. Refusals are outcomes, not errors: the caller
// decides what to tell its user.
struct Claim {
  enum Outcome {
    Claimed,       // the caller holds the job now
    HeldByOther,   // another claim holds it and its lease runs; nothing written
    NotClaimable,  // neither ready nor claimed; nothing written
  };
  Outcome outcome;
  // As stored after the claim, or as read for a refusal.
  HandoffJob job;
  // Claimed only: the holder of a lapsed claim this one took over.
  std::optional<std::string> previous_holder;
};

// The outcome of `finish_claimed`.
struct Finish {
  enum Outcome {
    Finished,         // the job is in the requested final state now
    AlreadyFinished,  // it already was; nothing written
    HeldByOther,      // another claim holds it and its lease runs; nothing written
    NotHeld,          // the token does not hold it and no running claim does; nothing written
  };
  Outcome outcome;
  HandoffJob job;
};

// May the caller claim `job` now? Advice on a job already read, for a cheap
// early refusal; the decision that counts is the one inside `claim`.
bool claim_is_free(const HandoffJob& job, const std::optional<ClaimToken>& presented, std::int64_t now);

class HandoffRepo {
 public:
  explicit HandoffRepo(const Db& db) : db_(db) {}

  // Files a job once per deduplication key. A job already holding the key is
  // returned instead (created false); a cancelled job has given its key up.
  Result<CreatedJob> create_once(const NewHandoffJob& job, std::string_view dedup_key) const;
  Result<std::optional<HandoffJob>> get(std::string_view id) const;
  // Oldest first.
  Result<std::vector<HandoffJob>> for_meeting(std::string_view meeting_id) const;
  // Filtered by state and by agent name (ignoring ASCII case); ready jobs by
  // ready time first, jobs without one last.
  Result<std::vector<HandoffJob>> list(const std::optional<HandoffState>& state,
                                       const std::optional<std::string>& agent_name) const;
  // Ready jobs of this executor, and claimed ones whose lease has no end or
  // ended at or before `now`.
  Result<std::vector<HandoffJob>> claimable_for(const Executor& executor, std::int64_t now) const;

  // Moves a job to `target` if its current state allows it:
  //   ready     from waiting, claimed, failed
  //   claimed   from ready
  //   done      from claimed
  //   failed    from claimed
  //   cancelled from waiting, ready (gives the deduplication key up)
  // Nothing moves a job to waiting. Every target but claimed clears the claim
  // token; none touches the lease holder, lease end or completed_by.
  Result<void> transition(std::string_view id, const HandoffState& target,
                          std::optional<std::int64_t> ready_at) const;
  Result<void> mark_ready(std::string_view id, std::int64_t ready_at) const;
  Result<void> set_state(std::string_view id, const HandoffState& target) const;

  // Changes agent and executor of a waiting job; false when the job is not
  // waiting or does not exist.
  Result<bool> reroute(std::string_view id, const std::optional<std::string>& agent_name,
                       const Executor& executor) const;

  // Meetings whose first hand-off is due and that are ready, oldest first.
  Result<std::vector<DueHandoff>> due() const;
  Result<void> clear_due(std::string_view meeting_id) const;

  // Takes a ready job, takes over a lapsed claim, or renews the caller's own
  // claim (same token; the first holder's name stays). `now` judges lapses;
  // `lease_until` is the new end.
  Result<Claim> claim(std::string_view id, std::string_view holder, const ClaimToken& token, std::int64_t now,
                      std::int64_t lease_until) const;
  // Ends a job as done or failed under the claim that holds it. Repeating a
  // completion returns AlreadyFinished whatever the token. The holder may
  // finish after its lease lapsed as long as nobody took the job over.
  Result<Finish> finish_claimed(std::string_view id, const HandoffState& target, std::string_view agent_name,
                                const ClaimToken& token, std::int64_t now) const;

 private:
  const Db& db_;
};

}  // namespace qarn_core::repo
