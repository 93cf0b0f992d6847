#include "qarn_agent/brain/apply/matching.hpp"

#include <set>

#include "qarn_agent/brain/markdown.hpp"
#include "qarn_agent/brain/summarize/merge.hpp"
#include "qarn_support/text.hpp"

namespace qarn_agent::brain::apply {
namespace {

using markdown::one_line;
using qarn_mcp::store::SpeakerView;

std::set<std::string_view> word_set(std::string_view text) {
  std::set<std::string_view> words;
  for (auto w : qarn_support::split_space(text)) words.insert(w);
  return words;
}

std::vector<const SpeakerView*> speakers_matching(const std::vector<SpeakerView>& speakers, const std::string& t,
                                                  bool ignore_case) {
  auto same = [&](std::string_view other) {
    return ignore_case ? qarn_support::iequals_ascii(t, other) : t == other;
  };
  std::vector<const SpeakerView*> found;
  for (const auto& s : speakers)
    if (same(one_line(s.name)) || same(one_line(s.label)) || same(s.key)) found.push_back(&s);
  return found;
}

}  // namespace

std::string normalize_text(std::string_view text) { return summarize::norm(text); }

double similar_words(std::string_view a, std::string_view b) {
  const auto wa = word_set(a);
  const auto wb = word_set(b);
  std::size_t common = 0;
  for (auto w : wa) common += wb.contains(w) ? 1 : 0;
  const std::size_t all = wa.size() + wb.size() - common;
  return all == 0 ? 0.0 : static_cast<double>(common) / static_cast<double>(all);
}

std::string strip_due(std::string_view text) {
  std::string t(text);
  t.erase(t.find_last_not_of(" \t\n\r\f\v") + 1);
  if (!t.empty() && t.back() == ')') {
    const auto at = t.rfind(" (due ");
    if (at != std::string::npos) t.erase(at);
  }
  return t;
}

std::string with_due(std::string_view text, const std::optional<std::string>& due) {
  if (!due) return std::string(text);
  const std::string d = one_line(*due);
  if (d.empty() || normalize_text(text).find(normalize_text(d)) != std::string::npos) return std::string(text);
  return std::string(text) + " (due " + d + ")";
}

bool is_known_person(const SpeakerView& speaker) {
  if (!speaker.person_id || !speaker.state) return false;
  return *speaker.state == "auto" || *speaker.state == "confirmed" || *speaker.state == "owner";
}

std::string identity(const SpeakerView& speaker) {
  return is_known_person(speaker) ? "person:" + *speaker.person_id : "speaker:" + speaker.key;
}

const SpeakerView* speaker_named(const std::vector<SpeakerView>& speakers, std::string_view text) {
  const std::string t = one_line(text);
  if (t.empty()) return nullptr;
  auto found = speakers_matching(speakers, t, false);
  if (found.empty()) found = speakers_matching(speakers, t, true);
  if (found.empty()) return nullptr;
  const std::string first = identity(*found.front());
  for (const auto* s : found)
    if (identity(*s) != first) return nullptr;
  return found.front();
}

std::optional<std::string> owner_for(const std::vector<SpeakerView>& speakers, const std::optional<OwnPerson>& own,
                                     std::string_view owner_text) {
  if (const auto* s = speaker_named(speakers, owner_text))
    return is_known_person(*s) ? s->person_id : std::nullopt;
  const std::string t = one_line(owner_text);
  if (own && !t.empty() && qarn_support::iequals_ascii(t, one_line(own->name))) return own->id;
  return std::nullopt;
}

std::string summary_title(const std::optional<std::string>& current, std::string_view brief_title, bool repeat,
                          const std::optional<std::string>& previous_brief_title) {
  const std::string c = current ? one_line(*current) : std::string();
  const std::string n = one_line(brief_title);
  const bool may_replace = !repeat || c.empty() || (previous_brief_title && one_line(*previous_brief_title) == c);
  if (may_replace && !n.empty()) return n;
  if (!c.empty()) return c;
  return "Untitled meeting";
}

}  // namespace qarn_agent::brain::apply
