#include "qarn_mcp/prompts.hpp"

#include <algorithm>

#include <fmt/core.h>
#include <fmt/ranges.h>

#include "qarn_core/text/unicode.hpp"
#include "qarn_mcp/instructions.hpp"
#include "qarn_mcp/time.hpp"
#include "qarn_support/text.hpp"

namespace qarn_mcp::prompts {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxArgumentChars = 140;
constexpr std::int64_t kDefaultWindowMs = 604'800'000;  // 7 days

constexpr std::string_view kSinceDescription =
    "An ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z. The default is 7 days ago.";

// Each body has two places for one value: "{}" twice.
constexpr std::string_view kSummarizeLatest =
    "Summarize my latest meeting{}.\n"
    "\n"
    "1. Call list_meetings with limit 1{} to find it. If there is none, say so and stop.\n"
    "2. Call get_meeting with its meeting_id and include_transcript false for the details, speakers, follow-ups and "
    "any summary already written.\n"
    "3. Read the transcript with get_transcript, passing next_offset back as offset until next_offset is null.\n"
    "4. Tell me what it was about, what was decided, and the follow-ups with their owners and due dates. Start from "
    "the existing summary if there is one.\n"
    "\n"
    "Answer here. Do not call write_summary or any other tool that changes something unless I ask.";

constexpr std::string_view kWhatDidIPromise =
    "List what I promised in meetings since {}.\n"
    "\n"
    "1. Call list_follow_ups with owner me and since {}. Late ones first: call it again with owner me and overdue "
    "true.\n"
    "2. Group them by meeting (title and date), each with its due date, and mark the overdue ones.\n"
    "3. If I committed to something in those meetings that is not filed as a follow-up, you may find it with "
    "search_meetings or get_transcript; list it apart as not filed, with the meeting and the time it was said.\n"
    "\n"
    "Answer here. Do not change or complete any follow-up unless I ask.";

constexpr std::string_view kPrepForMeetingWith =
    "Prepare me for a meeting with {}.\n"
    "\n"
    "1. Call list_people with query {}. If several people match, ask me which one; if nobody matches, say so and "
    "use search_meetings with the name instead.\n"
    "2. Call get_person with their person_id for their role, organization, facts and meetings.\n"
    "3. Call list_meetings with person set to their person_id and limit 5, then get_meeting on the newest one or two "
    "(include_transcript false; use get_transcript only when there is no summary).\n"
    "4. Call person_commitments with person set to their person_id to see what is open between us: what they owe "
    "me and what I owe them. Also call list_follow_ups with owner me and keep the ones from the meetings in step 3, "
    "since a follow-up I own from one of our meetings may not say it is for them.\n"
    "5. Give me: who they are, what we last discussed and decided, what each of us still owes the other, and three "
    "things worth raising.\n"
    "\n"
    "Only what they said as a confirmed speaker counts as theirs. Answer here and change nothing.";

constexpr std::string_view kCatchUp =
    "Catch me up on my meetings since {}.\n"
    "\n"
    "1. Call recent_activity with since {}. While truncated is true, call it again with next_since as since.\n"
    "2. For each meeting made or changed, call get_meeting with include_transcript false for its summary and "
    "follow-ups. Use get_transcript only for a meeting with no summary.\n"
    "3. Call list_follow_ups with owner me and overdue true for what is late.\n"
    "4. Give me a short brief: the meetings by day, what was decided, new follow-ups (mine first) and what is "
    "overdue.\n"
    "\n"
    "Answer here and change nothing.";

constexpr std::string_view kHandleHandoffs =
    "Work through the hand-offs waiting{}.\n"
    "\n"
    "1. Call list_handoffs with state ready{}. If there are none, say so and stop.\n"
    "2. For each job, call get_handoff with its job_id. That claims the job for you and gives a claim; keep it. If "
    "it says another agent is already working on the job, skip it.\n"
    "3. Read the meeting with get_meeting, and for a long one read the transcript with get_transcript page by page, "
    "passing next_offset back as offset.\n"
    "4. Do what the job asks with the tools that write: write_summary for the title and summary, add_follow_ups for "
    "what people promised, update_person for facts about people, update_meeting for details, and "
    "propose_speaker_evidence with a quote when the transcript shows who a voice is (never name a speaker any other "
    "way). Record what you did in your own world with log_actions.\n"
    "5. Call complete_handoff with the job_id, the claim and status done, or status failed with a note saying why.";

std::string fill(std::string_view body, std::string_view first, std::string_view second) {
  return fmt::format(fmt::runtime(body), first, second);
}

// A value inside a prompt: in double quotes, its own double quotes turned to
// apostrophes so the quoting stays whole.
std::string in_quotes(std::string_view value) {
  std::string out = "\"";
  for (char c : value) out += c == '"' ? '\'' : c;
  return out + "\"";
}

// "" without the value, else the clause with the quoted value.
std::string clause(const std::optional<std::string>& value, std::string_view form) {
  return value ? fmt::format(fmt::runtime(form), in_quotes(*value)) : std::string();
}

const Def* find(std::string_view name) {
  const auto& all = defs();
  auto it = std::ranges::find(all, name, &Def::name);
  return it == all.end() ? nullptr : &*it;
}

Result<Args> checked_args(const Def& def, const json& arguments) {
  Args args;
  if (!arguments.is_object()) return args;
  for (const auto& [key, value] : arguments.items()) {
    if (std::ranges::find(def.arguments, key, &Arg::name) == def.arguments.end()) {
      std::vector<std::string_view> names;
      for (const Arg& arg : def.arguments) names.push_back(arg.name);
      return std::unexpected(
          PromptError{fmt::format("{} takes {}, not {}.", def.name, fmt::join(names, " and "), key)});
    }
    if (value.is_null()) continue;
    if (!value.is_string()) return std::unexpected(PromptError{fmt::format("{} must be text.", key)});
    std::string normal =
        fmt::format("{}", fmt::join(qarn_support::split_space(value.get_ref<const std::string&>()), " "));
    if (normal.empty()) continue;
    if (qarn_core::char_count(normal) > kMaxArgumentChars)
      return std::unexpected(PromptError{fmt::format("{} can be at most {} characters.", key, kMaxArgumentChars)});
    args.add(key, std::move(normal));
  }
  return args;
}

Result<std::string> body_of(const Def& def, const Args& args, std::int64_t now_ms) {
  const std::string_view name = def.name;
  if (name == "summarize_latest_meeting") {
    auto collection = args.get("collection");
    return fill(kSummarizeLatest, clause(collection, " in the {} collection"),
                clause(collection, " and collection {}"));
  }
  if (name == "what_did_i_promise" || name == "catch_up") {
    const std::string since = QARN_TRY(args.since(now_ms));
    return fill(name == "catch_up" ? kCatchUp : kWhatDidIPromise, since, since);
  }
  if (name == "prep_for_meeting_with") {
    auto person = args.get("person");
    if (!person) {
      const Arg& arg = def.arguments.front();
      return std::unexpected(PromptError{fmt::format("{} needs {}. {}", def.name, arg.name, arg.description)});
    }
    return prep_for_meeting_with(*person);
  }
  auto agent = args.get("agent");
  return fill(kHandleHandoffs, clause(agent, " for {}"), clause(agent, " and agent {}"));
}

json argument_object(const Arg& arg) {
  return {{"name", arg.name}, {"description", arg.description}, {"required", arg.required}};
}

}  // namespace

