// People named in a question and their sources.
#include "qarn_agent/brain/ask/people.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qarn_agent/brain/ask/words.hpp"
#include "qarn_agent/brain/summarize/lines.hpp"
#include "qarn_core/repo/facts.hpp"
#include "qarn_import/unicode.hpp"

namespace qarn_agent::brain::ask {
namespace {

namespace uni = qarn_import::uni;
namespace repo = qarn_core::repo;

struct QuestionWord {
  std::string word;
  bool capital = false;
};

std::vector<QuestionWord> question_words(std::string_view question) {
  std::vector<QuestionWord> out;
  for (const auto piece : alnum_pieces(question)) {
    auto word = lower_word(piece);
    if (word.empty()) continue;
    const auto first = uni::at(piece, 0);
    out.push_back({std::move(word), first.valid && uni::is_upper(first.cp)});
  }
  return out;
}

// Where the name's words first stand together in the question. A one-word
// name that is a stop word needs a capital: "Will" names Will, "will" not.
std::optional<std::size_t> find_name(const std::vector<QuestionWord>& question,
                                     const std::vector<std::string>& name) {
  if (name.empty() || name.size() > question.size()) return std::nullopt;
  for (std::size_t at = 0; at + name.size() <= question.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = question[at + k].word == name[k];
    if (!same) continue;
    if (name.size() == 1 && is_stop_word(name[0]) && !question[at].capital) continue;
    return at;
  }
  return std::nullopt;
}

std::string fact_line(const repo::PersonFact& fact, const std::optional<Meta>& meta) {
  std::string line = "- " + clip(one_line(fact.text), kItemChars);
  if (meta) line += fmt::format(" (from \"{}\", {})", meta->title, summarize::date_local(meta->started_at));
  return line;
}

std::optional<std::string> role_line(const repo::Person& person) {
  std::vector<std::string> parts;
  if (person.role) {
    if (auto role = one_line(*person.role); !role.empty()) parts.push_back("Role: " + role);
  }
  if (person.org) {
    if (auto org = one_line(*person.org); !org.empty()) parts.push_back("Organisation: " + org);
  }
  if (parts.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(parts, ". "));
}

}  // namespace

PeopleNames people_names(const std::vector<repo::Person>& people) {
  PeopleNames out;
  for (const auto& person : people) out.emplace(person.id, one_line(person.name));
  return out;
}

std::vector<repo::Person> named_people(const std::vector<repo::Person>& people, std::string_view question) {
  const auto asked = question_words(question);
  std::vector<std::vector<std::string>> names;
  std::unordered_map<std::string, std::size_t> first_words;
  for (const auto& person : people) {
    names.push_back(words(person.name));
    if (!names.back().empty()) ++first_words[names.back().front()];
  }

  std::vector<std::pair<std::size_t, const repo::Person*>> found;
  for (std::size_t p = 0; p < people.size(); ++p) {
    const auto& name = names[p];
    if (name.empty()) continue;
    auto at = find_name(asked, name);
    if (name.size() >= 2 && first_words[name.front()] == 1) {
      if (const auto first = find_name(asked, {name.front()}); first && (!at || *first < *at)) at = first;
    }
    if (at) found.emplace_back(*at, &people[p]);
  }
  std::ranges::stable_sort(found, {}, &std::pair<std::size_t, const repo::Person*>::first);
  std::vector<repo::Person> out;
  for (const auto& [at, person] : found) out.push_back(*person);
  return out;
}

qarn_core::Result<std::vector<Source>> person_sources(const qarn_core::Db& db, const std::vector<repo::Person>& people,
                                                      Metas& metas) {
  std::vector<Source> out;
  const repo::FactRepo facts(db);
  for (const auto& person : people) {
    const auto known = QARN_TRY(facts.for_person(person.id, false));
    Source source{.title = one_line(person.name), .kind = SourceKind::AboutPerson};
    std::vector<std::string> lines;
    bool placed = false;
    const std::size_t shown = std::min(known.size(), kFactsPerPerson);
    for (auto fact = known.rbegin(); fact != known.rbegin() + static_cast<std::ptrdiff_t>(shown); ++fact) {
      std::optional<Meta> meta;
      if (fact->meeting_id) meta = QARN_TRY(metas.get(*fact->meeting_id));
      lines.push_back(fact_line(*fact, meta));
      // The newest fact from a meeting that still exists is where a
      // citation of this person leads.
      if (meta && !placed) {
        source.meeting_id = *fact->meeting_id;
        source.started_at = meta->started_at;
        source.at_ms = static_cast<std::uint64_t>(std::max<std::int64_t>(fact->source_ms.value_or(0), 0));
        placed = true;
      }
    }
    if (auto role = role_line(person)) lines.push_back(std::move(*role));
    if (lines.empty()) continue;
    source.text = fmt::format("{}", fmt::join(lines, "\n"));
    out.push_back(std::move(source));
  }
  return out;
}

}  // namespace qarn_agent::brain::ask
