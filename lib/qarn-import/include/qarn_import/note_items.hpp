// Who took part in a meeting and what must be done afterwards, as notes
// write it: front-matter lists, a «**Speakers:** Speaker 1 → Mara» line,
// an «Attendees: Mara, Jonas (absent)» line, a «## Participants» section,
// sections such as «## Action items», «## Mara's tasks» or «## Others'
// commitments», check lists, «**Jonas:** send the deck» lines and Markdown
// tables with owner and due columns. An owner comes only from a heading,
// an owner line, an «Owner: task» prefix or an owner column; free prose
// never names one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qarn_import/frontmatter.hpp"
#include "qarn_import/model.hpp"
#include "qarn_import/note_sections.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_import::note {

// The attendee and action-item headings of notes written in German, French,
// Spanish, Japanese and Chinese, as heading keys; a key in a script without
// spaces may open a longer heading ("参加者一覧").
inline constexpr std::string_view kAttendeeHeadingsAbroad[] = {
    "teilnehmer", "teilnehmende", "teilnehmerinnen", "anwesend", "anwesende", "présents", "personnes présentes",
    "asistentes", "participantes", "参加者", "出席者", "参加メンバー", "参会人员", "参会者", "与会者", "与会人员",
    "参与者", "出席人员", "参加人员"};
inline constexpr std::string_view kActionHeadingsAbroad[] = {
    "aufgaben", "offene aufgaben", "aktionspunkte", "maßnahmen", "nächste schritte", "actions à mener", "tâches",
    "prochaines étapes", "points d'action", "plan d'action", "tareas", "acciones", "puntos de acción",
    "próximos pasos", "elementos de acción", "pendientes", "アクション", "アクションアイテム", "タスク", "宿題",
    "次のステップ", "やること", "行动项", "行动项目", "待办事项", "待办", "任务", "后续步骤", "下一步", "行动计划",
    "跟进事项"};

// The parts of a note the attendee and action readers work on.
struct NoteParts {
  const FrontMatter* front_matter = nullptr;
  std::vector<std::string_view> lines;     // body lines
  uni::JoinedLines header_lines;           // before the first level-2+ heading
  std::vector<Section> sections;
};

// What an action section's heading says about whose items it lists.
enum class ActionKind { Mine, Theirs, Others, Plain };

struct ActionSection {
  ActionKind kind;
  std::string name;  // Theirs only
  std::size_t index = 0;  // in the note's sections
  bool after_plaud_summary = false;
  friend bool operator==(const ActionSection&, const ActionSection&) = default;
};

std::vector<std::string> attendees(const NoteParts& parts);
// Whether a section with this key lists attendees.
bool attendee_section(std::string_view key);
// Whether a header line such as «Attendees: Ann, Bo» lists attendees: the
// key before its colon, bold marks aside, is one that does.
bool attendee_field(std::string_view line);
std::optional<std::string> attendee(std::string_view text, bool lenient);
std::optional<std::string> person(std::string_view text, bool lenient);
std::vector<std::string> speakers_field(std::string_view header_text);

std::vector<std::string> action_headings(std::string_view heading_line);
// Whether the action reader looks at a section with this key and heading
// line: one that may list actions, or a recorder's summary.
bool action_section(std::string_view key, std::string_view heading_line);
std::optional<std::string> possessive(std::string_view key, std::string_view heading);
// The action sections whose items are read, in section order.
std::vector<ActionSection> action_kinds(const std::vector<Section>& sections,
                                        const std::vector<std::string_view>& lines);
std::vector<Entry> table_entries(const std::vector<std::string_view>& lines);
std::optional<std::string> table_owner(std::string_view cell);
// «Owner: task» in an item: the task text and the owner.
std::pair<std::string, std::optional<std::string>> owned(const Entry& entry);
std::vector<ActionItem> action_items(const std::vector<Section>& sections, const std::vector<std::string_view>& lines);

}  // namespace qarn_import::note
