#include "qarn_agent/brain/templates.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "qarn_core/text/unicode.hpp"
#include "qarn_support/text.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::brain::templates {
namespace {

struct BuiltinRow {
  std::string_view id;
  std::string_view name;
  std::string_view instructions;
};

constexpr std::array<BuiltinRow, 11> kBuiltins = {{
    {"automatic", "Automatic",
     "Work out what kind of recording this is and name it in format, such as Standup, 1:1, Customer call or "
     "Lecture. Then summarize it the way that kind of recording is best summarized, keeping what people will need "
     "later."},
    {"general", "General",
     "A balanced summary of any meeting. Cover what was discussed, what was decided and who will do what next. "
     "Keep key points to the ones that will still matter in a week."},
    {"one_on_one", "1:1",
     "A conversation between two people, often a manager and a report. Emphasize feedback given, concerns raised, "
     "growth and career topics, and what each person committed to. Keep personal matters brief and factual."},
    {"standup", "Standup",
     "A short team standup. For each person, give what they did yesterday, what they plan today and any blockers, "
     "as key points that start with their name. Turn each blocker that needs someone's help into an action item "
     "with an owner."},
    {"interview", "Interview",
     "A job interview or a similar structured conversation. Emphasize the candidate's background, their answers "
     "to the main questions, the strengths and concerns that came up, and the next steps in the process. Stay "
     "factual and do not rate the person beyond what was said."},
    {"customer_call", "Customer call",
     "A sales or customer call. Emphasize the customer's needs and pain points, objections, pricing or scope that "
     "was discussed, and anything that was promised. Make the agreed next steps action items with owners and "
     "dates."},
    {"lecture", "Lecture or class",
     "A lecture, class or talk. Emphasize the main concepts, definitions and worked examples in the order they "
     "were taught, and call out likely exam points or anything the speaker said to remember. Use chapters for the "
     "parts of the lesson. Action items are only assignments, reading or deadlines that were given."},
    {"brainstorm", "Brainstorm",
     "A brainstorming session. List the ideas raised, grouped where they belong together, with who suggested each "
     "one when that is clear. Note which ideas the group favored or dropped and what will be explored next."},
    {"site_walk", "Site walk / field debrief",
     "A site walk or field debrief. Emphasize each location visited, the issues found there, and any "
     "measurements, counts, model numbers or serial numbers exactly as they were said. Turn every fix into a "
     "punch-list action item that names its location. Use chapters for the locations."},
    {"phone_call", "Phone call",
     "A phone call. Keep it short: who called and why, what was agreed and what each side will do next. Note any "
     "numbers, dates or addresses that were given."},
    {"personal_memo", "Personal memo",
     "A voice memo from one person. Capture their ideas, reminders and plans in their own words, tidied up. Turn "
     "anything they said they need to do into an action item. Add people facts only for someone they mention by "
     "name."},
}};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// ASCII letters lower-cased and digits kept; every run of anything else (a
// multi-byte character included) becomes one "-", never at either end.
std::string slug_of(std::string_view name) {
  std::string slug;
  for (char c : name) {
    if (is_ascii_letter(c)) {
      slug.push_back(qarn_support::ascii_lower(c));
    } else if (is_ascii_digit(c)) {
      slug.push_back(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug.push_back('-');
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? std::string("template") : slug;
}

bool taken(const std::vector<Template>& existing, std::string_view id) {
  return std::ranges::any_of(existing, [&](const Template& t) { return t.id == id; });
}

std::string free_id(const std::vector<Template>& existing, const std::string& base) {
  if (!taken(existing, base)) return base;
  for (std::int32_t n = 2;; ++n) {
    auto candidate = base + "-" + std::to_string(n);
    if (!taken(existing, candidate)) return candidate;
  }
}

}  // namespace

std::string_view message(TemplateError error) {
  switch (error) {
    case TemplateError::NameMissing: return "Give the template a name.";
    case TemplateError::NameTooLong: return "Keep the template name to 60 characters or fewer.";
    case TemplateError::InstructionsMissing: return "Say what the summary should focus on.";
    case TemplateError::InstructionsTooLong: return "Keep the instructions to 4000 characters or fewer.";
    case TemplateError::NameHoldsControl: return "The template name holds a control character.";
    case TemplateError::InstructionsHoldControl: return "The instructions hold a control character.";
  }
  return "Give the template a name.";
}

std::vector<Template> builtin() {
  std::vector<Template> out;
  out.reserve(kBuiltins.size());
  for (const auto& row : kBuiltins)
    out.push_back({std::string(row.id), std::string(row.name), std::string(row.instructions), true});
  return out;
}

qarn_support::Result<Template, TemplateError> new_custom(std::string_view name, std::string_view instructions,
                                                         const std::vector<Template>& existing) {
  const auto trimmed_name = qarn_support::trim(name);
  const auto trimmed_instructions = qarn_support::trim(instructions);
  if (trimmed_name.empty()) return std::unexpected(TemplateError::NameMissing);
  if (qarn_support::holds_control(trimmed_name)) return std::unexpected(TemplateError::NameHoldsControl);
  if (qarn_support::holds_control(trimmed_instructions, qarn_core::kTextControls))
    return std::unexpected(TemplateError::InstructionsHoldControl);
  if (qarn_core::char_count(trimmed_name) > kMaxNameChars) return std::unexpected(TemplateError::NameTooLong);
  if (trimmed_instructions.empty()) return std::unexpected(TemplateError::InstructionsMissing);
  if (qarn_core::char_count(trimmed_instructions) > kMaxInstructionsChars)
    return std::unexpected(TemplateError::InstructionsTooLong);
  return cleaned(
      Template{free_id(existing, "custom-" + slug_of(trimmed_name)), std::string(trimmed_name),
               std::string(trimmed_instructions), false});
}

Template cleaned(Template t) {
  t.name = qarn_core::clean_line(t.name);
  t.instructions = qarn_core::clean_lines(t.instructions);
  return t;
}

std::optional<Template> find(std::string_view id, const std::vector<Template>& custom) {
  const auto wanted = qarn_support::trim(id);
  auto all = builtin();
  if (auto found = std::ranges::find(all, wanted, &Template::id); found != all.end()) return *found;
  if (auto found = std::ranges::find(custom, wanted, &Template::id); found != custom.end()) return *found;
  return std::nullopt;
}

Template resolve(std::string_view id, const std::vector<Template>& custom) {
  if (auto found = find(id, custom)) return std::move(*found);
  return builtin().front();
}

nlohmann::ordered_json to_json(const Template& t) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = t.id;
  out["name"] = t.name;
  out["instructions"] = t.instructions;
  out["builtin"] = t.builtin;
  return out;
}

}  // namespace qarn_agent::brain::templates
