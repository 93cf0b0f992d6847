// The rule operations over the detection settings.
#include "qarn_detect/rules.hpp"

#include "qarn_core/text/unicode.hpp"
#include "qarn_detect/candidate.hpp"
#include "qarn_detect/detector.hpp"
#include "qarn_support/text.hpp"

namespace qarn_detect::rules {
namespace {

// Applies a learned rule; answers whether the settings changed.
struct ApplyRule {
  DetectSettings& settings;

  bool operator()(const detector::Event::AppRule& learned) const {
    const auto old = settings.app_rules.find(learned.app_id);
    const bool changed = old == settings.app_rules.end() || old->second != learned.rule;
    settings.app_rules.insert_or_assign(learned.app_id, learned.rule);
    return changed;
  }
  bool operator()(const detector::Event::MeetingRule& learned) const {
    const auto before = settings.meeting_rule(learned.title);
    settings.set_meeting_rule(learned.title, learned.rule);
    return settings.meeting_rule(learned.title) != before;
  }
  bool operator()(const auto&) const { return false; }
};

}  // namespace

std::string_view to_text(AppRule rule) {
  switch (rule) {
    case AppRule::Ask: return "ask";
    case AppRule::Always: return "always";
    case AppRule::Never: return "never";
  }
  return {};
}

std::string_view to_text(MeetingRule rule) { return rule == MeetingRule::Always ? "always" : "never"; }

std::string normalize_title(std::string_view title) {
  std::string spaced;
  for (auto piece : qarn_support::split_space(title)) {
    if (!spaced.empty()) spaced.push_back(' ');
    spaced.append(piece);
  }
  return qarn_core::unicode_lower(spaced);
}

AppRule DetectSettings::app_rule(std::string_view app_id) const {
  const auto found = app_rules.find(app_id);
  return found == app_rules.end() ? AppRule::Ask : found->second;
}

std::optional<MeetingRule> DetectSettings::meeting_rule(std::string_view title) const {
  const auto found = meeting_rules.find(normalize_title(title));
  if (found == meeting_rules.end()) return std::nullopt;
  return found->second;
}

void DetectSettings::set_meeting_rule(std::string_view title, std::optional<MeetingRule> rule) {
  std::string key = normalize_title(title);
  if (key.empty()) return;
  if (rule) meeting_rules.insert_or_assign(std::move(key), *rule);
  else meeting_rules.erase(key);
}

AppRule DetectSettings::decide(const detector::Candidate& candidate) const {
  AppRule answer = AppRule::Ask;
  if (const auto by_title = meeting_rule(candidate.offer_title())) {
    answer = *by_title == MeetingRule::Always ? AppRule::Always : AppRule::Never;
  } else {
    answer = app_rule(candidate.app_id);
    // The calendar's wish counts only where the user set no rule.
    if (answer == AppRule::Ask && candidate.auto_record) answer = AppRule::Always;
  }
  // A browser on no meeting page may be anything: always ask.
  if (answer == AppRule::Always && candidate.bare_browser) answer = AppRule::Ask;
  return answer;
}

bool DetectSettings::apply(const detector::Event& event) { return std::visit(ApplyRule{*this}, event.value); }

}  // namespace qarn_detect::rules
