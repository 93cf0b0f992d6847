#include "qarn_agent/prompt.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "qarn_agent/brain/markdown.hpp"
#include "qarn_support/utf8.hpp"

namespace qarn_agent::prompt {
namespace {

// Longest label or name put into the change sentence, in characters.
constexpr std::size_t kMaxInserted = 80;

// A string member, cleaned; none when absent, of another type or empty.
std::optional<std::string> member(const nlohmann::json& payload, const char* key) {
  if (!payload.is_object()) return std::nullopt;
  const auto found = payload.find(key);
  if (found == payload.end() || !found->is_string()) return std::nullopt;
  return clean(found->get_ref<const std::string&>());
}

}  // namespace

MeetingMeta MeetingMeta::from(const qarn_core::repo::Meeting& meeting) { return MeetingMeta{meeting.id}; }

std::string handoff(const MeetingMeta& meeting, const qarn_core::repo::HandoffJob& job, std::string_view app) {
  if (job.kind == qarn_core::repo::HandoffKind::correction) {
    const auto payload = nlohmann::json::parse(job.payload.value_or(""), nullptr, /*allow_exceptions=*/false);
    return fmt::format(
        "{0} has a correction for meeting {1} (correction job {2}). {3} Use the corvane skill. Call get_handoff for "
        "job {2} to see the identity changes, fix or retract anything you filed under the old label, then call "
        "complete_handoff.",
        app, meeting.id, job.id, what_changed(payload.is_discarded() ? nlohmann::json() : payload));
  }
  return fmt::format(
      "{0} has a meeting ready for you: meeting {1}, hand-off job {2}. Use the corvane skill. Start with get_handoff "
      "for job {2} and finish with complete_handoff.",
      app, meeting.id, job.id);
}

std::string what_changed(const nlohmann::json& payload) {
  const auto label = member(payload, "from_label");
  const auto name = member(payload, "to_name");
  if (label && name) return fmt::format("The speaker labelled {} is now known to be {}.", *label, *name);
  if (label) return fmt::format("The speaker labelled {} has been named.", *label);
  if (name) return fmt::format("A speaker in this meeting is now known to be {}.", *name);
  return "A speaker in this meeting was renamed.";
}

std::optional<std::string> clean(std::string_view text) {
  std::string kept(qarn_support::first_chars(brain::markdown::one_line(text), kMaxInserted));
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace qarn_agent::prompt
