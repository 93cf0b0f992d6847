// The People pages: everyone the library knows, one person's page, editing a
// person, merging two people who turn out to be the same human, and deleting
// a person. Every read and change is the core's naming service, which keeps
// people, speakers, voice samples, questions and the identity changes
// consistent in one transaction; this module checks the ids, opens the voice
// vault before any change, tells the page which meetings must reload and
// turns every failure into one sentence with `naming::naming_error`.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/bridge/bridge.hpp"
#include "corvane/bridge/helpers.hpp"
#include "qarn_core/db/db.hpp"
#include "qarn_core/naming/people.hpp"
#include "qarn_core/naming/views.hpp"

namespace corvane::commands::people {

using qarn_core::naming::views::PersonDetail;

// What a merge did: the dropped person's meetings as read before it, newest
// first, whose views must reload; and the kept person read after it.
struct Merged {
  std::vector<std::string> meeting_ids;
  PersonDetail kept;
};

// `get_person`. Blocking, like the routines below.
Answered<PersonDetail> detail(const qarn_core::Db& db, std::string_view id);

// `update_person`: the person as read after the edit.
Answered<PersonDetail> update(const qarn_core::Db& db, const std::filesystem::path& data_dir, std::string_view id,
                              const qarn_core::naming::PersonPatch& patch);

// `merge_people`: `drop_id` folded into `keep_id`.
Answered<Merged> merge(const qarn_core::Db& db, const std::filesystem::path& data_dir, std::string_view keep_id,
                       std::string_view drop_id);

// `delete_person`: gives the deleted person's meetings, newest first.
Answered<std::vector<std::string>> remove(const qarn_core::Db& db, const std::filesystem::path& data_dir,
                                          std::string_view id);

// This module's entries for the command table.
std::vector<Command> commands();

}  // namespace corvane::commands::people
