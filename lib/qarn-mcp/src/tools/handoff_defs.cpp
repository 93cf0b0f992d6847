// What the agent reads about the hand-off tools: each description and the
// input schema with every argument's own description.
#include "qarn_mcp/tools/args.hpp"
#include "qarn_mcp/tools/handoffs.hpp"

namespace qarn_mcp::tools::handoffs {
namespace {

using nlohmann::json;

ToolDef list_def() {
  return {"list_handoffs",
          "List hand-off jobs: meetings waiting for an agent to summarize them or to correct an earlier hand-off. By "
          "default only jobs that are ready. Pass agent to see only your own jobs.",
          object({{"state", enum_property({"waiting", "ready", "claimed", "done", "failed", "cancelled"},
                                          "Only jobs in this state. The default is ready.")},
                  {"agent", text_property("Only jobs for this agent, such as Claude Code or Codex.")}},
                 {}),
          ToolEffect::ReadOnly};
}

ToolDef get_def() {
  return {"get_handoff",
          "Read one hand-off job: its meeting, kind (handoff or correction) and payload. A correction also lists the "
          "identity changes it is about. A ready job is claimed for you and the answer carries its claim: pass that "
          "claim to complete_handoff, and to get_handoff again to keep the claim. A job claimed by anyone else, even "
          "another session with your name, is refused while that claim lasts.",
          object({{"job_id", text_property()},
                  {"claim", text_property("The claim an earlier get_handoff gave you, to keep it.")}},
                 {"job_id"}),
          ToolEffect::Write};
}

ToolDef log_def() {
  const json action =
      object({{"kind", enum_property({"todo", "calendar_hold", "brain_note", "link", "message", "other"})},
              {"description", text_property()},
              {"ref", text_property("A reference: a URL, a task id or a note path.")}},
             {"kind", "description"});
  return {"log_actions",
          "Record what you did for the meeting in your own world (a to-do filed, a calendar hold, a note in your "
          "brain, a message), so the meeting page shows a receipt. Returns the action ids.",
          object({{"meeting_id", text_property()},
                  {"actions", {{"type", "array"}, {"minItems", 1}, {"maxItems", 100}, {"items", action}}}},
                 {"meeting_id", "actions"}),
          ToolEffect::Write};
}

ToolDef complete_def() {
  return {"complete_handoff",
          "Finish a hand-off job as done or failed, with an optional note. Pass the claim get_handoff gave you; a job "
          "you have not claimed with get_handoff is refused.",
          object({{"job_id", text_property()},
                  {"status", enum_property({"done", "failed"})},
                  {"note", text_property()},
                  {"claim", text_property("The claim get_handoff gave you.")}},
                 {"job_id", "status", "claim"}),
          ToolEffect::IdempotentWrite};
}

}  // namespace

std::vector<ToolDef> defs() { return {list_def(), get_def(), log_def(), complete_def()}; }

}  // namespace qarn_mcp::tools::handoffs
