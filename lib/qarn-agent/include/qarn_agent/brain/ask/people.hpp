// The people a question names and what Ask offers about each: the newest
// facts with the meetings they came from, and the role and organisation.
#pragma once

#include <string_view>
#include <vector>

#include "qarn_agent/brain/ask/sources.hpp"
#include "qarn_agent/brain/ask/transcript.hpp"
#include "qarn_core/repo/people.hpp"

namespace qarn_agent::brain::ask {

inline constexpr std::size_t kFactsPerPerson = 20;
// Clip of one fact's or one follow-up's text.
inline constexpr std::size_t kItemChars = 300;

// Person id to the name made one line.
PeopleNames people_names(const std::vector<qarn_core::repo::Person>& people);

// The people the question names, by first mention; ties in `people`'s
// order. A one-word name that is a stop word counts only when written with
// a capital ("Will", not "will"); a first name alone names a person only
// when no one else's name starts with it.
std::vector<qarn_core::repo::Person> named_people(const std::vector<qarn_core::repo::Person>& people,
                                                  std::string_view question);

// One `AboutPerson` source per person that has anything to say, in order.
qarn_core::Result<std::vector<Source>> person_sources(const qarn_core::Db& db,
                                                      const std::vector<qarn_core::repo::Person>& people,
                                                      Metas& metas);

}  // namespace qarn_agent::brain::ask