std::optional<std::string> Args::get(std::string_view name) const {
  auto it = std::ranges::find(values_, name, &std::pair<std::string, std::string>::first);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

Result<std::string> Args::since(std::int64_t now_ms) const {
  auto given = get("since");
  if (!given) return time::iso(now_ms - kDefaultWindowMs);
  auto ms = time::parse(*given);
  if (!ms)
    return std::unexpected(
        PromptError{"since must be an ISO 8601 date or time, such as 2026-10-27 or 2026-10-27T14:30:00Z."});
  return time::iso(*ms);
}

const std::vector<Def>& defs() {
  static const std::vector<Def> all = {
      {"summarize_latest_meeting",
       "Summarize my latest meeting",
       "Find the newest meeting, read it and summarize what was decided and who owes what.",
       {{"collection", "Only look in this collection, such as Work or Personal.", false}}},
      {"what_did_i_promise",
       "What did I promise?",
       "List the follow-ups I own from recent meetings, late ones first.",
       {{"since", kSinceDescription, false}}},
      {"prep_for_meeting_with",
       "Prep for a meeting with someone",
       "Brief me before I meet a person: who they are, what we last discussed and what is still open between us.",
       {{"person", "The person's name as it is in People.", true}}},
      {"catch_up",
       "Catch me up",
       "What changed in my meetings since a time: new meetings, decisions and follow-ups.",
       {{"since", kSinceDescription, false}}},
      {"handle_handoffs",
       "Handle my hand-offs",
       "Work through the hand-offs waiting for an agent: claim each, do the work, then complete it.",
       {{"agent", "Only the hand-offs for this agent, such as Claude Code or Codex.", false}}},
  };
  return all;
}

json list() {
  auto prompts = json::array();
  for (const Def& def : defs()) {
    auto arguments = json::array();
    for (const Arg& arg : def.arguments) arguments.push_back(argument_object(arg));
    prompts.push_back(
        {{"name", def.name}, {"title", def.title}, {"description", def.description}, {"arguments", arguments}});
  }
  return {{"prompts", std::move(prompts)}};
}

Result<json> get(std::string_view name, const json& arguments, std::int64_t now_ms) {
  const Def* def = find(name);
  if (def == nullptr) {
    std::vector<std::string_view> names;
    for (const Def& each : defs()) names.push_back(each.name);
    return std::unexpected(
        PromptError{fmt::format("There is no prompt named {}. The prompts are: {}.", name, fmt::join(names, ", "))});
  }
  const Args args = QARN_TRY(checked_args(*def, arguments));
  const std::string body = QARN_TRY(body_of(*def, args, now_ms));
  std::string text = fmt::format("{}\n\n{}", body, kIdentityRule);
  return json{
      {"description", def->description},
      {"messages", json::array({{{"role", "user"}, {"content", {{"type", "text"}, {"text", std::move(text)}}}}})}};
}

std::string prep_for_meeting_with(std::string_view person) {
  const std::string name = in_quotes(person);
  return fill(kPrepForMeetingWith, name, name);
}

}  // namespace qarn_mcp::prompts
